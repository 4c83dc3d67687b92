/*
 * Drives the whole print route, from content type and body through rendering to the queued printer
 * program and the files kept for diagnosis and history, against a scratch folder, a fixed clock, a
 * plain file in place of the printer and a font path that does not exist. The PrintRequest fixture
 * wires these into PrintSettings; each test reads back the StatusReply, the log capture, the queue
 * and the folders. Successes are checked through the program, the metadata and the PNGs; failures
 * through the 500 reply, its font or general kind, the last error record and empty folders and
 * queue. One test checks that drawing on a render pool logs and paints as drawing one by one does.
 */
#include "renderer/print_request.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "raster/png_read.hpp"
#include "renderer/chinese_font.hpp"
#include "renderer/printer_bitmap.hpp"
#include "renderer/render_pool.hpp"
#include "service/print_route.hpp"
#include "support/base64_encode.hpp"
#include "support/log_capture.hpp"
#include "support/picture_fixtures.hpp"
#include "support/scratch_dir.hpp"

namespace labeld::renderer {
namespace {

namespace fs = std::filesystem;

// The exact message of every successful reply.
const std::string SUCCESS_MESSAGE = "标签打印任务已成功发送到队列 (TSPL Mode)。";
// The one reply for any body refused as not JSON, whether by its content type or by its text.
const std::string NOT_JSON =
    "Server internal error: 400 Bad Request: The browser (or proxy) sent a request that this server could not "
    "understand.";

// A 40 x 30 mm label on a 400 x 300 canvas, with further members appended. A repeated key
// keeps its last value, so a member given again replaces the default.
std::string design(const std::string& more = "") {
  // The defaults come before `more`, so a member repeated in `more` wins by the last-value rule
  // above, as design(R"("copies": 2)") adds copies and design(R"("label_width_mm": 50)") replaces
  // the width.
  return R"({"label_width_mm": 40, "label_height_mm": 30, "canvas_width_front": 400, "canvas_height_front": 300)" +
         (more.empty() ? std::string() : ", " + more) + "}";
}

using testing_support::read_file;

// `count` empty objects, as a list's items.
std::string empty_objects(std::size_t count) {
  // Only the items, with no brackets, so callers wrap them in a list of their own: a count of 3
  // gives "{},{},{}".
  std::string items;
  for (std::size_t i = 0; i < count; ++i) items += i == 0 ? "{}" : ",{}";
  return items;
}

// std::filesystem::is_empty throws for a path that does not exist, so a removed folder makes the
// check throw instead of passing.
bool is_empty_folder(const fs::path& folder) { return fs::is_empty(folder); }

// 2024-03-15 14:30:05 UTC; the fixture runs in UTC so names do not depend on the machine.
constexpr std::chrono::system_clock::time_point PRINT_TIME{std::chrono::seconds(1710513005)};

class PrintRequest : public testing::Test {
 protected:
  // The clock always gives PRINT_TIME, so every run within one test writes the same file names;
  // tests that print more than once clear the folders or take the queued item between runs.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    fs::create_directories(root_ / "static/uploads");
    fs::create_directories(root_ / "history");
    settings_.upload_folder = (root_ / "static/uploads").string();
    settings_.history_folder = (root_ / "history").string();
    settings_.clock = [] { return PRINT_TIME; };
    // The queue and the font are members handed by address, so they live exactly as long as the
    // settings that point at them.
    settings_.queue = &queue_;
    settings_.chinese_font = &no_chinese_font_;
    // A regular file stands in for the printer, which is checked before each queueing.
    std::ofstream(root_ / "printer").flush();
    settings_.printer_device = (root_ / "printer").string();
  }
  // The request as the service's print route reads it, which also decides what is no JSON.
  StatusReply print(const std::string& body, std::string_view content_type = "application/json") {
    // The content type defaults to application/json, so only the failure cases try others.
    return service::print_label_request(content_type, body, settings_);
  }

  // Exact match on a whole message; logged_starting below matches a prefix for lines that end in
  // varying text.
  bool logged(const std::string& message) const {
    for (const auto& record : capture_.records()) {
      if (record.message == message) return true;
    }
    return false;
  }

  bool logged_starting(const std::string& start) const {
    for (const auto& record : capture_.records()) {
      if (record.message.starts_with(start)) return true;
    }
    return false;
  }

  // Both folders must exist and be empty; used after refusals to show nothing was kept.
  bool nothing_written() const {
    return is_empty_folder(root_ / "static/uploads") && is_empty_folder(root_ / "history");
  }

  // scratch_ is declared before root_ because members are initialised in declaration order and
  // root_ is taken from scratch_.path().
  const testing_support::ScratchDir scratch_;
  const fs::path root_ = scratch_.path();
  PrintSettings settings_;
  print_queue::PrintJobQueue queue_;
  // Built with the fixture, so it holds every record from the test, SetUp included.
  testing_support::LogCapture capture_;
  // No Chinese font, whatever the machine has installed.
  ChineseFont no_chinese_font_{{"/nonexistent/labeld-test/wqy-zenhei.ttc"}};
};

TEST_F(PrintRequest, BlankDesignQueuesTheProgramAndRecordsTheTask) {
  const StatusReply reply = print(design());

  // The blank design has no elements, so the label is rendered empty and still queued as one job.
  EXPECT_EQ(reply.http_status, 200);
  EXPECT_EQ(reply.status, "success");
  EXPECT_EQ(reply.message, SUCCESS_MESSAGE);

  ASSERT_EQ(queue_.unfinished(), 1u);
  const print_queue::QueueItem item = queue_.take();
  ASSERT_TRUE(item && item->command_bytes);
  const std::string& program = *item->command_bytes;
  EXPECT_EQ(item->job_type, "wysiwyg_print");
  EXPECT_EQ(program.size(), 9691u);
  EXPECT_TRUE(program.starts_with("SIZE 40 mm,30 mm\r\n"));
  EXPECT_TRUE(program.ends_with("\r\nPRINT 1\r\n"));

  // Both names carry the fixed clock's time stamp, which is why SetUp pins the time zone.
  const std::string diagnostic = (root_ / "static/uploads/debug_rendered__20240315_143005.png").string();
  const fs::path task = root_ / "history/wysiwyg_20240315_143005";
  EXPECT_TRUE(fs::exists(diagnostic));
  // Exact text with two-space indentation: the received members in request order, the empty
  // elements list, copies defaulting to 1 and the one preview page as a path relative to the
  // history folder.
  EXPECT_EQ(read_file(task / "metadata.json"),
            "{\n  \"timestamp\": \"20240315_143005\",\n  \"job_type\": \"wysiwyg_print\",\n"
            "  \"label_width_mm\": 40,\n  \"label_height_mm\": 30,\n  \"canvas_width_front\": 400,\n"
            "  \"canvas_height_front\": 300,\n  \"elements\": [],\n  \"copies\": 1,\n  \"pages\": [\n"
            "    \"wysiwyg_20240315_143005/label_preview__20240315_143005.png\"\n  ]\n}");

  // The diagnostic copy is the 8-bit grey label; the preview holds the 1-bit dots.
  for (const auto& [file, bit_depth] :
       {std::pair{fs::path(diagnostic), 8}, std::pair{task / "label_preview__20240315_143005.png", 1}}) {
    const std::string png = read_file(file);
    ASSERT_GT(png.size(), 26u) << file;
    // In a PNG, bytes 24 and 25 are the IHDR bit depth and colour type.
    EXPECT_EQ(png[24], bit_depth) << file;
    EXPECT_EQ(png[25], 0) << file << ": colour type grey";
  }

  // Re-print packs the stored preview; it must give the bytes that were queued.
  const raster::Picture preview = raster::decode_png(read_file(task / "label_preview__20240315_143005.png"));
  // Each preview pixel's first channel becomes one grey value of the dot image packed for
  // re-printing.
  raster::BitImage dots{raster::GreyImage(preview.image.width, preview.image.height)};
  for (int y = 0; y < dots.dots.height; ++y) {
    for (int x = 0; x < dots.dots.width; ++x) *dots.dots.at(x, y) = preview.image.at(x, y)[0];
  }
  const PrinterBitmap repacked = img_to_printer_bitmap(dots);
  // 40 is the bytes per row, 319 dots rounded up to whole bytes of 8 (319 / 8 = 39.9), with 239
  // rows; the repacked data must sit in the queued program unchanged.
  EXPECT_NE(program.find("BITMAP 0,0,40,239,1," + repacked.bitmap_data_bytes + "\r\nPRINT 1"), std::string::npos);

  for (const std::string& line :
       {std::string("Received print request: Label Size=40x30mm, Canvas Size=400x300px, Number of elements=0, "
                    "Copies=1"),
        std::string("Calculated printer image size: 319x239 pixels @ 203 DPI"),
        "Diagnostic: Rendered label image saved to " + diagnostic,
        "History: 1-bit preview image saved to " + (task / "label_preview__20240315_143005.png").string()}) {
    EXPECT_TRUE(logged(line)) << line;
  }
  ASSERT_FALSE(capture_.records().empty());
  // The queueing line comes last, after the history task has been written.
  EXPECT_EQ(capture_.records().back().message, "WYSIWYG print task added to queue.");
}

struct OddDesign {
  const char* what;
  std::string body;
  const char* expected_log_line;
};

// Designs that print although they draw nothing or have unusual values.
TEST_F(PrintRequest, PrintsDesignsThatDrawNothing) {
  // Empty text or an empty object counts as no elements, an unknown or capitalised type is only
  // placed, a table with no rows is skipped with a logged reason, and copies given as digits is
  // read as a number.
  const std::vector<OddDesign> cases = {
      {"elements as empty text", design(R"("elements": "")"), "Number of elements=0"},
      {"elements as empty object", design(R"("elements": {})"), "Number of elements=0"},
      {"unknown and missing types are placed only",
       design(R"("elements": [{"type": "barcode", "x": 5}, {"x": 1}, {"type": "Text"}])"),
       "--- Rendering Element 1 (Type: None) ---"},
      {"table without rows is skipped", design(R"("elements": [{"type": "table", "cols": 2, "id": "t1"}])"),
       " Table element with ID t1 has invalid 'rows' or 'cols' data: rows=None, cols=2. Skipping this element."},
      {"copies as digits", design(R"("copies": "3")"), "Copies=3"},
  };
  for (const auto& c : cases) {
    testing_support::LogCapture capture;
    const StatusReply reply = print(c.body);
    EXPECT_EQ(reply.http_status, 200) << c.what << ": " << reply.message;
    bool found = false;
    for (const auto& record : capture.records())
      found = found || record.message.find(c.expected_log_line) != std::string::npos;
    EXPECT_TRUE(found) << c.what;
  }
  // Each case queued one job and none was taken, so the queue holds as many jobs as there are
  // cases.
  EXPECT_EQ(queue_.unfinished(), cases.size());
}

TEST_F(PrintRequest, StoresElementsAndCopiesAsReceived) {
  // Values are kept as received: 40.0 stays 40.0 in the metadata and in the SIZE line, and copies
  // 2.0 is stored as 2.0 while still printing.
  ASSERT_EQ(print(design(R"("elements": "", "copies": 2.0, "label_width_mm": 40.0)")).http_status, 200);
  const std::string meta = read_file(root_ / "history/wysiwyg_20240315_143005/metadata.json");
  EXPECT_NE(meta.find("\"label_width_mm\": 40.0,"), std::string::npos);
  EXPECT_NE(meta.find("\"elements\": \"\","), std::string::npos);
  EXPECT_NE(meta.find("\"copies\": 2.0,"), std::string::npos);
  EXPECT_TRUE(queue_.take()->command_bytes->starts_with("SIZE 40.0 mm,30 mm\r\n"));
}

TEST_F(PrintRequest, ConvertsMillimetresToDotsByProductThenDivision) {
  // 40.5 mm * 203 = 8221.5, / 25.4 = 323.68, kept as 323; 50 mm gives 10150 / 25.4 = 399.6, kept
  // as 399; 30 mm gives 239.
  for (const auto& [width, line] : std::vector<std::pair<std::string, std::string>>{
           {"40.5", "Calculated printer image size: 323x239 pixels @ 203 DPI"},
           {"50", "Calculated printer image size: 399x239 pixels @ 203 DPI"}}) {
    EXPECT_EQ(print(design(R"("label_width_mm": )" + width)).http_status, 200) << width;
    EXPECT_TRUE(logged(line)) << width;
  }
}

// value means the reply and the last log line name a font error; general means an internal error
// with no mention of fonts.
enum class Kind { value, general };

struct FailureCase {
  const char* what;
  const char* content_type;
  std::string body;
  Kind kind;
  std::optional<std::string> message;  // the whole reply message, when it is fixed
  // Whether "Received print request: " was logged: false for bodies refused as not JSON, null or
  // list bodies, elements that are a number or null, and the member that parses too large.
  bool logs_request_line;
};

// The PrintRequest fixture with one FailureCase per instance.
class PrintRequestFailure : public PrintRequest, public testing::WithParamInterface<FailureCase> {};

TEST_P(PrintRequestFailure, Answers500ByKindAndLeavesNothingBehind) {
  const FailureCase& c = GetParam();
  const StatusReply reply = print(c.body, c.content_type);

  EXPECT_EQ(reply.http_status, 500);
  EXPECT_EQ(reply.status, "error");
  if (c.kind == Kind::value) {
    EXPECT_TRUE(reply.message.starts_with("Server internal error: Font error - ")) << reply.message;
  } else {
    EXPECT_TRUE(reply.message.starts_with("Server internal error: ")) << reply.message;
    EXPECT_EQ(reply.message.find("Font error"), std::string::npos) << reply.message;
  }
  if (c.message) {
    EXPECT_EQ(reply.message, *c.message);
  }

  const std::vector<log::Record> records = capture_.records();
  ASSERT_FALSE(records.empty());
  // Every failure ends with an error record that carries the failure text, beginning with the line
  // that names its kind.
  const log::Record& last = records.back();
  EXPECT_EQ(last.level, log::Level::error);
  EXPECT_TRUE(last.message.starts_with(c.kind == Kind::value
                                           ? "Error processing WYSIWYG print request (Font Error): "
                                           : "Error processing WYSIWYG print request (Internal Error): "))
      << last.message;
  EXPECT_FALSE(last.failure.empty());
  EXPECT_EQ(logged_starting("Received print request: "), c.logs_request_line);
  // A refusal leaves no queued job and empty folders, whether it came before or after rendering
  // started.
  EXPECT_EQ(queue_.unfinished(), 0u);
  EXPECT_TRUE(nothing_written());
}

// A NaN or negative width is a font error while a text or infinite width is general; 100001 empty
// elements, one over the stated 100000, are refused with their count; a million empty objects in
// an unread member are refused before the request line.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, PrintRequestFailure,
    testing::Values(
        FailureCase{"text/plain body", "text/plain", design(), Kind::general, NOT_JSON, false},
        FailureCase{"no content type", "", design(), Kind::general, NOT_JSON, false},
        FailureCase{"json lookalike type", "application/jsonp", design(), Kind::general, NOT_JSON, false},
        FailureCase{"empty body", "application/json", "", Kind::general, NOT_JSON, false},
        FailureCase{"not JSON", "application/json", "{label", Kind::general, NOT_JSON, false},
        FailureCase{"body null", "application/json", "null", Kind::general, std::nullopt, false},
        FailureCase{"body a list", "application/json", "[]", Kind::general, std::nullopt, false},
        FailureCase{"elements a number", "application/json", design(R"("elements": 5)"), Kind::general, std::nullopt,
                    false},
        FailureCase{"elements null", "application/json", design(R"("elements": null)"), Kind::general, std::nullopt,
                    false},
        FailureCase{"width absent", "application/json",
                    R"({"label_height_mm": 30, "canvas_width_front": 400, "canvas_height_front": 300,
                        "elements": [{}]})",
                    Kind::general, std::nullopt, true},
        FailureCase{"width text", "application/json", design(R"("label_width_mm": "40")"), Kind::general, std::nullopt,
                    true},
        FailureCase{"width infinite", "application/json", design(R"("label_width_mm": Infinity)"), Kind::general,
                    std::nullopt, true},
        FailureCase{"width not a number", "application/json", design(R"("label_width_mm": NaN)"), Kind::value,
                    std::nullopt, true},
        FailureCase{"width negative", "application/json", design(R"("label_width_mm": -10)"), Kind::value,
                    "Server internal error: Font error - Width and height must be >= 0", true},
        FailureCase{"absurd label size", "application/json", design(R"("label_width_mm": 100000)"), Kind::general,
                    std::nullopt, true},
        FailureCase{"canvas width 0", "application/json", design(R"("canvas_width_front": 0)"), Kind::general,
                    std::nullopt, true},
        FailureCase{"canvas height false", "application/json", design(R"("canvas_height_front": false)"), Kind::general,
                    std::nullopt, true},
        FailureCase{"canvas height null", "application/json", design(R"("canvas_height_front": null)"), Kind::general,
                    std::nullopt, true},
        FailureCase{"elements non-empty text", "application/json", design(R"("elements": "ab")"), Kind::general,
                    std::nullopt, true},
        FailureCase{"elements non-empty object", "application/json", design(R"("elements": {"type": "text"})"),
                    Kind::general, std::nullopt, true},
        FailureCase{"an entry that is not an object", "application/json",
                    design(R"("elements": [{"type": "barcode"}, 1])"), Kind::general, std::nullopt, true},
        FailureCase{"geometry as text", "application/json", design(R"("elements": [{"x": "12"}])"), Kind::value,
                    std::nullopt, true},
        FailureCase{"geometry null", "application/json", design(R"("elements": [{"x": null}])"), Kind::general,
                    std::nullopt, true},
        FailureCase{"table rows as text", "application/json",
                    design(R"("elements": [{"type": "table", "rows": "3", "cols": 2}])"), Kind::general, std::nullopt,
                    true},
        FailureCase{"more elements than a label holds", "application/json",
                    design(R"("elements": [)" + empty_objects(100'001) + "]"), Kind::general,
                    "Server internal error: the design has 100001 elements, more than the 100000 a label can hold",
                    true},
        FailureCase{"a member parsing to many times its text", "application/json",
                    design(R"("pad": [)" + empty_objects(1'000'000) + "]"), Kind::general, std::nullopt, false},
        FailureCase{"Chinese text without the font", "application/json",
                    design(R"("elements": [{"type": "text", "content": "标签"}])"), Kind::value,
                    "Server internal error: Font error - Missing Chinese font. Please install 'wqy-zenhei' font on "
                    "the server.",
                    true}),
    [](const testing::TestParamInfo<FailureCase>& case_info) {
      // Test names may hold only letters, digits and underscores, so every other character becomes
      // '_': "text/plain body" becomes "text_plain_body".
      std::string name = case_info.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// Values the printer would get as something it does not take (PRINT None, PRINT 1.5,
// SIZE True mm,...): refused where the program is built, so the diagnostic image stays but
// no task is kept and nothing is queued.
TEST_F(PrintRequest, ValuesThePrinterCannotTakeAreRefusedBeforeAnythingIsQueued) {
  // Copies must come to a whole number of at least 1: text counts only when it is digits alone,
  // and null, booleans, lists, objects, NaN, fractions, -1, 0, 1e300 and "0" are refused, as is a
  // label size of true.
  for (const std::string member :
       {R"("copies": "2\r\nPRINT 99")", R"("copies": null)", R"("copies": true)", R"("copies": [2])",
        R"("copies": {"n": 2})", R"("copies": NaN)", R"("copies": 1.5)", R"("copies": -1)", R"("copies": 0)",
        R"("copies": 1e300)", R"("copies": "0")", R"("label_width_mm": true)", R"("label_height_mm": true)"}) {
    const StatusReply reply = print(design(member));
    EXPECT_EQ(reply.http_status, 500) << member;
    EXPECT_TRUE(reply.message.starts_with("Server internal error: ")) << reply.message;
    EXPECT_EQ(reply.message.find("Font error"), std::string::npos) << reply.message;
    // Each refusal keeps no history task; the diagnostic image, saved before the program is built,
    // stays and is checked once after the loop.
    EXPECT_TRUE(is_empty_folder(root_ / "history")) << member;
  }
  EXPECT_EQ(queue_.unfinished(), 0u);
  EXPECT_TRUE(fs::exists(root_ / "static/uploads/debug_rendered__20240315_143005.png"));

  for (const auto& [copies, line] :
       std::vector<std::pair<std::string, std::string>>{{"2", "\r\nPRINT 2\r\n"}, {R"("3")", "\r\nPRINT 3\r\n"}}) {
    ASSERT_EQ(print(design(R"("copies": )" + copies)).http_status, 200) << copies;
    EXPECT_TRUE(queue_.take()->command_bytes->ends_with(line)) << copies;
    queue_.mark_done();
  }
}

// A record that its readers would refuse is never written: a design nested deeper than
// any label needs, or one whose indented record would pass the readers' cap, is refused
// before anything is drawn, kept or queued.
TEST_F(PrintRequest, DesignsWhoseRecordCouldNotBeReadAreRefusedBeforeAnythingIsKept) {
  // nest(2, "x") gives "[[x]]".
  const auto nest = [](int levels, const std::string& inside) {
    return std::string(levels, '[') + inside + std::string(levels, ']');
  };
  // The request, `elements` and the element are three levels.
  ASSERT_EQ(print(design(R"("elements": [{"pad": )" + nest(13, "") + "}]")).http_status, 200);
  // The accepted run's job and files are removed so that nothing_written below reflects only the
  // refused bodies.
  queue_.take();
  queue_.mark_done();
  fs::remove_all(root_ / "history");
  fs::remove_all(root_ / "static/uploads");
  fs::create_directories(root_ / "static/uploads");
  fs::create_directories(root_ / "history");

  // Four million items each on a line of its own, 15 levels in: 9 MB of body, a record of
  // more than 128 MiB.
  std::string items;
  // Two bytes of body per item; it is the line each item gets once the record is indented that
  // makes the record large.
  for (int i = 0; i < 4'200'000; ++i) items += "0,";
  items += "0";
  // 70 nests of 995 levels side by side, 140 KB: a record of 134 MB before this bound.
  std::string nests = nest(995, "");
  for (int i = 1; i < 70; ++i) nests.append(",").append(nest(995, ""));
  for (const std::string& body :
       {design(R"("elements": [{"pad": )" + nest(14, "") + "}]"), design(R"("pad": [)" + nests + "]"),
        design(R"("elements": [{"pad": )" + nest(12, items) + "}]")}) {
    // Each body must be refused with a message about the design, before rendering, keeping or
    // queueing anything.
    const StatusReply reply = print(body);
    EXPECT_EQ(reply.http_status, 500);
    EXPECT_TRUE(reply.message.starts_with("Server internal error: the design")) << reply.message;
  }
  EXPECT_EQ(queue_.unfinished(), 0u);
  EXPECT_TRUE(nothing_written());
}

// The printer unplugged, or a device the service may not write: the person is told, and
// nothing is kept or queued for a printer that is not there.
TEST_F(PrintRequest, APrinterThatCannotBeWrittenIsAnsweredAsAFailure) {
  // One path lies under a folder that does not exist; the other is a directory, which cannot be
  // opened as a device.
  const std::string missing = (root_ / "usb/lp0").string();
  fs::create_directories(root_ / "locked");
  const std::string folder = (root_ / "locked").string();  // a folder cannot be opened for writing
  for (const auto& [device, wrong] :
       std::vector<std::pair<std::string, std::string>>{{missing, "does not exist"},
                                                        {folder, "cannot be opened for writing"}}) {
    settings_.printer_device = device;
    const StatusReply reply = print(design());
    EXPECT_EQ(reply.http_status, 500);
    // The reply quotes the device path and says what is wrong with it.
    EXPECT_NE(reply.message.find("'" + device + "' " + wrong), std::string::npos) << reply.message;
  }
  EXPECT_EQ(queue_.unfinished(), 0u);
  EXPECT_TRUE(is_empty_folder(root_ / "history"));
  // Checking the device must not create it.
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(PrintRequest, HistoryFailureQueuesNothingAndKeepsTheDiagnosticImage) {
  // A plain file where the history folder should be makes creating the task folder fail.
  fs::remove(root_ / "history");
  std::ofstream(root_ / "history") << "a file in the way";
  const StatusReply reply = print(design());
  EXPECT_EQ(reply.http_status, 500);
  EXPECT_EQ(queue_.unfinished(), 0u);
  // The diagnostic image is saved before the history, so it survives the failure.
  EXPECT_TRUE(fs::exists(root_ / "static/uploads/debug_rendered__20240315_143005.png"));
  EXPECT_FALSE(logged("WYSIWYG print task added to queue."));
}

TEST_F(PrintRequest, PrintsAMetreSquareLabel) {
  EXPECT_EQ(print(design(R"("label_width_mm": 1000, "label_height_mm": 1000)")).http_status, 200);
  // 1000 mm * 203 / 25.4 = 7992.1, kept as 7992 on both sides.
  EXPECT_TRUE(logged("Calculated printer image size: 7992x7992 pixels @ 203 DPI"));
}

// A grey picture of `side` x `side` opaque pixels of one level, as a data URL.
std::string flat_png_url(int side, int level) {
  using namespace testing_support;
  // Each row is `side` bytes all equal to `level`; ihdr(side, side, 8, 0) declares 8-bit grey, so
  // each byte is one pixel.
  const std::vector<std::string> rows(static_cast<std::size_t>(side),
                                      std::string(static_cast<std::size_t>(side), static_cast<char>(level)));
  return "data:image/png;base64," + testing_support::base64(png_file(ihdr(side, side, 8, 0), "", rows));
}

// Overlapping elements whose paint order shows on the label: a table, an opaque white
// picture over it, text and a black picture over that, one skipped table and one element
// of unknown type in between. `then` is appended to the list.
std::string overlapping_elements(const std::string& then = "") {
  // clang-format off
  return design(R"("elements": [
      {"type": "table", "x": 20, "y": 20, "width": 200, "height": 150, "rows": 3, "cols": 2},
      {"type": "image", "x": 60, "y": 60, "width": 100, "height": 80, "src": ")" + flat_png_url(4, 255) + R"("},
      {"type": "text", "x": 40, "y": 40, "width": 200, "height": 60, "fontSize": 30, "content": "Hello"},
      {"type": "table", "x": 0, "y": 0, "width": 10, "height": 10, "rows": 0, "cols": 2},
      {"type": "text", "x": 100, "y": 90, "width": 150, "height": 50, "rotation": 20, "content": "World"},
      {"type": "barcode", "x": 5, "y": 5},
      {"type": "image", "x": 150, "y": 100, "width": 60, "height": 60, "src": ")" + flat_png_url(2, 0) + R"("},
      {"type": "table", "x": 180, "y": 150, "width": 120, "height": 100, "rows": 2, "cols": 2})" + then + "]");
  // clang-format on
}

// Elements are drawn several at a time on a render pool; the log, the label and the
// first failure must still be exactly those of drawing them one after the other.
TEST_F(PrintRequest, ElementsDrawnTogetherLogAndPaintAsOneByOne) {
  struct Outcome {
    StatusReply reply;
    std::vector<log::Record> records;
    std::string program;
  };
  // Clears the folders so each run writes the same names afresh; the pool is handed in only for
  // this print and unset before the pool is destroyed at the end of the lambda, so settings_ never
  // points at a destroyed pool.
  const auto print_with = [&](unsigned threads, const std::string& body) {
    fs::remove_all(root_ / "static/uploads");
    fs::remove_all(root_ / "history");
    fs::create_directories(root_ / "static/uploads");
    fs::create_directories(root_ / "history");
    const std::unique_ptr<RenderPool> pool = threads > 0 ? std::make_unique<RenderPool>(threads) : nullptr;
    settings_.workers = pool.get();
    const testing_support::LogCapture capture;
    Outcome outcome{print(body), capture.records(), ""};
    settings_.workers = nullptr;
    // A queued program is taken and marked done so the queue is empty for the next run; a failed
    // run leaves the program empty.
    if (queue_.unfinished() > 0) {
      outcome.program = *queue_.take()->command_bytes;
      queue_.mark_done();
    }
    return outcome;
  };
  // Element 8 is a table whose rows are text, refused as in the failure cases, and element 9 must
  // never be drawn, so the first failure stops the list even on a pool.
  const std::string failing = overlapping_elements(R"(,
      {"type": "table", "rows": "3", "cols": 2},
      {"type": "text", "content": "never drawn"})");
  const auto logged_start = [](const Outcome& outcome, const std::string& start) {
    return std::any_of(outcome.records.begin(), outcome.records.end(),
                       [&](const log::Record& record) { return record.message.starts_with(start); });
  };
  for (const bool fails : {false, true}) {
    const std::string body = fails ? failing : overlapping_elements();
    // Drawing without a pool is the reference; with 2 and with 4 threads the reply, every record
    // and the program bytes must match it.
    const Outcome alone = print_with(0, body);
    for (const unsigned threads : {2U, 4U}) {
      const Outcome together = print_with(threads, body);
      EXPECT_EQ(together.reply.http_status, alone.reply.http_status) << threads << " threads";
      EXPECT_EQ(together.reply.message, alone.reply.message) << threads << " threads";
      EXPECT_EQ(together.records, alone.records) << threads << " threads";
      EXPECT_EQ(together.program, alone.program) << threads << " threads";
    }
    EXPECT_EQ(alone.reply.http_status, fails ? 500 : 200);
    // Element 7, the last of overlapping_elements, is logged in both bodies; element 8 only in the
    // failing one; element 9 never, as the failure at 8 ends the list.
    EXPECT_TRUE(logged_start(alone, "--- Rendering Element 7"));
    EXPECT_EQ(logged_start(alone, "--- Rendering Element 8"), fails);
    EXPECT_FALSE(logged_start(alone, "--- Rendering Element 9"));
  }
}

}  // namespace
}  // namespace labeld::renderer
