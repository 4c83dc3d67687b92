// The harness itself: what a test's service starts from, and a port 5000 that is not free.

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/port_holder.hpp"
#include "support/scratch_dir.hpp"
#include "support/service_process.hpp"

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
  const ScratchDir scratch;
  const fs::path program = scratch.path() / "app";
  const std::set<std::string> shipped = {"labeld", "labeld_camera_module.so", "templates/index.html",
                                         "static/style.css", "static/vendor/konva.min.js"};
  const std::set<std::string> left_by_a_run = {"admin_password", "printer_backend.log",
                                               "history/wysiwyg_20240315_143005/metadata.json",
                                               "static/uploads/debug_rendered__20240315_143005.png", "core"};
  for (const auto& set : {shipped, left_by_a_run}) {
    for (const std::string& file : set) {
      fs::create_directories((program / file).parent_path());
      write_file(program / file, "x");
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

// The scratch folders of the services a test makes go to its own folder, where they can be
// counted whatever other tests on this machine leave in /tmp.
class OwnTempDir {
 public:
  OwnTempDir() {
    if (const char* previous = std::getenv("TEST_TMPDIR")) previous_ = previous;
    ::setenv("TEST_TMPDIR", folder_.path().c_str(), 1);
  }
  ~OwnTempDir() {
    if (previous_) {
      ::setenv("TEST_TMPDIR", previous_->c_str(), 1);
    } else {
      ::unsetenv("TEST_TMPDIR");
    }
  }
  OwnTempDir(const OwnTempDir&) = delete;
  OwnTempDir& operator=(const OwnTempDir&) = delete;

  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()));
  }

 private:
  const ScratchDir folder_;
  std::optional<std::string> previous_;
};

// Each start copies the program directory (2.8 MB) into a scratch folder; a start that
// fails must not leave it behind, nor a service still running.
TEST(ServiceProcessHarness, StartThatFailsLeavesNoScratchFolder) {
  const struct {
    const char* name;
    bool port_taken;
    std::string prepare_shell;
  } cases[] = {
      {"port 5000 taken", true, ""},
      {"set-up that fails", false, "exit 3"},
      {"service that ends before serving", false, "rm labeld"},
  };
  for (const auto& c : cases) {
    std::optional<PortHolder> holder;
    if (c.port_taken) holder.emplace(5000);
    const OwnTempDir temp;
    ServiceOptions options;
    options.prepare_shell = c.prepare_shell;
    EXPECT_THROW(ServiceProcess{options}, std::runtime_error) << c.name;
    EXPECT_EQ(temp.entries(), 0u) << c.name;
  }
}

}  // namespace
}  // namespace labeld
