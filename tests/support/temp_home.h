#pragma once
// Gives a test its own HOME, XDG_DATA_HOME and XDG_CONFIG_HOME so that nothing touches the
// user's real data. Removed with everything in it when the fixture ends.
// ALSA reads its configuration from support/test_alsa.conf: the system's alsa.conf and the test
// HOME's .asoundrc, without the machine's plugin folders and /etc/asound.conf, so that a real
// output scan sees the same devices on every machine and starts no sound server.

#include <filesystem>
#include <string>

namespace velmar::testing {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data_home() const { return root_ / "data"; }

 private:
  std::filesystem::path root_;
};

// Writes text to a file, creating missing folders.
void write_file(const std::filesystem::path& path, const std::string& text);
// Reads a whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace velmar::testing
