#include "common/process.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace velmar {
namespace {

TEST(RunCaptureStdout, ReturnsStandardOutputOnlyWhateverTheExitStatus) {
  auto out = run_capture_stdout({"sh", "-c", "printf 'a b\\n'; echo noise >&2; exit 3"});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(*out, "a b\n");
}

TEST(RunCaptureStdout, ArgumentsAreNotInterpretedByAShell) {
  auto out = run_capture_stdout({"printf", "%s|", "$HOME", "; echo x", "*"});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(*out, "$HOME|; echo x|*|");
}

TEST(RunCaptureStdout, StandardInputIsEmpty) {
  auto out = run_capture_stdout({"cat"});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(*out, "");
}

TEST(RunCaptureStdout, KeepsAtMostTheLimitAndStillWaitsForTheEnd) {
  auto out = run_capture_stdout({"head", "-c", "300000", "/dev/zero"}, 1000);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->size(), 1000u);
}

TEST(RunCaptureStdout, MissingProgramFails) {
  testing::TempHome home;
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (home.root() / "empty").c_str(), 1);
  auto out = run_capture_stdout({"uname", "-r"});
  setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(out.ok());
  EXPECT_NE(out.error().find("uname"), std::string::npos);
  EXPECT_FALSE(run_capture_stdout({}).ok());
}

}  // namespace
}  // namespace velmar
