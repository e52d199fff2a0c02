// CPU time per second of audio: the whole playback pipeline (MP3 decode, channel-mode and
// volume sources, resampling 44100 -> 48000 Hz, conversion, output thread) into ALSA devices
// that never block, against bare `mpg123` decoding the same file to /dev/null, in alternating
// rounds of the same run. Prints each round and the median ratio.
//
//   pipeline_bench [seconds of audio, default 60] [rounds, default 5]
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/play_file_once.h"

namespace {

double cpu_seconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double self_cpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return cpu_seconds(usage);
}

// Runs a program and returns its CPU time; exits the bench when it fails.
double run_child(std::vector<std::string> args) {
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

double play(const std::string& device, const std::filesystem::path& file) {
  velmar::PlayerOutput player;
  player.name = device;
  player.channel_mode = std::string("L");  // the player keeps its left channel
  double before = self_cpu();
  auto played = velmar::play_file_once(player, file.string(), velmar::make_flag(), velmar::make_flag(),
                                       velmar::make_sink_slot(), velmar::make_volume(80),
                                       velmar::make_progress_slot(), velmar::make_flag());
  double used = self_cpu() - before;
  if (!played) {
    fmt::print(stderr, "play_file_once: {}\n", played.error());
    std::exit(1);
  }
  return used;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

  std::string pattern = (std::filesystem::temp_directory_path() / "velmar-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path dir = pattern;
  setenv("HOME", dir.c_str(), 1);
  // "null" takes 32-bit float; "null16" makes the pipeline convert to 16-bit itself.
  std::ofstream(dir / ".asoundrc") << "pcm.null16 { type linear slave { pcm \"null\" format S16_LE } }\n";

  auto make_mp3 = [&](const std::filesystem::path& path, int rate) {
    run_child({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
               fmt::format("anoisesrc=color=pink:amplitude=0.3:duration={}:sample_rate={}", seconds, rate),
               "-f", "lavfi", "-i", fmt::format("sine=frequency=440:duration={}:sample_rate={}", seconds, rate),
               "-filter_complex", "amix=inputs=2", "-ac", "2", "-c:a", "libmp3lame", "-q:a", "2",
               path.string()});
  };
  const auto mp3_48 = dir / "music48.mp3";
  const auto mp3_44 = dir / "music44.mp3";
  make_mp3(mp3_48, 48000);
  make_mp3(mp3_44, 44100);

  // Each pipeline run against bare mpg123 on the same file, in the same round.
  struct Column {
    const char* title;
    const std::filesystem::path* file;
    const char* device;
    std::vector<double> ratios;
  };
  std::vector<Column> columns = {
      {"48k f32", &mp3_48, "null", {}},
      {"44.1k f32", &mp3_44, "null", {}},
      {"44.1k s16", &mp3_44, "null16", {}},
  };
  fmt::print("CPU ms per second of audio, stereo VBR MP3 of {} s into ALSA devices that never block\n",
             seconds);
  fmt::print("{:>5} {:>12} {:>12}", "round", "mpg123 48k", "mpg123 44.1k");
  for (const auto& column : columns) fmt::print(" {:>12}", column.title);
  fmt::print("\n");
  for (int round = 0; round < rounds; ++round) {
    double peer_48 = run_child({"mpg123", "-q", "-O", "/dev/null", mp3_48.string()});
    double peer_44 = run_child({"mpg123", "-q", "-O", "/dev/null", mp3_44.string()});
    fmt::print("{:>5} {:>12.2f} {:>12.2f}", round + 1, peer_48 * 1000 / seconds, peer_44 * 1000 / seconds);
    for (auto& column : columns) {
      double used = play(column.device, *column.file);
      double peer = column.file == &mp3_48 ? peer_48 : peer_44;
      column.ratios.push_back(used / peer);
      fmt::print(" {:>12.2f}", used * 1000 / seconds);
    }
    fmt::print("\n");
  }
  fmt::print("median ratio to bare mpg123 on the same file:");
  for (const auto& column : columns) fmt::print("  {} {:.2f}", column.title, median(column.ratios));
  fmt::print("\n");
  std::filesystem::remove_all(dir);
  return 0;
}
