#pragma once
// Puts the fake programs (tests/support/fake_program.cpp) in place of the real ones for one test:
// PATH holds only their folder, so that a real `sudo reboot` or a desktop opener can never run,
// and every call is recorded.

#include <filesystem>
#include <string>
#include <vector>

namespace velmar::testing {

class FakePrograms {
 public:
  // `dir`: the folder of the fakes; `log`: where they record their argv.
  FakePrograms(const std::filesystem::path& dir, std::filesystem::path log);
  ~FakePrograms();
  FakePrograms(const FakePrograms&) = delete;
  FakePrograms& operator=(const FakePrograms&) = delete;

  // The exit code of the next calls; how long they take.
  void exit_with(int code);
  void take_ms(int milliseconds);

  // The argv of every call so far, in order.
  std::vector<std::vector<std::string>> calls() const;

 private:
  std::filesystem::path log_;
  std::string saved_path_;
};

}  // namespace velmar::testing
