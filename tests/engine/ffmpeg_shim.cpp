// Stands in for ffmpeg in the stream tests, first on PATH under the name "ffmpeg".
//   VELMAR_SHIM_RECORD  file that receives the pid on the first line, then one argument a line
//   VELMAR_SHIM_FRAMES  stereo frames written to standard output as raw floats (default 0)
//   VELMAR_SHIM_LEFT, VELMAR_SHIM_RIGHT  the value of every left and right sample
//   VELMAR_SHIM_EXIT    "MS CODE": exit with CODE MS milliseconds after writing; unset: wait
//                       until killed
//   VELMAR_SHIM_EXIT_WHILE  a file: VELMAR_SHIM_EXIT applies only while it exists, so that a
//                       test lets the first tries end and a later one play
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char* env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

void write_all(const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(STDOUT_FILENO, data, size);
    if (written <= 0) std::exit(1);
    data += written;
    size -= static_cast<size_t>(written);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A test that dies must not leave this waiting forever on its output pipe.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (const char* record = std::getenv("VELMAR_SHIM_RECORD")) {
    const std::string temporary = std::string(record) + ".part";
    {
      std::ofstream out(temporary, std::ios::binary);
      out << getpid() << '\n';
      for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
    }
    std::rename(temporary.c_str(), record);
  }

  const long frames = std::atol(env("VELMAR_SHIM_FRAMES", "0"));
  const float left = std::strtof(env("VELMAR_SHIM_LEFT", "0"), nullptr);
  const float right = std::strtof(env("VELMAR_SHIM_RIGHT", "0"), nullptr);
  std::vector<float> samples;
  samples.reserve(static_cast<size_t>(frames) * 2);
  for (long i = 0; i < frames; ++i) {
    samples.push_back(left);
    samples.push_back(right);
  }
  write_all(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float));

  const char* exit_while = std::getenv("VELMAR_SHIM_EXIT_WHILE");
  const char* exit_rule = std::getenv("VELMAR_SHIM_EXIT");
  if (exit_rule && exit_while && ::access(exit_while, F_OK) != 0) exit_rule = nullptr;
  if (exit_rule) {
    long delay_ms = 0;
    int code = 0;
    std::sscanf(exit_rule, "%ld %d", &delay_ms, &code);
    ::usleep(static_cast<useconds_t>(delay_ms) * 1000);
    return code;
  }
  while (true) ::pause();
}
