#include "service/reprint.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "raster/png_write.hpp"
#include "support/log_capture.hpp"
#include "support/scratch_dir.hpp"
#include "support/service_process.hpp"

namespace labeld::service {
namespace {

namespace fs = std::filesystem;
using log::Level;
using testing_support::ScratchDir;
using testing_support::write_file;

constexpr const char* TASK = "wysiwyg_20250101_120000";
constexpr const char* PREVIEW = "wysiwyg_20250101_120000/label_preview__20250101_120000.png";

// A 10 x 2 preview: the first row is the packing example (white, white, black, black, then
// white but for the ninth pixel), the second all black.
raster::BitImage preview_image() {
  raster::BitImage image{raster::GreyImage(10, 2, 255)};
  for (const int x : {2, 3, 8}) *image.dots.at(x, 0) = 0;
  for (int x = 0; x < 10; ++x) *image.dots.at(x, 1) = 0;
  return image;
}

constexpr const char* HEADER_TAIL =
    "GAP 2 mm,0 mm\r\nDENSITY 8\r\nSPEED 4\r\nDIRECTION 1\r\nREFERENCE 0,0\r\nCLS\r\nCODEPAGE 936\r\n";

const std::string PAGES = std::string(R"("pages": [")") + PREVIEW + R"("])";

class Reprint : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(history() / TASK);
    write_file(history() / PREVIEW, raster::encode_png(preview_image()));
    write_file(printer(), "");
  }
  fs::path printer() const { return scratch_.path() / "printer"; }
  fs::path history() const { return scratch_.path() / "history"; }
  void write_record(const std::string& record) { write_file(history() / TASK / "metadata.json", record); }
  renderer::StatusReply reprint(const std::string& task_id = TASK) {
    return reprint_task(task_id, history(), queue_, printer());
  }

  ScratchDir scratch_;
  print_queue::PrintJobQueue queue_;
  testing_support::LogCapture capture_;
};

TEST_F(Reprint, QueuesThePreviewWithOneCopyAndTheStoredSizes) {
  write_record(std::string(R"({"job_type": "wysiwyg_print", "label_width_mm": 40, "label_height_mm": 30.0,)") +
               R"("copies": 3, "pages": [")" + PREVIEW + R"("]})");
  const renderer::StatusReply reply = reprint();
  EXPECT_EQ(reply.http_status, 200);
  EXPECT_EQ(reply.status, "success");
  EXPECT_EQ(reply.message, std::string("任务 '") + TASK + "' added to print queue for re-print.");

  const auto job = queue_.take();
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(job->job_type, "wysiwyg_print");
  const std::string expected = std::string("SIZE 40 mm,30.0 mm\r\n") + HEADER_TAIL + "BITMAP 0,0,2,2,1," +
                               std::string("\xCF\x40\x00\x00", 4) + "PRINT 1\r\n";
  EXPECT_EQ(job->command_bytes, expected);
  EXPECT_EQ(capture_.records(), (std::vector<log::Record>{{Level::info, std::string("WYSIWYG re-print task '") + TASK +
                                                                            "' added to queue."}}));
}

// A record holds its print's design, pictures and all; a re-print keeps only the few values
// it needs. The reader still holds the one text it is reading (a picture's base64), but not
// the record, a copy of it and its parsed form besides: four times the picture.
TEST_F(Reprint, ALargeRecordIsNotHeldInMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer holds freed blocks in quarantine, so the peak says nothing of the re-print";
#endif
  constexpr std::size_t PICTURE_BYTES = std::size_t{48} << 20;
  {
    const std::string picture(PICTURE_BYTES, 'A');
    write_record(std::string(R"({"job_type": "wysiwyg_print", "label_width_mm": 40, "label_height_mm": 30, )") +
                 R"("elements": [{"type": "image", "src": "data:image/png;base64,)" + picture + R"("}], )" + PAGES +
                 "}");
  }
  testing_support::reset_peak_resident(::getpid());
  const long before = testing_support::process_status_kib(::getpid(), "VmRSS");
  EXPECT_EQ(reprint().http_status, 200);
  const long peak = testing_support::process_status_kib(::getpid(), "VmHWM") - before;
  EXPECT_LT(peak, static_cast<long>(2 * PICTURE_BYTES / 1024)) << "KiB above the resident size before the re-print";
}

struct RefusalCase {
  const char* name;
  std::string record;
  int http_status;
  std::string message;
  std::vector<log::Record> records;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RefusalCase& refusal, std::ostream* out) { *out << refusal.name; }

class ReprintRefusal : public Reprint, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ReprintRefusal, AnswersAndQueuesNothing) {
  write_record(GetParam().record);
  const renderer::StatusReply reply = reprint();
  EXPECT_EQ(reply.status, "error");
  EXPECT_EQ(reply.http_status, GetParam().http_status);
  EXPECT_EQ(reply.message, GetParam().message);
  std::vector<log::Record> records = capture_.records();
  for (auto& record : records) record.failure.clear();
  EXPECT_EQ(records, GetParam().records);
  EXPECT_EQ(queue_.unfinished(), 0u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    FailureTable, ReprintRefusal,
    ::testing::Values(
        RefusalCase{"no_job_type", "{" + PAGES + "}", 400,
                    "Re-printing old print task types is not supported, please use WYSIWYG mode.",
                    {{Level::warning,
                      "Attempting to re-print old image task type, this feature might be incomplete."}}},
        RefusalCase{"null_job_type", R"({"job_type": null})", 400, "Unknown print task type.", {}},
        RefusalCase{"empty_pages", R"({"job_type": "wysiwyg_print", "pages": []})", 400,
                    "No image page information found for WYSIWYG re-print task.", {}},
        RefusalCase{"zero_width",
                    R"({"job_type": "wysiwyg_print", "label_width_mm": 0, "label_height_mm": 30, )" + PAGES + "}",
                    500, "Missing label size information for WYSIWYG re-print task.",
                    {{Level::error, "Missing label size information for WYSIWYG re-print task."}}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });
// clang-format on

TEST_F(Reprint, MissingPreviewWarningNamesTheFullPath) {
  // A name too long to look up names nothing either.
  const std::string pages[] = {std::string(TASK) + "/gone.png", "gone_task/gone.png",
                               std::string(TASK) + "/" + std::string(300, 'a')};
  for (const std::string& page : pages) {
    write_record(R"({"job_type": "wysiwyg_print", "pages": [")" + page + R"("]})");
    testing_support::LogCapture capture;
    const renderer::StatusReply reply = reprint();
    EXPECT_EQ(reply.http_status, 404);
    EXPECT_EQ(reply.message, "Image file missing for WYSIWYG re-print task.");
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].message, "Image file missing during re-print: " + (history() / page).string());
  }
}

// A task folder copied under a new name keeps a record that names the original's preview.
TEST_F(Reprint, PreviewOfAnotherTaskFolderIsFoundThroughTheRecord) {
  fs::create_directories(history() / "copy of task");
  write_file(history() / "copy of task" / "metadata.json",
             std::string(R"({"job_type": "wysiwyg_print", "label_width_mm": 40, "label_height_mm": 30, )") + PAGES +
                 "}");
  EXPECT_EQ(reprint("copy of task").http_status, 200);
  EXPECT_EQ(queue_.unfinished(), 1u);
}

// Someone who can write to the history folder decides what a record names. A preview is
// read only as a regular file in a folder directly inside it: nothing outside it is printed
// or told about, and nothing makes the request wait or read without end.
TEST_F(Reprint, PagesOutsideTheHistoryFolderOrNoRegularFileAreRefused) {
  const fs::path outside = scratch_.path() / "outside";
  fs::create_directories(outside);
  write_file(outside / "label.png", raster::encode_png(preview_image()));
  const fs::path task_dir = history() / TASK;
  fs::create_symlink(outside / "label.png", task_dir / "link_out.png");
  fs::create_symlink(outside, history() / "linked_task");
  ASSERT_EQ(::mkfifo((task_dir / "fifo.png").c_str(), 0600), 0);
  // The device /dev/zero is, where the test may make device nodes.
  const bool has_device = ::mknod((task_dir / "zero.png").c_str(), S_IFCHR | 0600, ::makedev(1, 5)) == 0;

  std::vector<std::string> pages = {
      (outside / "label.png").string(),
      "/etc/passwd",
      "/dev/zero",
      "../outside/label.png",
      std::string(TASK) + "/../../outside/label.png",
      std::string(TASK) + "/./label_preview__20250101_120000.png",
      "label_preview__20250101_120000.png",
      std::string(TASK) + "/link_out.png",
      "linked_task/label.png",
      std::string(TASK) + "/fifo.png",
  };
  if (has_device) pages.push_back(std::string(TASK) + "/zero.png");
  for (const std::string& page : pages) {
    write_record(R"({"job_type": "wysiwyg_print", "label_width_mm": 40, "label_height_mm": 30, "pages": [")" + page +
                 R"("]})");
    const renderer::StatusReply reply = reprint();
    EXPECT_EQ(reply.http_status, 500) << page;
    EXPECT_TRUE(reply.message.starts_with("Re-print failed: ")) << reply.message;
    EXPECT_EQ(reply.message.find("bytes"), std::string::npos) << "a size was told: " << reply.message;
  }
  EXPECT_EQ(queue_.unfinished(), 0u);
}

// The print route takes only numbers for the sizes; a record holding anything else would
// write it into the printer's SIZE line, line ends and commands included.
TEST_F(Reprint, SizesThatAreNoNumberAreRefused) {
  const std::vector<std::pair<std::string, std::string>> sizes = {
      {R"("40 mm,30 mm\r\nPRINT 99\r\nSIZE 40")", "30"},
      {"40", R"("30\r\nPRINT 99")"},
      {R"("40")", "30"},
      {"NaN", "30"},
      {"40", "Infinity"},
      {"[40]", "30"},
      {"40", R"({"mm": 30})"},
      {"true", "30"},
      {"40", "-30.5"},
  };
  for (const auto& [width, height] : sizes) {
    write_record(R"({"job_type": "wysiwyg_print", "label_width_mm": )" + width + R"(, "label_height_mm": )" + height +
                 ", " + PAGES + "}");
    const renderer::StatusReply reply = reprint();
    EXPECT_EQ(reply.http_status, 500) << width << " x " << height;
    EXPECT_TRUE(reply.message.starts_with("Re-print failed: ")) << reply.message;
  }
  EXPECT_EQ(queue_.unfinished(), 0u);

  // What a print accepts stays accepted, and the stored copies never reach the program.
  write_record(R"({"job_type": "wysiwyg_print", "label_width_mm": 40.5, "label_height_mm": 1e-05, )"
               R"("copies": "1\r\nPRINT 99", )" +
               PAGES + "}");
  ASSERT_EQ(reprint().http_status, 200);
  const auto job = queue_.take();
  ASSERT_TRUE(job.has_value() && job->command_bytes.has_value());
  const std::string& program = *job->command_bytes;
  EXPECT_TRUE(program.starts_with("SIZE 40.5 mm,1e-05 mm\r\n")) << program.substr(0, 40);
  EXPECT_TRUE(program.ends_with(std::string("\x00\x00", 2) + "PRINT 1\r\n"));
  EXPECT_EQ(program.find("PRINT 99"), std::string::npos);
}

TEST_F(Reprint, APrinterThatIsNotThereIsAnsweredAsAFailure) {
  write_record(R"({"job_type": "wysiwyg_print", "label_width_mm": 40, "label_height_mm": 30, )" + PAGES + "}");
  fs::remove(printer());
  const renderer::StatusReply reply = reprint();
  EXPECT_EQ(reply.http_status, 500);
  EXPECT_EQ(reply.message, "Re-print failed: the printer device '" + printer().string() +
                               "' does not exist; is the printer connected?");
  EXPECT_EQ(queue_.unfinished(), 0u);
  EXPECT_FALSE(fs::exists(printer()));
}

TEST_F(Reprint, FailuresInsideTheGuardAnswerReprintFailed) {
  const std::vector<std::string> records = {
      // full-width digits cannot travel in the printer's ASCII commands
      R"({"job_type": "wysiwyg_print", "label_width_mm": 40, "label_height_mm": "３０", )" + PAGES + "}",
      // a preview that is no picture fails before the missing sizes are noticed
      R"({"job_type": "wysiwyg_print", "pages": ["wysiwyg_20250101_120000/metadata.json"]})",
      R"({"job_type": "wysiwyg_print", "pages": [5]})",
  };
  for (const std::string& record : records) {
    write_record(record);
    testing_support::LogCapture capture;
    const renderer::StatusReply reply = reprint();
    EXPECT_EQ(reply.http_status, 500) << record;
    EXPECT_TRUE(reply.message.starts_with("Re-print failed: ")) << reply.message;
    ASSERT_EQ(capture.records().size(), 1u) << record;
    EXPECT_EQ(capture.records()[0].level, Level::error);
    EXPECT_TRUE(capture.records()[0].message.starts_with(std::string("Error re-printing WYSIWYG task ") + TASK + ": "));
    EXPECT_FALSE(capture.records()[0].failure.empty());
  }
  EXPECT_EQ(queue_.unfinished(), 0u);
}

TEST_F(Reprint, TaskIdsOutsideTheHistoryFolderAreNotFound) {
  write_file(scratch_.path() / "metadata.json", R"({"job_type": "wysiwyg_print"})");
  // A name too long for the system, and a loop of links, are no task folder either.
  fs::create_symlink("loop", history() / "loop");
  for (const std::string& task_id :
       std::vector<std::string>{".", "..", "nope", std::string("..\0x", 4), std::string(300, 'a'), "loop"}) {
    const renderer::StatusReply reply = reprint(task_id);
    EXPECT_EQ(reply.http_status, 404) << task_id;
    EXPECT_EQ(reply.message, "Historical task metadata file not found.");
  }
}

TEST_F(Reprint, UnreadableRecordIsLeftToTheServer) {
  for (const std::string record : {"not json", "[1]"}) {
    write_record(record);
    EXPECT_THROW(reprint(), std::exception) << record;
  }
  // A FIFO in the record's place fails at once instead of waiting for a writer.
  fs::remove(history() / TASK / "metadata.json");
  ASSERT_EQ(::mkfifo((history() / TASK / "metadata.json").c_str(), 0600), 0);
  EXPECT_THROW(reprint(), std::runtime_error);
}

}  // namespace
}  // namespace labeld::service
