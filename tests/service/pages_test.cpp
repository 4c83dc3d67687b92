#include "service/pages.hpp"

#include <sys/stat.h>

#include <vector>

#include <gtest/gtest.h>

#include "core/json_writer.hpp"
#include "service/task_record.hpp"
#include "support/log_capture.hpp"
#include "support/scratch_dir.hpp"

namespace labeld::service {
namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;
using testing_support::write_file;

// The links the real router builds, enough for the two endpoints the page uses.
std::string fake_url_for(std::string_view endpoint, const http::PathParams& values) {
  std::string url = endpoint == "static_history_file" ? "/static/history" : "/static/uploads";
  for (const auto& [name, value] : values) {
    url += "/";
    for (const char c : value) url += c == ' ' ? std::string("%20") : std::string(1, c);
  }
  return url;
}

class HistoryListing : public ::testing::Test {
 protected:
  void add_task(const std::string& name, const std::string& record) {
    fs::create_directories(history() / name);
    write_file(history() / name / "metadata.json", record);
  }
  fs::path history() const { return scratch_.path() / "history"; }
  std::vector<HistoryEntry> list() const {
    std::vector<HistoryEntry> entries;
    visit_history(history(), fake_url_for, [&entries](HistoryEntry&& entry) { entries.push_back(std::move(entry)); });
    return entries;
  }

  void SetUp() override { fs::create_directories(history()); }

  ScratchDir scratch_;
};

const std::string WYSIWYG_RECORD =
    R"({"job_type": "wysiwyg_print", "pages": ["wysiwyg_20240315_143005/label_preview__20240315_143005.png"]})";

TEST_F(HistoryListing, ListsNewestFirstByCodePointAndSkipsWhatIsNoTask) {
  add_task("wysiwyg_20250101_120000", WYSIWYG_RECORD);
  add_task("wysiwyg_20250102_090000", WYSIWYG_RECORD);
  add_task("zzz", "{}");
  add_task("Backup", "{}");
  fs::create_directories(history() / "no_record");
  write_file(history() / "plain_file", "x");

  std::vector<std::string> names;
  for (const auto& entry : list()) names.push_back(entry.base);
  EXPECT_EQ(names, (std::vector<std::string>{"zzz", "wysiwyg_20250102_090000", "wysiwyg_20250101_120000", "Backup"}));
}

TEST_F(HistoryListing, BuildsPictureLinksFromFolderNameAndRecord) {
  add_task("copy of task", WYSIWYG_RECORD);
  add_task("old", R"({"job_type": "default_image_print", "image_path": "static/uploads/photo 1.jpg"})");
  add_task("untyped", R"({"pages": ["a.png"]})");
  add_task("no_pages", R"({"job_type": "wysiwyg_print", "pages": []})");

  const auto entries = list();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].base, "untyped");
  EXPECT_EQ(entries[0].image, std::nullopt);
  EXPECT_EQ(entries[1].base, "old");
  EXPECT_EQ(entries[1].image, "/static/uploads/photo%201.jpg");
  EXPECT_EQ(entries[2].base, "no_pages");
  EXPECT_EQ(entries[2].image, std::nullopt);
  EXPECT_EQ(entries[3].image, "/static/history/copy%20of%20task/label_preview__20240315_143005.png");
}

// Names sorted as text would put "_10" to "_13" between "_2" and the first print of the
// second; the number of the print within its second decides instead.
TEST_F(HistoryListing, ThirteenPrintsOfOneSecondAreListedNewestFirst) {
  const std::string second = "wysiwyg_20250101_120000";
  add_task(second, WYSIWYG_RECORD);
  for (int number = 2; number <= 13; ++number) add_task(second + "_" + std::to_string(number), WYSIWYG_RECORD);
  add_task("wysiwyg_20250101_120001", WYSIWYG_RECORD);
  add_task("wysiwyg_20250101_115959_2", WYSIWYG_RECORD);
  add_task(second + "_x", WYSIWYG_RECORD);

  std::vector<std::string> names;
  for (const auto& entry : list()) names.push_back(entry.base);
  std::vector<std::string> expected = {"wysiwyg_20250101_120001", second + "_x"};
  for (int number = 13; number >= 2; --number) expected.push_back(second + "_" + std::to_string(number));
  expected.push_back(second);
  expected.push_back("wysiwyg_20250101_115959_2");
  EXPECT_EQ(names, expected);
}

// One damaged record does not hide every other print: its task is left out, and the log
// names it and says what is wrong.
TEST_F(HistoryListing, ABadRecordIsLeftOutAndNamedInTheLog) {
  const std::vector<std::pair<std::string, std::string>> bad_records = {
      {"", "is empty"},
      {R"({"job_type": "wysiwyg_print", "pag)", "is not JSON"},
      {"\xEF\xBB\xBF{}", "begins with a byte-order mark"},
      {"[1, 2]", "does not hold a JSON object"},
      {"5", "does not hold a JSON object"},
      {"{\"a\": \"caf\xe9\"}", "is not UTF-8"},
      {std::string("{}\0{}", 5), "is not JSON"},
      {"{\"a\": " + std::string(1001, '[') + std::string(1001, ']') + "}", "is nested more than 1000 levels deep"},
      {R"({"job_type": "wysiwyg_print", "pages": 5})", "pages is not a text"},
      {R"({"job_type": "wysiwyg_print", "pages": [7]})", "the first entry of pages is not a text"},
      {R"({"job_type": "wysiwyg_print", "pages": [["a.png"]]})", "the first entry of pages is not a text"},
      {R"({"job_type": "default_image_print", "image_path": ["x"]})", "image_path is not a text"},
  };
  const std::string bad = "wysiwyg_20250102_090000";
  for (const auto& [record, why] : bad_records) {
    add_task("wysiwyg_20250101_120000", WYSIWYG_RECORD);
    add_task(bad, record);
    testing_support::LogCapture capture;
    const auto entries = list();
    ASSERT_EQ(entries.size(), 1u) << record;
    EXPECT_EQ(entries[0].base, "wysiwyg_20250101_120000");
    ASSERT_EQ(capture.records().size(), 1u) << record;
    EXPECT_EQ(capture.records()[0].level, log::Level::warning);
    const std::string message = capture.records()[0].message;
    EXPECT_TRUE(message.starts_with("History: task " + bad + " is left out of the page: ")) << message;
    EXPECT_NE(message.find(why), std::string::npos) << message;
  }

  // Larger than the readers' cap: a sparse file, so the test costs no disk.
  fs::resize_file(history() / bad / "metadata.json", MAX_TASK_RECORD_BYTES + 1);
  testing_support::LogCapture capture;
  EXPECT_EQ(list().size(), 1u);
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_NE(capture.records()[0].message.find("holds more than 134217728 bytes"), std::string::npos);
}

// What the page reads of a record: the shown values as stored, lists and objects by their
// first entry, the count of the elements; repeated keys keep their last value.
TEST(TaskSummary, KeepsOnlyWhatThePageShows) {
  ScratchDir scratch;
  write_file(scratch.path() / "metadata.json",
             R"({"timestamp": "t", "job_type": "wysiwyg_print", "label_width_mm": 40.5, "label_height_mm": [1, 2],)"
             R"( "copies": {"n": 2, "m": 3}, "pages": ["a.png", "b.png"], "image_path": [],)"
             R"( "elements": [{"src": "data:", "pad": [[{}]]}, 1, [], "x"], "pad": [{}, 0e308], "timestamp": "u"})");
  const TaskSummary summary = read_task_summary(scratch.path() / "metadata.json");
  EXPECT_EQ(write_json_ascii_sorted(summary.shown),
            R"({"copies":{"n":2},"image_path":[],"job_type":"wysiwyg_print","label_height_mm":[1],)"
            R"("label_width_mm":40.5,"pages":["a.png"],"timestamp":"u"})");
  EXPECT_EQ(summary.element_count, 4u);

  write_file(scratch.path() / "metadata.json", R"({"elements": [1], "elements": {"a": 1}})");
  EXPECT_EQ(read_task_summary(scratch.path() / "metadata.json").element_count, std::nullopt);
}

// A name that cannot be looked up is no task folder: it is skipped like a plain file.
TEST_F(HistoryListing, SkipsALoopOfLinks) {
  add_task("wysiwyg_20250101_120000", WYSIWYG_RECORD);
  fs::create_symlink("loop", history() / "loop");
  const auto entries = list();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].base, "wysiwyg_20250101_120000");
}

// A FIFO in a record's place must not hold the page until someone writes to it.
TEST_F(HistoryListing, RecordThatIsAFifoIsLeftOutAtOnce) {
  add_task("wysiwyg_20250101_120000", WYSIWYG_RECORD);
  fs::create_directories(history() / "wysiwyg_20250102_090000");
  ASSERT_EQ(::mkfifo((history() / "wysiwyg_20250102_090000" / "metadata.json").c_str(), 0600), 0);
  EXPECT_EQ(list().size(), 1u);
}

TEST_F(HistoryListing, MissingHistoryFolderFails) {
  fs::remove_all(history());
  EXPECT_THROW(list(), std::exception);
}

// The history page of one task, rendered with a template of the test's own.
http::Response history_page_of(const std::string& template_text, const std::string& task_id,
                               const std::string& record) {
  ScratchDir scratch;
  fs::create_directories(scratch.path() / "templates");
  write_file(scratch.path() / "templates" / "history.html", template_text);
  const fs::path history = scratch.path() / "history";
  fs::create_directories(history / task_id);
  write_file(history / task_id / "metadata.json", record);
  PageTemplates templates(scratch.path() / "templates");
  return history_page(templates, history, [](std::string_view, const http::PathParams&) { return std::string("/x"); });
}

TEST(HistoryPage, EscapesEveryInsertedValue) {
  const http::Response page = history_page_of(
      "{{#entries}}[{{base}}|{{meta.timestamp}}|{{element_count}}|{{#can_reprint}}R{{/can_reprint}}]{{/entries}}",
      "t<1>", R"({"job_type": "wysiwyg_print", "timestamp": "<b>\"A&B's\"</b> 标签", "elements": [1, 2, 3]})");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "[t&lt;1&gt;|&lt;b&gt;&#34;A&amp;B&#39;s&#34;&lt;/b&gt; 标签|3|R]");
  EXPECT_EQ(http::find_header(page.headers, "Content-Type"), "text/html; charset=utf-8");
}

// The page gets the values it shows and nothing else of the record: no elements, pictures
// or unknown members, and copies only when it is a number.
TEST(HistoryPage, GetsOnlyTheValuesItShows) {
  const std::string page_template =
      "{{#entries}}[{{meta.timestamp}}|{{meta.label_width_mm}}x{{meta.label_height_mm}}|{{meta.copies}}|"
      "{{element_count}}|{{meta.note}}|{{#meta.elements}}E{{/meta.elements}}]{{/entries}}";
  EXPECT_EQ(history_page_of(page_template, "t",
                            R"({"timestamp": "s", "label_width_mm": 40.0, "label_height_mm": 30, "copies": 2,)"
                            R"( "note": "n", "elements": [{"type": "image", "src": "data:image/png;base64,AAAA"}]})")
                .body,
            "[s|40.0x30|2|1||]");
  for (const char* copies : {R"("3")", "[1, 2]", R"({"n": 2})", "null", "true"}) {
    EXPECT_EQ(history_page_of(page_template, "t", std::string(R"({"copies": )") + copies + "}").body, "[|x||||]")
        << copies;
  }
}

// The page's own values for an entry (its folder name, element count, re-print link, picture)
// are what the page works out, whatever names the record's members have.
TEST(HistoryPage, RecordMembersCannotStandInForThePageValues) {
  ScratchDir scratch;
  const fs::path history = scratch.path() / "history";
  const std::string base = "wysiwyg_20240315_143005";
  fs::create_directories(history / base);
  const std::string tail =
      R"("job_type": "wysiwyg_print", "label_width_mm": 40, "label_height_mm": 30, "elements": [{}, {}],)"
      R"( "copies": 1, "pages": ["wysiwyg_20240315_143005/label_preview__20240315_143005.png"]})";
  const auto render = [&](const std::string& record) {
    write_file(history / base / "metadata.json", record);
    PageTemplates templates(LABELD_TEMPLATES_DIR);
    return history_page(templates, history, fake_url_for).body;
  };
  const std::string normal = render(R"({"timestamp": "20240315_143005", )" + tail);
  for (const char* name : {"base", "element_count", "reprint_url", "image", "can_reprint"}) {
    // Without a timestamp the title is the folder name, looked up beside the record's members.
    for (const std::string timestamp : {R"("timestamp": "20240315_143005", )", ""}) {
      const std::string hostile = render("{" + timestamp + "\"" + name + "\": \"FAKE\", " + tail);
      EXPECT_EQ(hostile.find("FAKE"), std::string::npos) << name << "\n" << hostile;
      if (!timestamp.empty()) {
        EXPECT_EQ(hostile, normal) << name;
      }
    }
  }
  EXPECT_NE(normal.find("<dd>2 个</dd>"), std::string::npos) << normal;
  EXPECT_NE(normal.find("<p class=\"task-id\">" + base + "</p>"), std::string::npos);
}

// A task whose last job failed at the printer says so on its card, with the reason; one
// whose job printed, or has not run yet, looks as any other.
TEST(HistoryPage, ACardShowsThatItsPrintFailedAndWhy) {
  ScratchDir scratch;
  const fs::path history = scratch.path() / "history";
  const std::string record =
      R"({"timestamp": "20240315_143005", "job_type": "wysiwyg_print", "label_width_mm": 40, "label_height_mm": 30,)"
      R"( "copies": 1, "pages": ["wysiwyg_20240315_143005/label_preview__20240315_143005.png"]})";
  const std::vector<std::pair<std::string, std::string>> outcomes = {
      {"failed", R"({"outcome": "failed", "reason": "[Errno 28] No space left on device <&>"})"},
      {"printed", R"({"outcome": "printed"})"},
      {"not run", ""},
      {"unreadable", R"({"outcome": "fail)"},
  };
  for (const auto& [task, outcome] : outcomes) {
    fs::create_directories(history / task);
    write_file(history / task / "metadata.json", record);
    if (!outcome.empty()) write_file(history / task / "print_outcome.json", outcome);
  }
  testing_support::LogCapture capture;
  PageTemplates templates(LABELD_TEMPLATES_DIR);
  const std::string page = history_page(templates, history, fake_url_for).body;

  const auto card_of = [&](const std::string& task) {
    const std::size_t id = page.find("<p class=\"task-id\">" + task + "</p>");
    return id == std::string::npos ? std::string() : page.substr(id, page.find("</li>", id) - id);
  };
  EXPECT_NE(card_of("failed").find("<strong>打印失败</strong><span class=\"task-failure-reason\">"
                                   "[Errno 28] No space left on device &lt;&amp;&gt;</span>"),
            std::string::npos)
      << page;
  for (const char* task : {"printed", "not run", "unreadable"}) {
    EXPECT_FALSE(card_of(task).empty()) << task;
    EXPECT_EQ(card_of(task).find("打印失败"), std::string::npos) << task;
  }
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_TRUE(capture.records()[0].message.starts_with("History: the print outcome of task unreadable cannot be read"));
}

TEST(HistoryPage, MissingTemplateFails) {
  ScratchDir scratch;
  PageTemplates templates(scratch.path());
  EXPECT_THROW(index_page(templates), std::exception);
}

}  // namespace
}  // namespace labeld::service
