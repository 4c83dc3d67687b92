/*
 * Tests how `ChineseFont` finds a font: `discover` walks its candidate paths in order, logs each
 * step, and stores the first path that loads. The captured log records are compared in order with
 * expected lines, exactly or by their start and end. `discover_while_missing` looks again only
 * while no path is stored; the process-wide `chinese_font` tries two fixed system paths; and
 * concurrent first requests must all end with the same stored path. Each case builds its own
 * candidates inside a `FontFolder`.
 */
#include "renderer/chinese_font.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/font_fixtures.hpp"
#include "support/log_capture.hpp"

namespace labeld::renderer {
namespace {

using log::Level;
using testing_support::DEJAVU_SANS;
using testing_support::FontFolder;

// One expected record: exact, or, where the text carries the load failure's own
// description, by its beginning and its end.
struct Line {
  Level level;
  std::string starts;
  // An empty `ends` means `starts` must match the whole message.
  std::string ends = {};
};

void expect_records(const std::vector<log::Record>& records, const std::vector<Line>& lines) {
  // Checking the count first stops the loop from indexing past either list.
  ASSERT_EQ(records.size(), lines.size()) << testing::PrintToString(records);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    SCOPED_TRACE(records[k].message);
    EXPECT_EQ(records[k].level, lines[k].level);
    if (lines[k].ends.empty()) {
      EXPECT_EQ(records[k].message, lines[k].starts);
    } else {
      EXPECT_TRUE(records[k].message.starts_with(lines[k].starts));
      EXPECT_TRUE(records[k].message.ends_with(lines[k].ends));
    }
  }
}

std::string not_found(const std::string& path) { return "Font file not found at: " + path; }
std::string loaded(const std::string& path) { return "Globally detected and loaded Chinese font: " + path; }
const std::string NO_FONT =
    "No suitable Chinese font could be loaded from specified paths. Chinese text rendering will be limited to ASCII "
    "or fail.";

TEST(ChineseFontDiscovery, StoresTheFirstCandidateThatLoadsAndLogsEachStep) {
  FontFolder folder;
  const std::string missing = folder.missing("wqy-zenhei.ttc");
  const std::string missing_too = folder.missing("wqy-zenhei.ttf");
  const std::string not_a_font = folder.file("notes.ttc", "not a font");
  const std::string a_folder = folder.folder("fonts.ttc");
  // These candidates name nothing on disk; one becomes a symbolic link pointing at another missing
  // path.
  const std::string dangling = folder.missing("dangling.ttc");
  std::filesystem::create_symlink(folder.missing("nowhere.ttc"), dangling);
  // A font collection wrapping one font's bytes, to show collection files load as well.
  const std::string collection =
      folder.file("collection.ttc", testing_support::make_collection({testing_support::read_file(DEJAVU_SANS)}));
  // The middle of this warning is the loader's own failure text, so only its fixed start and end
  // are checked.
  auto failed = [](const std::string& path) {
    return Line{Level::warning,
                "Font file '" + path + "' found but failed to load by Karvel: ", ". Trying next candidate."};
  };

  const struct {
    const char* what;
    std::vector<std::string> candidates;
    std::vector<Line> records;
    std::string stored;
  } cases[] = {
      {"neither exists",
       {missing, missing_too},
       {{Level::warning, not_found(missing)}, {Level::warning, not_found(missing_too)}, {Level::error, NO_FONT}},
       ""},
      {"the second exists",
       {missing, DEJAVU_SANS},
       {{Level::warning, not_found(missing)}, {Level::info, loaded(DEJAVU_SANS)}},
       DEJAVU_SANS},
      {"the first loads, the second is never looked at",
       {collection, missing},
       {{Level::info, loaded(collection)}},
       collection},
      {"the first is not a font",
       {not_a_font, DEJAVU_SANS},
       {failed(not_a_font), {Level::info, loaded(DEJAVU_SANS)}},
       DEJAVU_SANS},
      {"the first is a folder",
       {a_folder, DEJAVU_SANS},
       {failed(a_folder), {Level::info, loaded(DEJAVU_SANS)}},
       DEJAVU_SANS},
      {"a dangling link counts as missing",
       {dangling, DEJAVU_SANS},
       {{Level::warning, not_found(dangling)}, {Level::info, loaded(DEJAVU_SANS)}},
       DEJAVU_SANS},
      {"nothing loads", {a_folder, not_a_font}, {failed(a_folder), failed(not_a_font), {Level::error, NO_FONT}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChineseFont font(c.candidates);
    // Capture starts after construction and a new font is made per case, so only that case's
    // discovery records are compared.
    const testing_support::LogCapture capture;

    font.discover();

    expect_records(capture.records(), c.records);
    // An empty path means nothing was stored.
    EXPECT_EQ(font.path(), c.stored);
  }
}

TEST(ChineseFontDiscovery, RunsBeforeEachRequestOnlyUntilAFontIsStored) {
  FontFolder folder;
  const std::string font_path = folder.missing("font.ttf");
  ChineseFont font({font_path});
  {
    const testing_support::LogCapture capture;
    font.discover_while_missing();
    font.discover_while_missing();
    // Two requests, each logging one not-found warning and the closing error, give four records.
    EXPECT_EQ(capture.records().size(), 4u) << "each request looks again while nothing is stored";
  }

  // The font arrives between two requests: the next one finds and keeps it.
  std::filesystem::copy_file(DEJAVU_SANS, font_path);
  const testing_support::LogCapture capture;
  font.discover_while_missing();
  // Removing the file after it is stored shows that the next request does not look again: no new
  // record appears and the path is kept.
  std::filesystem::remove(font_path);
  font.discover_while_missing();

  expect_records(capture.records(), {{Level::info, loaded(font_path)}});
  EXPECT_EQ(font.path(), font_path);
}

TEST(ChineseFontDiscovery, TheServicesFontTriesTheTwoSystemPaths) {
  // An installed font would be found, and the expected records would not match.
  if (std::filesystem::exists(CHINESE_FONT_TTC) || std::filesystem::exists(CHINESE_FONT_TTF)) {
    GTEST_SKIP() << "the Chinese font is installed on this machine";
  }
  ChineseFont& font = chinese_font();
  // `chinese_font` is shared by the whole process, so this checks that nothing earlier stored a
  // path.
  ASSERT_EQ(font.path(), "");
  const testing_support::LogCapture capture;

  font.discover_while_missing();

  expect_records(capture.records(),
                 {{Level::warning, "Font file not found at: /usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"},
                  {Level::warning, "Font file not found at: /usr/share/fonts/truetype/wqy/wqy-zenhei.ttf"},
                  {Level::error, NO_FONT}});
  EXPECT_EQ(font.path(), "");
}

// Eight threads make the first request together; each must read the stored path afterwards.
TEST(ChineseFontDiscovery, ConcurrentFirstRequestsAllEndWithTheSamePath) {
  ChineseFont font({DEJAVU_SANS});
  const testing_support::LogCapture capture;

  std::vector<std::thread> requests;
  std::vector<std::string> seen(8);
  for (std::string& path : seen) {
    requests.emplace_back([&font, &path] {
      font.discover_while_missing();
      path = font.path();
    });
  }
  for (std::thread& request : requests) request.join();

  for (const std::string& path : seen) EXPECT_EQ(path, DEJAVU_SANS);
  const auto records = capture.records();
  ASSERT_FALSE(records.empty());
  // Several load records may appear, but every record must be the success line, never a warning or
  // an error.
  for (const log::Record& record : records) EXPECT_EQ(record, (log::Record{Level::info, loaded(DEJAVU_SANS)}));
}

}  // namespace
}  // namespace labeld::renderer
