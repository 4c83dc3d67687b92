// The harness itself: what a test's service starts from, and a port 5000 that is not free.

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/service_process.hpp"
#include "support/scratch_dir.hpp"

namespace labeld {
namespace {

using namespace testing_support;

namespace fs = std::filesystem;

std::set<std::string> files_under(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
  }
  return files;
}

// A program directory after `make run`: what the build laid out, and what the run wrote.
TEST(ServiceProcessHarness, CopiesOnlyWhatTheBuildShips) {
  const testing_support::ScratchDir scratch;
  const fs::path program = scratch.path() / "app";
  const std::set<std::string> shipped = {"labeld", "labeld_camera_module.so", "templates/index.html",
                                         "static/style.css", "static/vendor/konva.min.js"};
  const std::set<std::string> left_by_a_run = {"admin_password", "printer_backend.log",
                                               "history/wysiwyg_20240315_143005/metadata.json",
                                               "static/uploads/debug_rendered__20240315_143005.png", "core"};
  for (const auto& set : {shipped, left_by_a_run}) {
    for (const std::string& file : set) {
      fs::create_directories((program / file).parent_path());
      testing_support::write_file(program / file, "x");
    }
  }

  copy_program_dir(program, scratch.path() / "copy");
  EXPECT_EQ(files_under(scratch.path() / "copy"), shipped);
}

// As with `make run` in another terminal: its service answers on port 5000 with another
// password, so a test that went on would see only refusals.
TEST(ServiceProcessHarness, SaysSoWhenPort5000IsTakenBeforeItsServiceStarts) {
  ServiceOptions other;
  other.env = {{"LABELD_ADMIN_PASSWORD", "another password"}};
  const ServiceProcess already_running(other);
  try {
    const ServiceProcess service;
    FAIL() << "the harness started a test's service on a port that another service held";
  } catch (const std::runtime_error& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("port 5000 is taken by another program"), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace labeld
