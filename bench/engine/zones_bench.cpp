// Many zones at once through the real engine: 1, 4, 8 and 16 players, each playing a folder on
// its own real-time paced test device. Each count runs in a fresh process (so that memory
// freed by an earlier count does not hide what a later one takes); after the zones have
// settled, it measures the process's CPU per second, its resident memory and its threads.
// Against bare `mpg123` decoding the same MP3 in the same run: CPU per zone as a ratio to it,
// and the cost of each zone added beyond the first.
//
//   engine_zones_bench [seconds, default 20] [rounds, default 3] [zone counts, default 1,4,8,16]
#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "audio/bench_tools.h"
#include "common/app_handle.h"
#include "common/process.h"
#include "engine/player_runtime.h"

namespace {

using namespace velmar::bench;
using namespace std::chrono_literals;

constexpr int kSettleSeconds = 4;

class BenchApp final : public velmar::AppHandle {
 public:
  explicit BenchApp(std::filesystem::path data) : data_(std::move(data)) {}
  velmar::Status emit(std::string_view, const nlohmann::json&) override { return {}; }
  velmar::Result<std::filesystem::path> app_data_dir() const override { return data_; }
  velmar::Status restart() override { return {}; }

 private:
  std::filesystem::path data_;
};

nlohmann::json player(int zone) {
  nlohmann::json record = {{"id", fmt::format("zone{}-0", zone)},
                           {"player_name", fmt::format("Zone {}", zone)},
                           {"channel_mode", "LR"},
                           {"device_key", fmt::format("zone{}__2ch__48000hz", zone)},
                           {"name", fmt::format("zone{}", zone)},
                           {"channels", 2},
                           {"sample_rate", 48000},
                           {"is_default", false},
                           {"is_connected", true},
                           {"player_formules", "A"},
                           {"player_mode", 0},
                           {"is_played_active", 1},
                           {"volume_level", 70}};
  for (const char* day : {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"}) {
    record[fmt::format("{}_open", day)] = "00:00";
    record[fmt::format("{}_close", day)] = "23:59";
  }
  return record;
}

// One count of zones in this process: prints "zones cpu_ms_per_s rss_kib threads".
int run_zones(int zones, int seconds, const std::filesystem::path& music) {
  const auto home = private_home();
  std::vector<std::string> names;
  for (int zone = 0; zone < zones; ++zone) names.push_back(fmt::format("zone{}", zone));
  std::ofstream(home / ".asoundrc") << paced_devices(VELMAR_TEST_PCM_PLUGIN, names);
  const auto data = home / "data";
  std::filesystem::create_directories(data);
  nlohmann::json document = {{"audio_outputs", nlohmann::json::array()},
                             {"players", nlohmann::json::array()},
                             {"directories", {{{"formula", "A"}, {"path", music.string()}}}},
                             {"black_lists", nlohmann::json::array()}};
  for (int zone = 0; zone < zones; ++zone) document["players"].push_back(player(zone));
  std::ofstream(data / "config_data.json") << document.dump(2);

  // Never destroyed: the playback threads keep a reference to it.
  auto* app = new BenchApp(data);
  if (auto started = velmar::start_all_active_players(*app); !started) {
    fmt::print(stderr, "start_all_active_players: {}\n", started.error());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
  auto playing = [] { return static_cast<int>(threads_named("audio-out").size()); };
  if (playing() != zones) {
    fmt::print(stderr, "{} of {} zones are playing\n", playing(), zones);
    return 1;
  }
  const double before = self_cpu();
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double used = self_cpu() - before;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const long rss = status_field("VmRSS");
  const long threads = status_field("Threads");
  if (playing() != zones) {
    fmt::print(stderr, "a zone stopped playing\n");
    return 1;
  }
  fmt::print("{} {:.3f} {} {}\n", zones, used * 1000 / elapsed, rss, threads);
  std::fflush(stdout);
  for (const auto& name : names) velmar::stop_player_runtime(name + "-0");
  for (int i = 0; i < 200 && velmar::live_playback_threads() > 0; ++i) std::this_thread::sleep_for(10ms);
  std::filesystem::remove_all(home);
  return 0;
}

struct Figures {
  double cpu_ms = 0;
  long rss_kib = 0;
  long threads = 0;
};

// Runs one count in a child process of this program.
Figures measure(const char* self, int zones, int seconds, const std::filesystem::path& music) {
  auto output = velmar::run_capture_stdout(
      {self, "--zones", std::to_string(zones), std::to_string(seconds), music.string()});
  Figures figures;
  int reported = 0;
  std::istringstream line(output ? *output : std::string());
  if (!(line >> reported >> figures.cpu_ms >> figures.rss_kib >> figures.threads) || reported != zones) {
    fmt::print(stderr, "the run of {} zones failed (run it alone: {} --zones {} {} {})\n", zones, self, zones,
               seconds, music.string());
    std::exit(1);
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--zones") return run_zones(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);

  const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  std::vector<int> counts;
  std::stringstream list(argc > 3 ? argv[3] : "1,4,8,16");
  for (std::string item; std::getline(list, item, ',');) counts.push_back(std::atoi(item.c_str()));

  const auto dir = private_home();
  const auto music = dir / "music";
  std::filesystem::create_directories(music);
  // Long enough that no zone reaches the end of the track while it is measured.
  const int track_seconds = seconds + kSettleSeconds + 10;
  const auto mp3 = music / "track.mp3";
  make_mp3(mp3, 48000, track_seconds);

  fmt::print("zones on real-time test devices, stereo 48000 Hz VBR MP3, {} s after {} s of settling\n", seconds,
             kSettleSeconds);
  fmt::print("{:>5} {:>12} {:>6} {:>12} {:>14} {:>10} {:>9} {:>8}\n", "round", "mpg123 ms/s", "zones", "CPU ms/s",
             "CPU/zone ms/s", "per zone", "RSS MiB", "threads");
  std::map<int, std::vector<double>> cpu, per_zone_ratio, rss, threads;
  for (int round = 0; round < rounds; ++round) {
    const double peer = mpg123_cpu(mp3) * 1000 / track_seconds;
    for (int zones : counts) {
      const Figures figures = measure(argv[0], zones, seconds, music);
      cpu[zones].push_back(figures.cpu_ms);
      per_zone_ratio[zones].push_back(figures.cpu_ms / zones / peer);
      rss[zones].push_back(static_cast<double>(figures.rss_kib) / 1024);
      threads[zones].push_back(static_cast<double>(figures.threads));
      fmt::print("{:>5} {:>12.2f} {:>6} {:>12.2f} {:>14.2f} {:>10.2f} {:>9.1f} {:>8}\n", round + 1, peer, zones,
                 figures.cpu_ms, figures.cpu_ms / zones, figures.cpu_ms / zones / peer,
                 static_cast<double>(figures.rss_kib) / 1024, figures.threads);
    }
  }
  fmt::print("medians: zones, CPU ms/s, CPU per zone to bare mpg123, RSS MiB, threads\n");
  for (int zones : counts) {
    fmt::print("  {:>3} {:>8.2f} {:>8.2f} {:>8.1f} {:>5.0f}\n", zones, median(cpu[zones]),
               median(per_zone_ratio[zones]), median(rss[zones]), median(threads[zones]));
  }
  const int first = counts.front();
  const int last = counts.back();
  if (last > first) {
    const double added = last - first;
    fmt::print("each zone added beyond {}: {:.2f} MiB, {:.2f} threads, {:.2f} ms CPU a second "
               "(a zone alone: {:.2f} ms)\n",
               first, (median(rss[last]) - median(rss[first])) / added,
               (median(threads[last]) - median(threads[first])) / added,
               (median(cpu[last]) - median(cpu[first])) / added, median(cpu[first]) / first);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
