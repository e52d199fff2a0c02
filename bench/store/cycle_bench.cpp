// The in-memory work of one read-change-write cycle (parse, strict record read, a change, the
// pretty write) as the document grows, side by side with python3's json.loads and
// json.dumps(indent=2) of the same text in the same run. Prints a table of medians, their ratio
// and the cost per megabyte, so that growth worse than linear shows.
//
//   store_cycle_bench [rounds] [largest player count]

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/announcement_watcher.h"
#include "store/document_store.h"
#include "store/json_codec.h"
#include "store/records.h"

// POSIX has programs declare environ themselves; time_python hands it on so that the child gets
// this process's environment, PATH included.
extern char** environ;

namespace {

using velmar::AudioOutputsConfig;

// Builds the same document for the same arguments, with no clock or random input, so runs can be
// compared. Player p refers to output p % 8, whose key is spelled as in the audio_outputs list
// made first; change the two formats together.
AudioOutputsConfig make_document(int players, int black_list_entries) {
  AudioOutputsConfig config;
  for (int o = 0; o < 8; ++o) {
    config.audio_outputs.push_back({10000 + o, fmt::format("usb-audio-{}__2ch__48000hz", o),
                                    fmt::format("USB Audio {}", o), 2, 48000, o == 0, true});
  }
  for (char formula = 'A'; formula <= 'F'; ++formula) {
    config.directories.push_back({std::string(1, formula), fmt::format("/srv/müzik/{}", formula)});
  }
  for (int p = 0; p < players; ++p) {
    velmar::PlayerOutput player;
    // The pair of remainders repeats after 24 players: p = 0 and p = 24 both end in "-0" on output
    // 0. The field that differs for each player is app_region_and_player_id.
    player.id = fmt::format("usb-audio-{}__2ch__48000hz-{}", p % 8, p % 3);
    player.player_name = fmt::format("Bölge {}", p);
    player.channel_mode = p % 3 == 0 ? "L" : p % 3 == 1 ? "R" : "LR";
    player.device_key = fmt::format("usb-audio-{}__2ch__48000hz", p % 8);
    player.name = fmt::format("USB Audio {}", p % 8);
    player.channels = 2;
    player.sample_rate = 48000;
    player.player_formules = "A,C,A,B,B,B,D,E,F";
    player.player_formules_follow = {{"A", 12}, {"B", 3}, {"C", 40}, {"D", 0}, {"E", 7}, {"F", 1}};
    player.is_played_active = 1;
    player.current_file = fmt::format("/srv/müzik/A/{:04} Şarkı.mp3", p);
    player.shoutcast_link = "https://radio.example/stream";
    player.app_region_and_player_id = 100000 + p;
    player.audio_device_channel_id = 10000 + p;
    player.output_channel_mode = player.channel_mode;
    for (int a = 0; a < 10; ++a) {
      velmar::AdvertisementArea ad;
      ad.id = fmt::format("ad-{}-{}", p, a);
      ad.active = a % 2 == 0;
      ad.start_time = "09:00";
      ad.end_time = "21:30";
      ad.folder_path = fmt::format("/srv/reklam/{}", a);
      ad.every_song_count = 3;
      ad.follow_index = static_cast<uint64_t>(a);
      player.advertisiment.push_back(ad);
      velmar::AnnouncementArea announcement;
      announcement.id = fmt::format("an-{}-{}", p, a);
      announcement.active = true;
      announcement.announcement_type = a % 2 == 0 ? "single" : "hourly";
      announcement.file_path = fmt::format("/srv/anons/{}.mp3", a);
      // Runs from 08:15:00 for a = 0 to 17:15:00 for a = 9. time_scans looks at 03:00:00 and stops
      // the bench if a rule fires, so keep these times away from that moment.
      announcement.exact_time = fmt::format("{:02}:15:00", 8 + a);
      player.announcements.push_back(announcement);
    }
    config.players.push_back(std::move(player));
  }
  for (int b = 0; b < black_list_entries; ++b) {
    // Five digits keep the names equally long up to 100000 entries, so the text grows evenly with
    // the entry count. The folder letter cycles through the six directories above.
    const std::string name = fmt::format("{:05} Yasaklı parça.mp3", b);
    config.black_lists.push_back({name, fmt::format("/srv/müzik/{}/{}", "ABCDEF"[b % 6], name)});
  }
  config.settings.branch_name = "Merkez Şube";
  config.settings.device_uid = "c0ffee00-0000-4000-8000-000000000000";
  config.settings.restart_time = "04:00";
  return config;
}

using Clock = std::chrono::steady_clock;

// Mean seconds per cycle over `iterations` cycles.
double time_cycles(const std::string& text, int iterations) {
  // Adds up the output sizes, and the check after the loop uses the sum, so the optimiser cannot
  // drop the writes as unused work.
  size_t sink = 0;
  const auto start = Clock::now();
  for (int i = 0; i < iterations; ++i) {
    // Parsed afresh from the same text in each iteration, so a change made in one cycle does not
    // carry over into the next.
    velmar::Result<AudioOutputsConfig> config = velmar::read_document(text);
    if (!config) {
      std::fprintf(stderr, "read failed: %s\n", config.error().c_str());
      std::exit(1);
    }
    // A different player each time: with 10 players, i = 12 changes player 2 to volume 12. The
    // volume stays within 0 to 100, which fits uint8_t. The document must have at least one
    // player, or the remainder divides by zero.
    config->players[static_cast<size_t>(i) % config->players.size()].volume_level =
        static_cast<uint8_t>(i % 101);
    sink += velmar::write_document(*config).size();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (sink == 0) std::exit(1);
  return seconds / iterations;
}

// The clock starts after the file is read, so interpreter start-up and file access are not
// counted. The change is the same as in time_cycles; alter both or the ratio compares different
// work. The only output is the mean, which time_python parses.
constexpr const char* kPythonPeer = R"(
import json, sys, time
text = open(sys.argv[1], encoding="utf-8").read()
iterations = int(sys.argv[2])
start = time.perf_counter()
for i in range(iterations):
    doc = json.loads(text)
    doc["players"][i % len(doc["players"])]["volume_level"] = i % 101
    out = json.dumps(doc, indent=2, ensure_ascii=False)
print((time.perf_counter() - start) / iterations)
)";

// Mean seconds per loads+dumps in a python3 child, timed by python itself.
double time_python(const std::filesystem::path& file, int iterations) {
  // The child's standard output is led into this pipe. The parent closes its own write end after
  // the spawn, because read reports the end only when no write end is left open; otherwise the
  // loop below would wait forever.
  int fds[2];
  if (::pipe(fds) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const std::string file_text = file.string();
  const std::string count = std::to_string(iterations);
  // With -c, python puts "-c" itself in sys.argv[0], so the file is argv[1] and the count argv[2].
  // The pointers lead into file_text and count, which must live until the spawn has returned.
  char* argv[] = {const_cast<char*>("python3"), const_cast<char*>("-c"),
                  const_cast<char*>(kPythonPeer), const_cast<char*>(file_text.c_str()),
                  const_cast<char*>(count.c_str()), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, "python3", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    std::fprintf(stderr, "cannot start python3\n");
    std::exit(1);
  }
  // Read to the end before waiting: a child blocked on a full pipe would never exit, and waitpid
  // would not return.
  std::string output;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, got);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || output.empty()) {
    std::fprintf(stderr, "python3 peer failed\n");
    std::exit(1);
  }
  // stod stops at the newline that print adds.
  return std::stod(output);
}

// Mean seconds per announcement scan (a read-only cycle that looks for due announcements at
// 03:00:00, when none is due) of the unchanged document file, with or without the watcher's
// cache. Sets `loads` to how often the cached scans read and parsed the file.
double time_scans(const std::filesystem::path& file, int scans, bool cached, uint64_t& loads) {
  // Local to the call, so the first cached scan of a round starts with nothing loaded and the
  // count covers this round alone.
  velmar::CachedDocument cache;
  // The second value is the time of day in seconds: 3 * 3600 = 10800 is 03:00:00.
  const std::vector<velmar::LocalTime> moments = {{20000, 3 * 3600, 4}};
  // Asks for a write only when something fired, which keeps a scan with nothing due read-only.
  auto change = [&](AudioOutputsConfig& config) {
    auto firings = velmar::collect_due_announcements(config, moments);
    const bool write = !firings.empty();
    return velmar::Change{std::move(firings), write};
  };
  const auto start = Clock::now();
  for (int i = 0; i < scans; ++i) {
    auto cycle = cached ? velmar::modify_audio_outputs(file, cache, change) : velmar::modify_audio_outputs(file, change);
    if (!cycle.value.empty() || cycle.write) {
      std::fprintf(stderr, "a scan fired or wrote\n");
      std::exit(1);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  loads = cache.loads;
  return seconds / scans;
}

// Sorts its own copy, so the caller's order stays. The values must not be empty; main sees to that
// by refusing rounds below 1. With an even count it takes the upper middle: of four values, the
// third smallest.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int largest = argc > 2 ? std::atoi(argv[2]) : 1000;
  // atoi gives 0 for text that is no number, so that ends here too. A largest count under 10 would
  // leave the table empty.
  if (rounds <= 0 || largest < 10) {
    std::fprintf(stderr, "usage: %s [rounds] [largest player count, at least 10]\n", argv[0]);
    return 2;
  }
  // mkstemp writes the chosen name over the X's, so this has to be a writable array, and the path
  // is taken from it only afterwards.
  char pattern[] = "/tmp/velmar-bench-XXXXXX";
  const int fd = ::mkstemp(pattern);
  if (fd < 0) return 1;
  ::close(fd);
  const std::filesystem::path file = pattern;

  fmt::print("each player has 10 advertisement and 10 announcement rules\n");
  fmt::print("{:>7} {:>7} {:>10} {:>11} {:>11} {:>6} {:>9}\n", "players", "black", "bytes", "velmar ms",
             "python3 ms", "ratio", "ms per MB");
  // In rising order, so the first size above the limit can end the loop: a limit of 500 runs 10
  // and 100.
  for (const int players : {10, 100, 1000}) {
    if (players > largest) break;
    for (const int entries : {100, 2000, 20000}) {
      const std::string text = velmar::write_document(make_document(players, entries));
      // The unnamed stream is closed at the end of this statement, so the whole text is in the
      // file before python opens it.
      std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
      // About 20 MB of document per round and side, so that small documents are not all noise.
      const int iterations = std::clamp(static_cast<int>(20e6 / static_cast<double>(text.size())), 1, 200);
      // A 2 MB text gets 10 iterations; one under 100 kB is held at 200, and one over 20 MB still
      // gets one.
      time_cycles(text, 1);  // warm-up
      std::vector<double> ours;
      std::vector<double> python;
      for (int round = 0; round < rounds; ++round) {
        // Alternated, so that both see the same load on a shared machine.
        ours.push_back(time_cycles(text, iterations));
        python.push_back(time_python(file, iterations));
      }
      // Seconds become milliseconds. A ratio below 1 means that velmar was faster than python3.
      const double ours_ms = median(ours) * 1000;
      const double python_ms = median(python) * 1000;
      fmt::print("{:>7} {:>7} {:>10} {:>11.2f} {:>11.2f} {:>6.2f} {:>9.2f}\n", players, entries, text.size(), ours_ms,
                 python_ms, ours_ms / python_ms, ours_ms / (static_cast<double>(text.size()) / 1e6));
    }
  }

  // The announcement watcher scans every second; an unchanged file must cost no read or parse.
  {
    const std::string text = velmar::write_document(make_document(200, 5000));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    // The uncached side makes a tenth of these, 5 scans, since each one reads and parses the file.
    // Both results are means per scan, so they still compare.
    const int scans = 50;
    std::vector<double> cached;
    std::vector<double> uncached;
    uint64_t loads = 0;
    uint64_t unused = 0;
    for (int round = 0; round < rounds; ++round) {
      cached.push_back(time_scans(file, scans, true, loads));
      uncached.push_back(time_scans(file, scans / 10, false, unused));
    }
    fmt::print("announcement scan of an unchanged {}-byte document (200 players, 5000 black-list entries):\n"
               "  with the watcher's cache {:.3f} ms per scan ({} read and parse in {} scans), "
               "reading it each time {:.2f} ms per scan\n",
               text.size(), median(cached) * 1000, loads, scans, median(uncached) * 1000);
  }
  std::filesystem::remove(file);
  fmt::print("velmar: parse, strict read, change, pretty write; python3: json.loads, change, "
             "json.dumps(indent=2); medians of {} rounds\n",
             rounds);
  return 0;
}
