/*
 * Tests how admin_password picks the admin password. The PASSWORD_ENV variable comes first.
 * Without it the password is read from the file at the given path, and when that file is absent
 * one is generated and written there. Each test starts and ends with the variable unset so no
 * setting leaks between tests, and each works in its own scratch directory.
 */
#include "service/settings.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/log_capture.hpp"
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
  // The variable's value is returned as is and the file path is left untouched: no file is
  // written.
  EXPECT_EQ(admin_password(scratch_.path() / "admin_password"), "from env");
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "admin_password"));
}

TEST_F(PasswordSetting, GeneratesAPrivateFileOnceAndLogsOnlyItsPath) {
  const auto file = scratch_.path() / "admin_password";
  testing_support::LogCapture capture;
  const std::string first = admin_password(file);
  // A generated password has at least 20 characters.
  EXPECT_GE(first.size(), 20u);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Only the owner may read or write the generated file.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  // Exactly one log record, which names the file but never contains the password itself.
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_NE(capture.records()[0].message.find(file.string()), std::string::npos);
  EXPECT_EQ(capture.records()[0].message.find(first), std::string::npos);

  EXPECT_EQ(admin_password(file), first) << "a later start reads the same password";
}

TEST_F(PasswordSetting, ReadsAHandWrittenFileWithoutItsLineEnd) {
  write_file(scratch_.path() / "admin_password", "s3cret\n");
  EXPECT_EQ(admin_password(scratch_.path() / "admin_password"), "s3cret");
  // A file holding only a line end leaves an empty password, which is refused with runtime_error.
  write_file(scratch_.path() / "admin_password", "\n");
  EXPECT_THROW(admin_password(scratch_.path() / "admin_password"), std::runtime_error);
}

}  // namespace
}  // namespace labeld::service
