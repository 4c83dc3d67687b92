/*
 * Checks how a finished print is recorded. write_history_task_png puts the preview bytes and a
 * metadata.json built by TaskMetadata into a task folder named from an injected clock, adding _2,
 * _3 for repeats within one second. save_diagnostic_png uses the same naming in an uploads folder.
 * The HistoryRecord fixture runs with TZ=UTC in a scratch root that already has an uploads folder
 * but no history folder, and passes a clock fixed at one instant. Other cases pin down the
 * metadata text, that a failed write leaves no task folder, and which leftover .partial files
 * remove_partial_files deletes.
 */
#include "renderer/history_record.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "support/scratch_dir.hpp"
#include "support/task_record_example.hpp"

#include "support/json_fixture.hpp"

#include "core/json.hpp"

namespace labeld::renderer {
namespace {

namespace fs = std::filesystem;

using testing_support::json;

using testing_support::read_file;

// Names only, one level deep, kept in a sorted set so comparisons ignore directory order.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// 2024-03-15 14:30:05 UTC; the fixture runs in UTC so names do not depend on the machine.
constexpr std::chrono::system_clock::time_point PRINT_TIME{std::chrono::seconds(1710513005)};

// The documented 40 x 30 mm request with no elements and no copies.
struct BlankRequest {
  // Each document is a separate field so a test can replace one before calling values().
  JsonDocument width = json("40");
  JsonDocument height = json("30");
  JsonDocument canvas_width = json("400");
  JsonDocument canvas_height = json("300");
  JsonDocument elements = json("[]");
  JsonDocument copies = json("1");
  TaskValues values() const { return {width, height, canvas_width, canvas_height, elements, copies}; }
};

// The files hold the bytes they are given, whatever those are; these stand for the pictures
// a print encodes.
const std::string PREVIEW_PNG = "the 1-bit preview";
const std::string DIAGNOSTIC_PNG = "the 8-bit label";

class HistoryRecord : public testing::Test {
 protected:
  // setenv and then tzset make the process's C time functions see UTC from here on.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // uploads is made up front because saving a diagnostic needs an existing folder. history is
    // left for the writer to create.
    fs::create_directories(root_ / "uploads");
  }

  std::string uploads() const { return (root_ / "uploads").string(); }
  std::string history() const { return (root_ / "history").string(); }

  // Both helpers pass the fixed clock, so every call in a test sees the same second.
  std::string write_task(const BlankRequest& request, const std::string& history_folder) const {
    return write_history_task_png(PREVIEW_PNG, TaskMetadata(request.values()), history_folder, fixed_clock_);
  }
  std::string save_diagnostic(const std::string& upload_folder) const {
    return save_diagnostic_png(DIAGNOSTIC_PNG, upload_folder, fixed_clock_);
  }

  // Declared before root_ so it is constructed first, because root_'s initialiser reads its path.
  const testing_support::ScratchDir scratch_;
  const fs::path root_ = scratch_.path();
  // Always the same instant, which is what forces the same-second suffixes.
  Clock fixed_clock_ = [] { return PRINT_TIME; };
};

TEST(TaskMetadata, BlankRequestIsThirteenLinesWithoutFinalLineEnd) {
  const BlankRequest request;
  // The expected text is the thirteen-line record for BlankRequest with this timestamp and page
  // path, ending without a newline.
  EXPECT_EQ(TaskMetadata(request.values())
                .text("20240315_143005", "wysiwyg_20240315_143005/label_preview__20240315_143005.png"),
            testing_support::TASK_RECORD_EXAMPLE);
}

// The bound is the record's size with the longest names a task can get.
TEST(TaskMetadata, LargestSizeIsTheRecordWithTheLongestNames) {
  BlankRequest request;
  // Non-ASCII text, an embedded newline, nested arrays and objects, and copies given as a string
  // make this record differ from the blank one. The largest size must still equal the text written
  // with the 20-character timestamp.
  request.elements = json(R"([{"type": "text", "content": "标签\n", "rows": [[1, 2], {}]}, [], 5])");
  request.copies = json("\"3\"");
  const std::string timestamp = "20240315_143005_1000";
  const std::string page = "wysiwyg_" + timestamp + "/label_preview__" + timestamp + ".png";
  EXPECT_EQ(TaskMetadata::largest_size(request.values()), TaskMetadata(request.values()).text(timestamp, page).size());
}

TEST(TaskMetadata, KeepsKindsMemberOrderAndNonAsciiText) {
  BlankRequest request;
  // 40.0 stays a float, null stays null and the quoted copies stay a string, so the record keeps
  // the received JSON kinds.
  request.width = json("40.0");
  request.height = json("null");
  request.copies = json("\"3\"");
  request.elements = json(R"([{"type": "text", "content": "标签", "x": 1.5, "fontSize": 24}])");
  // The text uses two-space indentation, keeps key order inside elements as received, and writes
  // 标签 as the characters themselves rather than escapes.
  EXPECT_EQ(TaskMetadata(request.values()).text("t", "p"),
            "{\n"
            "  \"timestamp\": \"t\",\n"
            "  \"job_type\": \"wysiwyg_print\",\n"
            "  \"label_width_mm\": 40.0,\n"
            "  \"label_height_mm\": null,\n"
            "  \"canvas_width_front\": 400,\n"
            "  \"canvas_height_front\": 300,\n"
            "  \"elements\": [\n"
            "    {\n"
            "      \"type\": \"text\",\n"
            "      \"content\": \"标签\",\n"
            "      \"x\": 1.5,\n"
            "      \"fontSize\": 24\n"
            "    }\n"
            "  ],\n"
            "  \"copies\": \"3\",\n"
            "  \"pages\": [\n"
            "    \"p\"\n"
            "  ]\n"
            "}");
}

TEST_F(HistoryRecord, WritesPreviewAndRecordNamedAfterTheClock) {
  const BlankRequest request;
  // The task id is wysiwyg_ followed by the clock's second as YYYYMMDD_HHMMSS in UTC.
  const std::string task_id = write_task(request, history());

  EXPECT_EQ(task_id, "wysiwyg_20240315_143005");
  const fs::path task_dir = root_ / "history" / task_id;
  EXPECT_EQ(names_in(task_dir), (std::set<std::string>{"label_preview__20240315_143005.png", "metadata.json"}));
  EXPECT_EQ(read_file(task_dir / "label_preview__20240315_143005.png"), PREVIEW_PNG);
  const auto meta = parse_json(read_file(task_dir / "metadata.json"));
  ASSERT_TRUE(meta);
  // Page paths are relative to the history folder: the task folder, then the file name.
  EXPECT_STREQ((*meta)["pages"][0].GetString(), "wysiwyg_20240315_143005/label_preview__20240315_143005.png");
}

TEST_F(HistoryRecord, SecondPrintInTheSameSecondGetsItsOwnNames) {
  const BlankRequest first;
  BlankRequest second;
  second.copies = json("2");

  // The first write takes the plain name. Later writes in the same second take _2 and then _3, and
  // that suffix also goes into their timestamp and page names.
  EXPECT_EQ(write_task(first, history()), "wysiwyg_20240315_143005");
  EXPECT_EQ(write_task(second, history()), "wysiwyg_20240315_143005_2");
  EXPECT_EQ(write_task(second, history()), "wysiwyg_20240315_143005_3");

  const auto first_meta = parse_json(read_file(root_ / "history/wysiwyg_20240315_143005/metadata.json"));
  const auto second_meta = parse_json(read_file(root_ / "history/wysiwyg_20240315_143005_2/metadata.json"));
  ASSERT_TRUE(first_meta && second_meta);
  EXPECT_EQ((*first_meta)["copies"].GetInt(), 1);
  EXPECT_EQ((*second_meta)["copies"].GetInt(), 2);
  EXPECT_STREQ((*second_meta)["timestamp"].GetString(), "20240315_143005_2");
  EXPECT_STREQ((*second_meta)["pages"][0].GetString(),
               "wysiwyg_20240315_143005_2/label_preview__20240315_143005_2.png");

  // Diagnostic images follow the same suffix rule in the uploads folder.
  EXPECT_EQ(save_diagnostic(uploads()), uploads() + "/debug_rendered__20240315_143005.png");
  EXPECT_EQ(save_diagnostic(uploads()), uploads() + "/debug_rendered__20240315_143005_2.png");
}

TEST_F(HistoryRecord, CreatesAMissingHistoryFolderButNotAMissingUploadFolder) {
  const BlankRequest request;
  // Missing parent folders of the history folder are created.
  EXPECT_NO_THROW(write_task(request, (root_ / "new/history").string()));
  EXPECT_THROW(save_diagnostic((root_ / "missing").string()), std::exception);
}

TEST_F(HistoryRecord, HistoryFolderThatIsAFileFailsWithoutLeavingAnything) {
  // A regular file named history blocks creating the folder. The write must fail and leave that
  // file's contents as they were.
  std::ofstream(root_ / "history") << "in the way";
  const BlankRequest request;
  EXPECT_THROW(write_task(request, history()), std::exception);
  EXPECT_EQ(read_file(root_ / "history"), "in the way");
}

// A file-size limit makes the larger of the two files fail to write, as a full disk does.
// Whichever fails, the print leaves no task folder behind, and an earlier task stays whole.
TEST_F(HistoryRecord, AFailedWriteLeavesNoTaskFolder) {
  // A 64 KiB limit; large is twice that, so writing it goes past the limit.
  constexpr rlim_t LIMIT = 64 * 1024;
  const std::string large(2 * LIMIT, 'x');
  struct Case {
    const char* what;
    std::string preview_png;
    std::string elements;
  };
  // In the first case the preview is too large. In the second the preview fits, but a 128 KiB
  // string inside elements makes metadata.json too large.
  const Case cases[] = {
      {"the preview fails", large, "[]"},
      {"the record fails", "small preview", "[\"" + large + "\"]"},
  };
  const BlankRequest earlier;
  // Going past RLIMIT_FSIZE sends SIGXFSZ, which would end the process. Ignoring it makes the
  // write fail with an error instead.
  const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  // Kept so the limit can be lifted again after each case.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a history holding one complete earlier task in the same second, so the
    // failing write would have taken the _2 name.
    fs::remove_all(root_ / "history");
    ASSERT_EQ(write_task(earlier, history()), "wysiwyg_20240315_143005");
    BlankRequest request;
    request.elements = json(c.elements);
    rlimit limited = previous;
    limited.rlim_cur = LIMIT;
    // The limit covers only the one call, so the fixture's own writes are not affected.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    EXPECT_THROW(write_history_task_png(c.preview_png, TaskMetadata(request.values()), history(), fixed_clock_),
                 std::system_error);
    // Lifted before the checks below, so the listing and any later writes run unlimited.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
    // No _2 folder remains, and the earlier task still holds both of its files.
    EXPECT_EQ(names_in(root_ / "history"), std::set<std::string>{"wysiwyg_20240315_143005"});
    EXPECT_EQ(names_in(root_ / "history/wysiwyg_20240315_143005"),
              (std::set<std::string>{"label_preview__20240315_143005.png", "metadata.json"}));
  }
  // Puts back the SIGXFSZ handling that was in place before.
  std::signal(SIGXFSZ, ignored);
}

// What a write cut short by a kill leaves: temporary files beside finished ones. Only those
// go, and only in folders of the history folder itself, never behind a link.
TEST_F(HistoryRecord, PartialFilesOfTaskFoldersAreRemoved) {
  // Lays out what an interrupted write can leave. A real task folder gets a finished preview, its
  // .partial twin and a partial metadata.json, next to entries that must survive.
  const fs::path task = root_ / "history/wysiwyg_20240315_143005";
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(task);
  fs::create_directories(elsewhere);
  for (const char* name :
       {"label_preview__20240315_143005.png", "label_preview__20240315_143005.png.partial", "metadata.json.partial"}) {
    std::ofstream(task / name) << "x";
  }
  // A folder whose name ends in .partial is not a file, so it stays.
  fs::create_directory(task / "folder.partial");
  std::ofstream(elsewhere / "metadata.json.partial") << "x";
  // A linked folder inside history holds a .partial file that must not be reached through the
  // link.
  fs::create_directory_symlink(elsewhere, root_ / "history/linked_task");
  // A link named .partial stays, and its target is untouched.
  fs::create_symlink(elsewhere / "metadata.json.partial", task / "link.partial");
  // A .partial file directly in history is outside any task folder, so it stays.
  std::ofstream(root_ / "history/loose.partial") << "x";

  remove_partial_files(history());

  // Only the two regular .partial files of the task folder are gone.
  EXPECT_EQ(names_in(task),
            (std::set<std::string>{"label_preview__20240315_143005.png", "folder.partial", "link.partial"}));
  EXPECT_TRUE(fs::exists(elsewhere / "metadata.json.partial"));
  EXPECT_TRUE(fs::exists(root_ / "history/loose.partial"));
  // A missing history folder is no reason to fail the start.
  EXPECT_NO_THROW(remove_partial_files((root_ / "missing").string()));
}

TEST_F(HistoryRecord, DiagnosticImageHoldsItsBytesUnderTheClocksName) {
  // The returned path is debug_rendered__ plus the clock's timestamp. The file holds exactly the
  // given bytes, and nothing else appears in uploads.
  const std::string path = save_diagnostic(uploads());
  EXPECT_EQ(read_file(path), DIAGNOSTIC_PNG);
  EXPECT_EQ(names_in(root_ / "uploads"), (std::set<std::string>{"debug_rendered__20240315_143005.png"}));
}

}  // namespace
}  // namespace labeld::renderer
