/*
 * Redirects program lookups through environment variables that child processes inherit, and reads
 * back the log those children write. The variables belong to the whole process, so two live
 * objects would overwrite each other's settings.
 */
#include "support/fake_programs.h"

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

namespace velmar::testing {

FakePrograms::FakePrograms(const std::filesystem::path& dir, std::filesystem::path log) : log_(std::move(log)) {
  const char* path = std::getenv("PATH");
  saved_path_ = path ? path : "";
  setenv("PATH", dir.c_str(), 1);
  setenv("VELMAR_FAKE_LOG", log_.c_str(), 1);
  // Values left from before would otherwise change the default of exit code 0 without delay.
  unsetenv("VELMAR_FAKE_EXIT");
  unsetenv("VELMAR_FAKE_SLEEP_MS");
}

FakePrograms::~FakePrograms() {
  setenv("PATH", saved_path_.c_str(), 1);
  unsetenv("VELMAR_FAKE_LOG");
  unsetenv("VELMAR_FAKE_EXIT");
  unsetenv("VELMAR_FAKE_SLEEP_MS");
}

void FakePrograms::exit_with(int code) { setenv("VELMAR_FAKE_EXIT", std::to_string(code).c_str(), 1); }

void FakePrograms::take_ms(int milliseconds) {
  setenv("VELMAR_FAKE_SLEEP_MS", std::to_string(milliseconds).c_str(), 1);
}

std::vector<std::vector<std::string>> FakePrograms::calls() const {
  std::vector<std::vector<std::string>> calls;
  // Before the first call there may be no log, which gives an empty list.
  std::ifstream file(log_);
  std::string line;
  while (std::getline(file, line)) calls.push_back(nlohmann::json::parse(line).get<std::vector<std::string>>());
  return calls;
}

}  // namespace velmar::testing
