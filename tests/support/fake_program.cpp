// Stands in for an external program (sudo, xdg-open) first on PATH in tests: appends its argv as
// one JSON array per line to $VELMAR_FAKE_LOG, waits $VELMAR_FAKE_SLEEP_MS milliseconds and exits
// with $VELMAR_FAKE_EXIT (0 when unset).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
  nlohmann::json args = nlohmann::json::array();
  for (int i = 0; i < argc; ++i) args.push_back(std::string(argv[i]));
  if (const char* log = std::getenv("VELMAR_FAKE_LOG")) {
    const std::string line = args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // One write: lines of children running at once do not mix.
      (void)!::write(fd, line.data(), line.size());
      ::close(fd);
    }
  }
  if (const char* sleep_ms = std::getenv("VELMAR_FAKE_SLEEP_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(sleep_ms)));
  }
  const char* code = std::getenv("VELMAR_FAKE_EXIT");
  return code ? std::atoi(code) : 0;
}
