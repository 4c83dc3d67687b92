/*
 * Checks the three static file handlers, static_history_file, static_uploads_file and static_file,
 * against a scratch tree that holds served files, a file outside every served folder, and links
 * that stay inside or lead out. Each test runs a table of names through one handler and checks the
 * status, and for a 200 the Content-Type, with expect_answer naming the failing case.
 */
#include "service/file_routes.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/scratch_dir.hpp"

namespace labeld::service {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A program directory with one task, an upload, a static script, a file outside every
// served folder, and links that stay inside or lead out.
class FileRoutesTest : public testing::Test {
 protected:
  // The links are relative to their own folder, so where they point depends on where they sit:
  // leak.png climbs two levels from static/uploads to root_/secret.txt, alias.png stays beside its
  // target, and linked_task leads from history into elsewhere.
  void SetUp() override {
    write(history() / "wysiwyg_20250101_120000" / "label_preview__20250101_120000.png");
    write(history() / "wysiwyg_20250101_120000" / "metadata.json");
    write(history() / "plain_file");
    write(uploads() / "debug_rendered__20250101_120000.png");
    fs::create_directories(uploads() / "sub");
    write(root_ / "static" / "app.js");
    write(root_ / "secret.txt");
    write(root_ / "elsewhere" / "f.txt");
    fs::create_symlink("../../secret.txt", uploads() / "leak.png");
    fs::create_symlink("debug_rendered__20250101_120000.png", uploads() / "alias.png");
    // A folder link out of history: the history test expects 404 for a task reached through it,
    // even though f.txt exists there.
    fs::create_symlink("../elsewhere", history() / "linked_task");
  }
  static void write(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "content";
  }
  fs::path history() const { return root_ / "history"; }
  fs::path uploads() const { return root_ / "static" / "uploads"; }

  // Each test process gets its own folder: CTest runs the cases in parallel.
  testing_support::ScratchDir scratch_;
  // Members are initialised in declaration order, so scratch_ must stay above root_ or root_ would
  // read the path of a ScratchDir not yet built.
  fs::path root_ = scratch_.path();
  // Built once by a lambda that runs at once; every handler call in these tests gets this same GET
  // request.
  http::Request get_ = [] {
    http::Request request;
    request.method = "GET";
    return request;
  }();
};

struct Expected {
  int status;
  // Left null for refusals, and expect_answer then skips the Content-Type check.
  const char* type = nullptr;  // for 200
};

// The loops run many cases through one statement, so `what` is the only way a failure message
// tells which case broke.
void expect_answer(const http::Response& answer, Expected expected, const std::string& what) {
  EXPECT_EQ(answer.status, expected.status) << what;
  if (expected.type != nullptr) {
    EXPECT_EQ(http::find_header(answer.headers, "Content-Type"), expected.type) << what;
  }
}

TEST_F(FileRoutesTest, HistoryFileServesOnlyFilesOfTaskFolders) {
  struct Case {
    std::string task_id;
    std::string filename;
    Expected expected;
  };
  // The "s" suffix keeps the NUL inside the std::string; without it the literal would end at the
  // NUL and the case would name a real task.
  const Case cases[] = {
      {"wysiwyg_20250101_120000", "label_preview__20250101_120000.png", {200, "image/png"}},
      {"wysiwyg_20250101_120000", "metadata.json", {200, "application/json"}},
      {"..", "secret.txt", {404}},
      {".", "plain_file", {404}},
      {"wysiwyg_20250101_120000", "..", {404}},
      {"wysiwyg_20250101_120000", ".", {404}},
      {"plain_file", "x", {404}},
      {"wysiwyg_20250101_120000", "missing.png", {404}},
      {"wysiwyg_20250101_120000\0x"s, "metadata.json", {404}},
      {"wysiwyg_20250101_120000/../..", "secret.txt", {404}},
      {"linked_task", "f.txt", {404}},
  };
  for (const Case& c : cases) {
    expect_answer(static_history_file(get_, history(), c.task_id, c.filename), c.expected,
                  c.task_id + " / " + c.filename);
  }
  // Content-Disposition is checked once, for the served preview, with its file name inline.
  const http::Response answer =
      static_history_file(get_, history(), "wysiwyg_20250101_120000", "label_preview__20250101_120000.png");
  EXPECT_EQ(http::find_header(answer.headers, "Content-Disposition"),
            "inline; filename=label_preview__20250101_120000.png");
}

TEST_F(FileRoutesTest, UploadsFileServesOnlyFilesOfTheUploadFolder) {
  struct Case {
    std::string filename;
    Expected expected;
  };
  // alias.png is served because its target lies in the upload folder, while leak.png, a link of
  // the same kind, leads out and gets 404; "sub" is a folder, not a file.
  const Case cases[] = {
      {"debug_rendered__20250101_120000.png", {200, "image/png"}},
      {"alias.png", {200, "image/png"}},
      {"leak.png", {404}},
      {"sub", {404}},
      {"..", {404}},
      {"missing.png", {404}},
      {"../../secret.txt", {404}},
  };
  for (const Case& c : cases) expect_answer(static_uploads_file(get_, uploads(), c.filename), c.expected, c.filename);
}

TEST_F(FileRoutesTest, StaticServesFilesAtAnyDepthBelowTheStaticFolder) {
  struct Case {
    std::string filename;
    Expected expected;
  };
  // Paths with slashes are served at any depth, but an empty name, a doubled slash, a ".." step, a
  // folder or a link leading out all get 404.
  const Case cases[] = {
      {"app.js", {200, "text/javascript; charset=utf-8"}},
      {"uploads/debug_rendered__20250101_120000.png", {200, "image/png"}},
      {"uploads/leak.png", {404}},
      {"uploads", {404}},
      {"../secret.txt", {404}},
      {"uploads/../../secret.txt", {404}},
      {"uploads//alias.png", {404}},
      {"", {404}},
  };
  for (const Case& c : cases) expect_answer(static_file(get_, root_ / "static", c.filename), c.expected, c.filename);
}

}  // namespace
}  // namespace labeld::service
