#pragma once
// What the audio and engine benches share: CPU clocks, child programs as peers, test MP3s and
// the real-time test device's .asoundrc entries.
#include <dirent.h>
#include <fmt/format.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace velmar::bench {

inline double cpu_seconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline double self_cpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return cpu_seconds(usage);
}

inline double thread_cpu() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return cpu_seconds(usage);
}

// Runs a program with its output on /dev/null and returns its CPU time; exits the bench when
// it fails.
inline double run_child(std::vector<std::string> args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fmt::print(stderr, "{} failed\n", args[0]);
    std::exit(1);
  }
  return cpu_seconds(usage);
}

// A stereo VBR MP3 of pink noise under a tone, as music keeps a decoder busy.
inline void make_mp3(const std::filesystem::path& path, int rate, int seconds) {
  run_child({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             fmt::format("anoisesrc=color=pink:amplitude=0.3:duration={}:sample_rate={}", seconds, rate),
             "-f", "lavfi", "-i", fmt::format("sine=frequency=440:duration={}:sample_rate={}", seconds, rate),
             "-filter_complex", "amix=inputs=2", "-ac", "2", "-c:a", "libmp3lame", "-q:a", "2",
             path.string()});
}

// CPU seconds of bare mpg123 decoding the file.
inline double mpg123_cpu(const std::filesystem::path& file) {
  return run_child({"mpg123", "-q", "-O", "/dev/null", file.string()});
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Keeps this process, its threads and the peers it starts on the one CPU it runs on now. The
// virtual CPUs of a shared machine differ in speed by up to half at times; a peer and the
// program measured on different ones would compare the CPUs, not the work. Returns the CPU.
inline int pin_to_one_cpu() {
  const int cpu = sched_getcpu();
  if (cpu < 0) return -1;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) return -1;
  return cpu;
}

// A fresh directory under the temporary directory, made HOME so that ALSA reads its .asoundrc.
inline std::filesystem::path private_home() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmar-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    fmt::print(stderr, "mkdtemp failed\n");
    std::exit(1);
  }
  setenv("HOME", pattern.c_str(), 1);
  return pattern;
}

// The .asoundrc text for real-time test devices named `names` (48000 Hz stereo).
inline std::string paced_devices(const std::string& plugin, const std::vector<std::string>& names) {
  std::string text = fmt::format("pcm_type.velmar_test {{ lib \"{}\" }}\n", plugin);
  for (const auto& name : names)
    text += fmt::format("pcm.{0} {{ type velmar_test rate 48000 channels 2 hint {{ show on description \"{0}\" }} }}\n",
                        name);
  return text;
}

// CPU nanoseconds and voluntary context switches (each one a sleep, so a wake-up) of a thread.
struct ThreadStats {
  unsigned long long cpu_ns = 0;
  unsigned long long wakeups = 0;
};

// The threads of this process whose name is `name` (every thread when it is empty), by thread id.
inline std::map<int, ThreadStats> threads_named(const std::string& name) {
  std::map<int, ThreadStats> found;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return found;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + entry->d_name;
    std::string comm;
    std::getline(std::ifstream(task + "/comm"), comm);
    if (!name.empty() && comm != name) continue;
    ThreadStats stats;
    std::ifstream(task + "/schedstat") >> stats.cpu_ns;
    std::ifstream status(task + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) stats.wakeups = std::stoull(line.substr(24));
    }
    found[std::atoi(entry->d_name)] = stats;
  }
  closedir(dir);
  return found;
}

// A field of /proc/self/status in its own unit (kB for sizes).
inline long status_field(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

}  // namespace velmar::bench
