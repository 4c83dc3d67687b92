/*
 * Checks the log's set-up. configure opens an appending file output beside stdout, and any later
 * configure changes nothing. Control characters in ordinary records are escaped, while styled_info
 * records keep their own. standard_output blocks stay whole between records logged by other
 * threads. A file that cannot be opened throws io_error and leaves the log unconfigured, and an
 * output that cannot write is reported on stderr while the other output goes on. Each case runs in
 * a death-test child whose stdout points at a file, and the parent reads that file back.
 */
#include "log/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "support/scratch_dir.hpp"

namespace labeld::log {
namespace {

using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

// The log takes its outputs once per process, so every case configures it inside a death
// test's child process and the parent reads what the child left in its files.
class LogSetupTest : public ::testing::Test {
 protected:
  static void redirect_stdout(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Without stdout in the file the case cannot be checked, so the child ends at once with code
    // 2, which ExitedWithCode(0) then reports as a failure.
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) std::_Exit(2);
    ::close(fd);
  }

  // The lines of `text` with each record's time checked and cut off; lines that do not
  // start with a time (failure descriptions, earlier content) are kept whole.
  static std::vector<std::string> lines_without_time(const std::string& text) {
    // A record line starts with 'YYYY-MM-DD HH:MM:SS,mmm - '; matching that prefix checks the
    // time's form, and the suffix left is the level and the message.
    static const std::regex TIME(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} - )");
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      std::smatch time;
      // For example, '2026-12-17 09:03:07,045 - INFO - x' becomes 'INFO - x', while '    failure
      // text: boom' is kept unchanged.
      lines.push_back(std::regex_search(line, time, TIME) ? time.suffix().str() : line);
    }
    return lines;
  }

  ScratchDir scratch_;
  const std::filesystem::path log_file_ = scratch_.path() / "printer_backend.log";
  const std::filesystem::path stdout_file_ = scratch_.path() / "stdout";
};

TEST_F(LogSetupTest, RecordsGoOnceToFileAndStdoutAfterARepeatedConfiguration) {
  // This earlier line must survive, which shows the file is opened for appending and not
  // truncated.
  write_file(log_file_, "line of an earlier run\n");
  const std::filesystem::path other_file = scratch_.path() / "other.log";

  EXPECT_EXIT(
      {
        redirect_stdout(stdout_file_);
        configure(log_file_);
        info("第一条 🖨️");
        configure(log_file_);
        configure(other_file);
        error_with_failure("第二条", std::runtime_error("boom"));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");

  const std::vector<std::string> records = {
      "INFO - 第一条 🖨️",
      "ERROR - 第二条",
      "    failure type: std::runtime_error",
      "    failure text: boom",
  };
  // The file keeps its earlier line ahead of the records; stdout began empty, so it holds only the
  // records.
  std::vector<std::string> in_file = {"line of an earlier run"};
  in_file.insert(in_file.end(), records.begin(), records.end());
  EXPECT_EQ(lines_without_time(read_file(log_file_)), in_file);
  EXPECT_EQ(lines_without_time(read_file(stdout_file_)), records);
  // configure(other_file) in the child had no effect at all, so that file was never even created.
  EXPECT_FALSE(std::filesystem::exists(other_file));
}

TEST_F(LogSetupTest, ReceivedControlCharactersAreWrittenVisiblyAndOnlyStyledRecordsKeepTheirOwn) {
  EXPECT_EXIT(
      {
        redirect_stdout(stdout_file_);
        configure(log_file_);
        // Text typed into a label, a request path and a failure quoting a received value.
        info("Text element 'one\r\n2026-01-01 00:00:00,000 - ERROR - forged\x1b[31m\x07' successfully rendered.");
        error_with_failure("Exception on /a\nb [GET]", std::runtime_error("no number: 'x\r\ny'"));
        styled_info("\x1b[33mPress CTRL+C to quit\x1b[0m\n * second line");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");

  // In ordinary records CR, LF, ESC and BEL are written as the escapes \r, \n, \x1b and \x07, so a
  // forged time stays inside one line. The styled record keeps its raw ESC sequences and its real
  // newline, so it splits into two lines.
  const std::vector<std::string> records = {
      "INFO - Text element 'one\\r\\n2026-01-01 00:00:00,000 - ERROR - forged\\x1b[31m\\x07' successfully rendered.",
      "ERROR - Exception on /a\\nb [GET]",
      "    failure type: std::runtime_error",
      "    failure text: no number: 'x\\r\\ny'",
      "INFO - \x1b[33mPress CTRL+C to quit\x1b[0m",
      " * second line",
  };
  EXPECT_EQ(lines_without_time(read_file(log_file_)), records);
  EXPECT_EQ(lines_without_time(read_file(stdout_file_)), records);
}

// A banner written while another thread logs: neither lands inside the other.
TEST_F(LogSetupTest, BlocksForStandardOutputAreWrittenWholeBetweenRecords) {
  EXPECT_EXIT(
      {
        redirect_stdout(stdout_file_);
        configure(log_file_);
        std::thread worker([] {
          // The worker's 2000 records and the main thread's 2000 banners are written at the same
          // time.
          for (int i = 0; i < 2000; ++i) info("打印工作线程已启动，等待任务。");
        });
        for (int i = 0; i < 2000; ++i) standard_output(" * Starting the application 'app'\n * Debug mode: off\n");
        worker.join();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");

  const std::vector<std::string> lines = lines_without_time(read_file(stdout_file_));
  // 2000 one-line records plus 2000 two-line banners make 6000 lines.
  ASSERT_EQ(lines.size(), 6000u);
  std::size_t banners = 0;
  // Any line that is not the record must open a banner whose second line follows directly, so a
  // banner torn apart by a record fails here.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "INFO - 打印工作线程已启动，等待任务。") continue;
    ASSERT_EQ(lines[i], " * Starting the application 'app'") << "line " << i;
    ASSERT_LT(i + 1, lines.size());
    ASSERT_EQ(lines[++i], " * Debug mode: off") << "line " << i;
    ++banners;
  }
  EXPECT_EQ(banners, 2000u);
  EXPECT_TRUE(read_file(log_file_).find("Debug mode") == std::string::npos) << "the banner is no record";
}

TEST_F(LogSetupTest, FileThatCannotBeOpenedFailsTheSetUpAndLeavesTheLogUnconfigured) {
  EXPECT_EXIT(
      {
        redirect_stdout(stdout_file_);
        try {
          // configure must throw io_error for a directory; reaching _Exit(1) means it did not
          // throw.
          configure(scratch_.path());  // a folder cannot be opened for appending
        } catch (const io_error&) {
          // A later configure still succeeds, and the file then holds only the one record.
          configure(log_file_);
          info("after the failed set-up");
          std::_Exit(0);
        }
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0), "");

  EXPECT_EQ(lines_without_time(read_file(log_file_)), std::vector<std::string>{"INFO - after the failed set-up"});
}

TEST_F(LogSetupTest, OutputThatCannotWriteIsReportedOnStderrAndTheOtherStillWrites) {
  EXPECT_EXIT(
      {
        redirect_stdout(stdout_file_);
        configure("/dev/full");
        warning("still reaches stdout");
        info("and the caller goes on");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "could not take a record.*No space left on device");

  // Both records still reach stdout despite the file's failing writes, and neither call threw.
  EXPECT_EQ(lines_without_time(read_file(stdout_file_)),
            (std::vector<std::string>{"WARNING - still reaches stdout", "INFO - and the caller goes on"}));
}

}  // namespace
}  // namespace labeld::log
