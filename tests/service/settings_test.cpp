#include "service/settings.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "log/log_capture.hpp"
#include "support/scratch_dir.hpp"

namespace labeld::service {
namespace {

using testing_support::ScratchDir;
using testing_support::write_file;

class PasswordSetting : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv(PASSWORD_ENV); }
  void TearDown() override { ::unsetenv(PASSWORD_ENV); }
  ScratchDir scratch_;
};

TEST_F(PasswordSetting, EnvironmentWins) {
  ::setenv(PASSWORD_ENV, "from env", 1);
  EXPECT_EQ(admin_password(scratch_.path() / "admin_password"), "from env");
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "admin_password"));
}

TEST_F(PasswordSetting, GeneratesAPrivateFileOnceAndLogsOnlyItsPath) {
  const auto file = scratch_.path() / "admin_password";
  log::Capture capture;
  const std::string first = admin_password(file);
  EXPECT_GE(first.size(), 20u);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_NE(capture.records()[0].message.find(file.string()), std::string::npos);
  EXPECT_EQ(capture.records()[0].message.find(first), std::string::npos);

  EXPECT_EQ(admin_password(file), first) << "a later start reads the same password";
}

TEST_F(PasswordSetting, ReadsAHandWrittenFileWithoutItsLineEnd) {
  write_file(scratch_.path() / "admin_password", "s3cret\n");
  EXPECT_EQ(admin_password(scratch_.path() / "admin_password"), "s3cret");
  write_file(scratch_.path() / "admin_password", "\n");
  EXPECT_THROW(admin_password(scratch_.path() / "admin_password"), std::runtime_error);
}

class TimeoutSetting : public ::testing::Test {
 protected:
  static constexpr const char* NAME = "LABELD_TEST_TIMEOUT_MS";
  static constexpr std::chrono::milliseconds FALLBACK{30000};
  void SetUp() override { ::unsetenv(NAME); }
  void TearDown() override { ::unsetenv(NAME); }
};

TEST_F(TimeoutSetting, TakesWholeMillisecondsAndFallsBackWhenUnset) {
  EXPECT_EQ(timeout_setting(NAME, FALLBACK), FALLBACK);
  ::setenv(NAME, "", 1);
  EXPECT_EQ(timeout_setting(NAME, FALLBACK), FALLBACK);
  ::setenv(NAME, "1500", 1);
  EXPECT_EQ(timeout_setting(NAME, FALLBACK), std::chrono::milliseconds(1500));
  ::setenv(NAME, "86400000", 1);
  EXPECT_EQ(timeout_setting(NAME, FALLBACK), LONGEST_TIMEOUT);
}

TEST_F(TimeoutSetting, RefusesWhatIsNoTimeOutNamingTheVariable) {
  for (const char* text : {"0", "-5", "1.5", "5s", " 5", "abc", "86400001", "99999999999999999999999"}) {
    ::setenv(NAME, text, 1);
    try {
      timeout_setting(NAME, FALLBACK);
      ADD_FAILURE() << "accepted \"" << text << "\"";
    } catch (const std::runtime_error& failure) {
      EXPECT_NE(std::string(failure.what()).find(NAME), std::string::npos) << failure.what();
    }
  }
}

}  // namespace
}  // namespace labeld::service
