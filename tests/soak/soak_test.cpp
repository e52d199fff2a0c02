// A long run of the whole back end in this process, set up as the program sets it up
// (setup_app with the program's own steps): eight zones on real-time test devices, folder
// players and stream players through the real ffmpeg, the schedule and announcement watchers,
// the remote link to the Node Socket.IO peer, and commands arriving throughout from the server
// (through the peer) and from the screens (through the dispatcher and the command table). At
// the end the document must read whole, every zone must still be playing, and the process must
// hold no more threads, descriptors, children or memory than after the warm-up.
//
// VELMAR_SOAK_SECONDS sets the length of the run (see README.md beside this file).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "audio/audio_fixture.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "commands/setup_app.h"
#include "common/app_handle.h"
#include "common/task_pool.h"
#include "engine/player_runtime.h"
#include "engine/time_of_day.h"
#include "live_mp3_source.h"
#include "outputs/device_identity.h"
#include "process_figures.h"
#include "socket/socket_client.h"
#include "socket/socket_test_fixture.h"
#include "socket/test_peer.h"
#include "store/document_store.h"
#include "store/json_codec.h"
#include "support/fake_app_handle.h"
#include "support/output_binding.h"
#include "support/temp_home.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kZones = 8;
constexpr int kStreamZones = 3;  // the last three zones play the live stream
// Growth allowed between the sample after the warm-up and the end. The heap in use finds a
// leak: a leak per file, command, stream connection or report adds far more over the run. The
// resident set also holds what the allocator keeps after frees (see README.md), which grows
// for a while before it levels off.
constexpr long kHeapGrowthKib = 4 * 1024;
constexpr long kRssGrowthKib = 48 * 1024;

std::chrono::seconds run_length() {
  if (const char* text = std::getenv("VELMAR_SOAK_SECONDS")) {
    const long seconds = std::strtol(text, nullptr, 10);
    if (seconds >= 60) return std::chrono::seconds(seconds);
  }
  return 150s;
}

// The screens' side of the app handle: counts the events instead of keeping them, so that a
// long run does not grow the test's own memory.
class CountingAppHandle final : public AppHandle {
 public:
  Status emit(std::string_view event, const json&) override {
    std::lock_guard lock(mutex_);
    ++counts_[std::string(event)];
    return {};
  }
  Result<std::filesystem::path> app_data_dir() const override { return testing::FakeAppHandle::data_dir(); }
  Status restart() override { return {}; }

  std::map<std::string, uint64_t> counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, uint64_t> counts_;
};

std::string zone_name(int zone) { return fmt::format("zone{}", zone); }
bool is_stream_zone(int zone) { return zone > kZones - kStreamZones; }

std::string hh_mm(uint32_t minute_of_day) {
  return fmt::format("{:02}:{:02}", minute_of_day / 60 % 24, minute_of_day % 60);
}
std::string hh_mm_ss(uint32_t second_of_day) {
  return fmt::format("{:02}:{:02}:{:02}", second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
}

// The last transfer a test device logged: {monotonic ns, frames transferred since its opening}.
std::optional<std::pair<long long, unsigned long long>> last_transfer(const std::filesystem::path& log) {
  std::ifstream in(log, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  const std::streamoff from = std::max<std::streamoff>(0, size - 256);
  in.seekg(from);
  std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!tail.empty() && tail.back() == '\n') tail.pop_back();
  const auto start = tail.rfind('\n');
  long long at = 0;
  unsigned long long transferred = 0, consumed = 0;
  if (std::sscanf(tail.c_str() + (start == std::string::npos ? 0 : start + 1), "%lld %llu %llu", &at, &transferred,
                  &consumed) != 3) {
    return std::nullopt;
  }
  return std::make_pair(at, transferred);
}

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

class SoakTest : public ::testing::Test {
 protected:
  void TearDown() override {
    std::vector<std::string> ids;
    {
      std::lock_guard lock(PLAYER_RUNTIMES.mutex);
      for (const auto& [id, handle] : PLAYER_RUNTIMES.runtimes) ids.push_back(id);
    }
    for (const auto& id : ids) stop_player_runtime(id);
    // The playback threads end before the stream source and the peer go.
    const auto until = Clock::now() + 10s;
    while (live_playback_threads() > 0 && Clock::now() < until) std::this_thread::sleep_for(20ms);
    store_socket_client(nullptr);
  }

  // The music: folders A, B and C with WAV, FLAC and MP3 files at 48 and 44.1 kHz (the latter
  // through the resampler), advertisements and one announcement.
  void make_music() {
    const auto root = home.root() / "music";
    std::filesystem::create_directories(root / "a");
    std::filesystem::create_directories(root / "b");
    std::filesystem::create_directories(root / "c");
    std::filesystem::create_directories(root / "ads");
    testing::write_wav(root / "a" / "a1.wav", 2, 48000, testing::sine(330, 2, 48000, 5, 0.3f), testing::WavSamples::Int16);
    testing::write_wav(root / "a" / "a2.wav", 2, 48000, testing::sine(440, 2, 48000, 4, 0.3f));
    testing::write_flac(root / "a" / "a3.flac", 2, 44100, testing::sine(550, 2, 44100, 6, 0.3f));
    testing::write_vbr_mp3(root / "b" / "b1.mp3", 660, 44100, 5);
    testing::write_wav(root / "b" / "b2.wav", 1, 44100, testing::sine(770, 1, 44100, 4, 0.3f), testing::WavSamples::Int16);
    testing::write_flac(root / "c" / "c1.flac", 2, 48000, testing::sine(880, 2, 48000, 5, 0.3f));
    testing::write_wav(root / "c" / "c2.wav", 2, 48000, testing::sine(990, 2, 48000, 3, 0.3f));
    testing::write_wav(root / "ads" / "ad1.wav", 2, 48000, testing::sine(1100, 2, 48000, 2, 0.3f));
    testing::write_wav(root / "ads" / "ad2.wav", 2, 48000, testing::sine(1210, 2, 48000, 1.5, 0.3f));
    announcement = root / "announcement.wav";
    testing::write_wav(announcement, 2, 48000, testing::sine(1320, 2, 48000, 1.5, 0.3f));
    directories = {{"A", (root / "a").string()}, {"B", (root / "b").string()}, {"C", (root / "c").string()}};
    ads = (root / "ads").string();
  }

  // Eight real-time test devices; each logs its transfers (not their samples, which would fill
  // the disk in an hour).
  void make_devices() {
    testing::AlsaTestDevices devices(home.root() / "home");
    std::filesystem::create_directories(devices.capture_dir());
    for (int zone = 1; zone <= kZones; ++zone) {
      devices.add_raw(fmt::format(
          "pcm.{0} {{ type velmar_test log \"{1}/{0}.log\" events \"{1}/{0}.events\" "
          "format FLOAT_LE rate 48000 channels 2 hint {{ show on description \"{0}\" }} }}",
          zone_name(zone), devices.capture_dir().string()));
    }
    devices.write();
    capture_dir = devices.capture_dir();
  }

  PlayerOutput zone_player(int zone, const std::string& stream_url) {
    const LocalTime now = local_time_now();
    PlayerOutput player;
    player.id = fmt::format("p{}", zone);
    player.player_name = fmt::format("Bölge {}", zone);
    player.channel_mode = "LR";
    player.name = zone_name(zone);
    player.channels = 2;
    player.sample_rate = 48000;
    player.device_key = device_key(player.name, 2, 48000);
    player.is_played_active = 1;
    player.volume_level = static_cast<uint8_t>(40 + 5 * zone);
    if (is_stream_zone(zone)) {
      player.player_mode = 1;
      player.shoutcast_name = fmt::format("Radyo {}", zone);
      player.shoutcast_link = stream_url;
    } else {
      player.player_mode = 0;
      static const char* const kFormulas[] = {"A,B", "B,C,A", "C,A", "A", "A,B,C"};
      player.player_formules = kFormulas[(zone - 1) % 5];
    }
    if (zone == 1 || zone == 2) {
      player.advertisiment_active = true;
      AdvertisementArea rule;
      rule.id = fmt::format("ad{}", zone);
      rule.active = true;
      rule.start_time = "00:00";
      rule.end_time = "23:59";
      rule.folder_path = ads;
      rule.every_song_count = 2;
      rule.play_ad_count = 1;
      player.advertisiment = {rule};
    }
    if (zone >= 3 && zone <= 5) {
      // Single announcements every 20 s from the warm-up to near the end, staggered between
      // the zones, every other one cutting the current file.
      player.announcement_active = true;
      const uint32_t first = now.second_of_day + 25 + 7 * static_cast<uint32_t>(zone - 3);
      const uint32_t last = now.second_of_day + static_cast<uint32_t>(run_length().count()) - 20;
      int index = 0;
      for (uint32_t at = first; at <= last && at < 86400; at += 20, ++index) {
        AnnouncementArea announcement_area;
        announcement_area.id = fmt::format("an{}-{}", zone, index);
        announcement_area.active = true;
        announcement_area.announcement_type = "single";
        announcement_area.play_mode = index % 2 == 0 ? "after_track" : "immediate";
        announcement_area.file_path = announcement.string();
        announcement_area.exact_time = hh_mm_ss(at);
        player.announcements.push_back(announcement_area);
      }
    }
    if (zone == 1 || zone == kZones) {
      // Opens a minute from now on every day; the closing minute comes only after a day.
      const std::string open = hh_mm(now.minute_of_day() + 1);
      const std::string close = hh_mm(now.minute_of_day() + 24 * 60 - 2);
      for (auto* day : {&player.monday_open, &player.tuesday_open, &player.wednesday_open, &player.thursday_open,
                        &player.friday_open, &player.saturday_open, &player.sunday_open}) {
        *day = open;
      }
      for (auto* day : {&player.monday_close, &player.tuesday_close, &player.wednesday_close,
                        &player.thursday_close, &player.friday_close, &player.saturday_close,
                        &player.sunday_close}) {
        *day = close;
      }
    }
    return player;
  }

  // A screen command through the dispatcher, as the bridge hands it over; waits for the answer.
  CommandResult screen(const std::string& name, json args = json::object()) {
    auto answer = std::make_shared<std::promise<CommandResult>>();
    auto future = answer->get_future();
    const std::string args_text = args.dump();
    const bool found = dispatch_command(registry, app, task_pool(), name, std::move(args),
                                        [answer](CommandResult result) { answer->set_value(std::move(result)); });
    ++screen_commands;
    const std::string what = name + " " + args_text;
    if (!found) return fail("unknown command " + name);
    if (future.wait_for(30s) != std::future_status::ready) {
      ++unanswered;
      log_command("screen", what, "no answer");
      return fail("no answer from " + name);
    }
    CommandResult result = future.get();
    log_command("screen", what, result.ok() ? "ok" : result.error());
    return result;
  }

  // A remote command through the peer; its reply, or none when none came.
  std::optional<json> remote(json message) {
    message["request_id"] = fmt::format("soak-{}", ++remote_commands);
    auto reply = testing::command_reply(*peer, uid, message, 30s);
    drain_peer();
    if (!reply) {
      ++unanswered;
      log_command("remote", message.dump(), "no reply");
      return std::nullopt;
    }
    log_command("remote", message.dump(), reply->value("status", json()).dump());
    return reply;
  }

  // The peer's other lines (reports, events) are counted and dropped, so that they do not pile
  // up in the test's memory.
  void drain_peer() {
    while (auto line = peer->take([](const json&) { return true; }, 0ms)) {
      if (line->value("method", "") == "POST") ++posts_received;
      if (line->value("socket", "") == "connect") ++connections;
    }
  }

  // One line per command, so that a zone found silent at the end can be traced to what it got.
  void log_command(const char* from, const std::string& what, const std::string& outcome) {
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    std::printf("[soak] %lld ms %s %s -> %s\n", static_cast<long long>(at.count()), from, what.c_str(),
                outcome.c_str());
    std::fflush(stdout);
  }

  int64_t region_id(int zone) const { return region_ids.at(zone); }

  json remote_for(int zone, const std::string& action, json extra = json::object()) {
    json payload = {{"app_region_and_player_id", region_id(zone)}};
    payload.update(extra);
    return json{{"action", action}, {"payload", payload}};
  }

  void expect_remote_ok(int zone, const std::string& action, json extra = json::object()) {
    const auto reply = remote(remote_for(zone, action, extra));
    if (!reply || reply->value("status", json()) != true) {
      ++failures[fmt::format("remote {} on zone {}: {}", action, zone, reply ? reply->dump() : "no reply")];
    }
  }

  void expect_screen_ok(const std::string& name, json args = json::object()) {
    const auto result = screen(name, std::move(args));
    if (!result.ok()) ++failures[fmt::format("screen {}: {}", name, result.error())];
  }

  json zone_arg(int zone) const { return {{"appRegionAndPlayerId", region_id(zone)}}; }

  // A short pause between the halves of a pair, as an operator or the server takes.
  void pause_a_moment() { std::this_thread::sleep_for(std::chrono::milliseconds(500 + next_random() % 1500)); }

  // One command from the server or the screens, or a pair whose second half undoes the first,
  // so that every zone is playing again once the round is over.
  void one_round(int round) {
    const int zone = 1 + static_cast<int>(next_random() % kZones);
    switch (round % 19) {
      case 0: expect_remote_ok(zone, "player_next"); break;
      case 1:
        expect_remote_ok(zone, "player_pause", {{"is_playing", 1}});
        pause_a_moment();
        expect_remote_ok(zone, "player_pause", {{"is_playing", 0}});
        break;
      case 2: expect_remote_ok(zone, "player_set_volume", {{"volume", 20 + next_random() % 80}}); break;
      case 3: {
        const auto reply = remote({{"action", "get_audio_device_pools"}});
        if (!reply || reply->value("status", json()) != true) ++failures["remote get_audio_device_pools"];
        break;
      }
      case 4: expect_remote_ok(zone, "restart_player"); break;
      case 5:
        expect_remote_ok(zone, "stop_player");
        pause_a_moment();
        expect_remote_ok(zone, "restart_player");
        break;
      case 6:
        expect_remote_ok(zone, "player_power_off", {{"is_active", 0}});
        pause_a_moment();
        expect_remote_ok(zone, "player_power_off", {{"is_active", 1}});
        break;
      case 7: {
        const auto reply = remote({{"action", "get_device_region_and_player"}});
        if (!reply || reply->value("status", json()) != true) ++failures["remote get_device_region_and_player"];
        break;
      }
      case 8: expect_screen_ok("get_player_progress", zone_arg(zone)); break;
      case 9: {
        json args = zone_arg(zone);
        args["volumeLevel"] = 20 + next_random() % 80;
        expect_screen_ok("set_player_volume", args);
        break;
      }
      case 10:
        expect_screen_ok("pause_player", zone_arg(zone));
        pause_a_moment();
        expect_screen_ok("resume_player", zone_arg(zone));
        break;
      case 11: expect_screen_ok("next_player_track", zone_arg(zone)); break;
      case 12: expect_screen_ok("restart_player", zone_arg(zone)); break;
      case 13:
        expect_screen_ok("shutdown_player", zone_arg(zone));
        pause_a_moment();
        expect_screen_ok("activate_player", zone_arg(zone));
        break;
      case 14:
        for (const char* read : {"get_player_list_config", "get_audio_outputs", "get_black_lists",
                                 "get_directories_config", "get_app_settings"}) {
          expect_screen_ok(read);
        }
        break;
      case 15: {
        // The settings window saves the player's form as it was loaded: the player is applied
        // again.
        const auto loaded = screen("get_player_setting_config", zone_arg(zone));
        if (!loaded.ok()) {
          ++failures["screen get_player_setting_config: " + loaded.error()];
          break;
        }
        json args = zone_arg(zone);
        args["form"] = json::parse(*loaded)["player"];
        expect_screen_ok("save_player_setting", args);
        break;
      }
      case 16:
        expect_screen_ok("stop_player", zone_arg(zone));
        pause_a_moment();
        expect_screen_ok("restart_player", zone_arg(zone));
        break;
      case 17: {
        // The operator black-lists the track playing on a folder zone, then takes it off the
        // list again (between two files there is none: the refusal is expected then).
        const int folder_zone = 1 + (zone - 1) % (kZones - kStreamZones);
        const auto listed = screen("black_list_current_track", zone_arg(folder_zone));
        if (listed.ok()) {
          const auto lists = screen("get_black_lists");
          if (lists.ok()) {
            for (const auto& item : json::parse(*lists)) {
              expect_screen_ok("remove_black_list_item", {{"fileName", item.value("file_name", "")}});
            }
          }
        }
        break;
      }
      case 18: {
        // The server black-lists a file of a folder zone's folder and lifts it again.
        const int folder_zone = 1 + (zone - 1) % (kZones - kStreamZones);
        const std::string file = directories[0].path + "/a2.wav";
        expect_remote_ok(folder_zone, "add_files_to_black_list",
                         {{"payload", {{"file_name", "a2.wav"}, {"file_path", file}, {"source", "web"}}}});
        pause_a_moment();
        const auto reply = remote({{"action", "delete_files_to_black_list"}, {"payload", {{"file_names", json::array({"a2.wav"})}}}});
        if (!reply || reply->value("status", json()) != true) ++failures["remote delete_files_to_black_list"];
        break;
      }
    }
  }

  uint64_t next_random() { return rng(); }

  // Whether every zone is playing now: stored as playing, its playback thread alive, and its
  // device fed within the last second and a half.
  std::vector<std::string> zones_not_playing() {
    std::vector<std::string> silent;
    const AudioOutputsConfig config = read_audio_outputs(config_path);
    const long long now = monotonic_ns();
    for (int zone = 1; zone <= kZones; ++zone) {
      const std::string id = fmt::format("p{}", zone);
      const auto player = std::find_if(config.players.begin(), config.players.end(),
                                       [&](const PlayerOutput& p) { return p.id == id; });
      const auto transfer = last_transfer(capture_dir / (zone_name(zone) + ".log"));
      if (player == config.players.end() || player->is_playing != 1 || live_playback_threads(id) != 1 ||
          !transfer || now - transfer->first > 1500000000LL) {
        silent.push_back(id);
      }
    }
    return silent;
  }

  // The run's start: once the fixed port is ours (other builds may hold it for a while).
  Clock::time_point started = Clock::now();
  testing::TempHome home;
  // Never destroyed, as the program's: the watchers keep it for the life of the process.
  CountingAppHandle& app = *new CountingAppHandle();
  CommandRegistry registry;
  std::filesystem::path config_path;
  std::filesystem::path capture_dir;
  std::filesystem::path announcement;
  std::vector<DirectoryItem> directories;
  std::string ads;
  // Gone in this order after TearDown: the source, the peer, then the fixed port's lock.
  std::optional<testing::OriginPeerLock> origin_lock;
  std::optional<testing::TestPeer> peer;
  std::optional<testing::LiveMp3Source> source;
  std::string uid = testing::test_identity().device_uid;
  std::map<int, int64_t> region_ids;
  std::mt19937_64 rng{20261217};  // a fixed sequence: every run sends the same commands

  uint64_t screen_commands = 0;
  uint64_t remote_commands = 0;
  uint64_t unanswered = 0;
  uint64_t posts_received = 0;
  uint64_t connections = 0;
  std::map<std::string, int> failures;
};

TEST_F(SoakTest, EightZonesKeepPlayingUnderCommandsWithoutGrowth) {
  const auto length = run_length();
  origin_lock.emplace();
  if (!origin_lock->port()) GTEST_SKIP() << origin_lock->reason();
  peer.emplace("server", *origin_lock->port(), false,
               std::vector<std::string>{"--ping-interval", "5000", "--ping-timeout", "5000"});
  started = Clock::now();

  make_music();
  make_devices();
  source.emplace(testing::constant_rate_mp3(523.25, 12), testing::kConstantRateMp3BytesPerSecond);
  const testing::LiveMp3Source& live = *source;

  AudioOutputsConfig config;
  config.settings = testing::test_identity();
  config.directories = directories;
  for (int zone = 1; zone <= kZones; ++zone) config.players.push_back(zone_player(zone, live.url()));
  config_path = testing::FakeAppHandle::config_path();
  testing::write_file(config_path, write_document(config));

  // The program's start-up: reporter, output scan, watchers, the link's connect task. Then the
  // main screen opens and starts the active players. What each step did is checked here as the
  // start-up test checks it, but for the schedule and restart watchers: commands restart the
  // zones throughout and the restart time is off, so their work is the start-up test's to show.
  register_all_commands(registry);
  (void)setup_app(app);
  // The scan saved every zone's output and bound the zone's player to it.
  {
    const AudioOutputsConfig scanned = read_audio_outputs(config_path);
    ASSERT_EQ(scanned.players.size(), static_cast<size_t>(kZones));
    for (const auto& player : scanned.players) {
      ASSERT_TRUE(testing::bound_to_saved_output(scanned, player.id));
      region_ids[std::stoi(player.id.substr(1))] = *player.app_region_and_player_id;
    }
  }
  ASSERT_EQ(region_ids.size(), static_cast<size_t>(kZones));
  // The link connected and answers the server.
  ASSERT_TRUE(peer->take_socket("connect", uid, 30s)) << "the link did not connect";
  ++connections;
  const auto answer = remote({{"action", "get_device_region_and_player"}});
  ASSERT_TRUE(answer && answer->value("status", json()) == true) << (answer ? answer->dump() : "no reply");
  expect_screen_ok("start_all_active_players");
  // The installed reporter sends each folder zone's track start to the server (stream zones
  // report none). The announcement watcher's work is counted at the end.
  for (int zone = 1; zone <= kZones - kStreamZones; ++zone) {
    ASSERT_TRUE(testing::take_track_start(*peer, region_id(zone), 30s)) << "no track start of zone " << zone;
  }

  // Warm-up: every zone sounding, then a little longer for the caches and pools to fill.
  const auto warm_until = Clock::now() + 40s;
  std::vector<std::string> silent;
  while (!(silent = zones_not_playing()).empty() && Clock::now() < warm_until) {
    drain_peer();
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(silent.empty()) << "not playing after the warm-up: " << fmt::format("{}", fmt::join(silent, ", "));
  for (int i = 0; i < 20; ++i) {
    drain_peer();
    std::this_thread::sleep_for(500ms);
  }
  const auto early = testing::sample_process_range(6, 400);
  std::printf("[soak] after warm-up: %s\n", testing::describe(early).c_str());
  std::fflush(stdout);

  // Commands throughout, one round a second or so, until the settling time before the end.
  const auto commands_until = started + length - 20s;
  int round = 0;
  while (Clock::now() < commands_until) {
    one_round(round++);
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + next_random() % 900));
    if (round % 30 == 0) {
      std::printf("[soak] %lld s: %d rounds, %s\n",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count()),
                  round, testing::describe(testing::sample_process_range(1, 0)).c_str());
      std::fflush(stdout);
    }
  }

  // Settling: the last commands' restarts done, every zone back on its device.
  const auto settle_until = Clock::now() + 15s;
  while (!(silent = zones_not_playing()).empty() && Clock::now() < settle_until) {
    drain_peer();
    std::this_thread::sleep_for(200ms);
  }
  for (int i = 0; i < 6; ++i) {
    drain_peer();
    std::this_thread::sleep_for(500ms);
  }
  const auto end = testing::sample_process_range(6, 400);

  // Every zone sounding: its device taking frames again after a first look and, on a folder
  // zone, its progress going on (a pause left behind would freeze it); a stream zone's progress
  // names its stream (a stream's pause stops its runtime, and its next track zeroes the
  // progress by design). Looked at for a while, since a zone between two files has neither.
  std::vector<json> first_progress;
  std::vector<std::optional<std::pair<long long, unsigned long long>>> first_transfer;
  for (int zone = 1; zone <= kZones; ++zone) {
    const auto progress = screen("get_player_progress", zone_arg(zone));
    first_progress.push_back(progress.ok() ? json::parse(*progress) : json());
    first_transfer.push_back(last_transfer(capture_dir / (zone_name(zone) + ".log")));
  }
  std::vector<bool> advancing(kZones + 1, false), fed(kZones + 1, false);
  std::vector<json> last_progress(kZones + 1);
  const auto look_until = Clock::now() + 10s;
  do {
    std::this_thread::sleep_for(250ms);
    for (int zone = 1; zone <= kZones; ++zone) {
      const auto progress = screen("get_player_progress", zone_arg(zone));
      const json now = progress.ok() ? json::parse(*progress) : json();
      const json& before = first_progress[static_cast<size_t>(zone) - 1];
      last_progress[zone] = now;
      advancing[zone] = advancing[zone] ||
                        (is_stream_zone(zone)
                             ? now.value("current_file", "") == fmt::format("Radyo {}", zone)
                             : now.value("is_playing", false) &&
                                   (now.value("elapsed_ms", 0) > before.value("elapsed_ms", 0) ||
                                    now.value("current_file", "") != before.value("current_file", "")));
      const auto& transfer_before = first_transfer[static_cast<size_t>(zone) - 1];
      const auto transfer_now = last_transfer(capture_dir / (zone_name(zone) + ".log"));
      fed[zone] = fed[zone] || (transfer_before && transfer_now && transfer_now->first > transfer_before->first);
    }
  } while (Clock::now() < look_until &&
           (std::count(advancing.begin() + 1, advancing.end(), true) < kZones ||
            std::count(fed.begin() + 1, fed.end(), true) < kZones));
  // Stored as playing with a live playback thread, and fed lately, at the end of the look.
  int zones_playing = 0;
  for (int attempt = 0; attempt < 20 && !(silent = zones_not_playing()).empty(); ++attempt) {
    std::this_thread::sleep_for(250ms);
  }
  for (int zone = 1; zone <= kZones; ++zone) {
    const bool stored = std::find(silent.begin(), silent.end(), fmt::format("p{}", zone)) == silent.end();
    EXPECT_TRUE(advancing[zone]) << "zone " << zone << ": " << first_progress[static_cast<size_t>(zone) - 1].dump()
                                 << " then " << last_progress[zone].dump();
    EXPECT_TRUE(fed[zone] && stored) << "zone " << zone << " is not playing on its device";
    zones_playing += advancing[zone] && fed[zone] && stored;
  }
  EXPECT_EQ(live.listeners_now(), static_cast<uint64_t>(kStreamZones));

  const std::string text = testing::read_file(config_path);
  const auto document = read_document(text);
  EXPECT_TRUE(document.ok()) << (document.ok() ? "" : document.error());
  uint32_t announcements_fired = 0;
  if (document.ok()) {
    for (const auto& player : document->players) {
      for (const auto& announcement_area : player.announcements) announcements_fired += announcement_area.fired_count;
    }
  }
  EXPECT_TRUE(is_socket_connected());

  const auto events = app.counts();
  std::printf(
      "[soak] run %lld s: %llu screen commands, %llu remote commands, %llu unanswered, %zu kinds of "
      "failure, %llu report posts, %llu connections, %llu stream listeners, %u announcements fired, "
      "%llu players-config-updated and %llu player-runtime-changed events\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count()),
      static_cast<unsigned long long>(screen_commands), static_cast<unsigned long long>(remote_commands),
      static_cast<unsigned long long>(unanswered), failures.size(), static_cast<unsigned long long>(posts_received),
      static_cast<unsigned long long>(connections), static_cast<unsigned long long>(live.listeners_served()),
      announcements_fired, static_cast<unsigned long long>(events.count("players-config-updated") ? events.at("players-config-updated") : 0),
      static_cast<unsigned long long>(events.count("player-runtime-changed") ? events.at("player-runtime-changed") : 0));
  std::printf("[soak] start: %s\n[soak] end:   %s\n[soak] zones playing at the end: %d of %d; document %zu bytes, %s\n",
              testing::describe(early).c_str(), testing::describe(end).c_str(), zones_playing, kZones, text.size(),
              document.ok() ? "reads whole" : "INVALID");
  std::fflush(stdout);

  EXPECT_EQ(unanswered, 0u);
  for (const auto& [what, times] : failures) ADD_FAILURE() << times << "x " << what;
  // The least of the end's samples against the most of the early ones: a thread, descriptor or
  // child that passes by between files is not a leak, one that stays is.
  EXPECT_LE(end.low.threads, early.high.threads);
  EXPECT_LE(end.low.fds, early.high.fds);
  EXPECT_LE(end.low.children, early.high.children);
  EXPECT_LE(end.low.heap_used_kib, early.high.heap_used_kib + kHeapGrowthKib);
  EXPECT_LE(end.low.rss_kib, early.high.rss_kib + kRssGrowthKib);
  EXPECT_GT(announcements_fired, 0u);
}

}  // namespace
}  // namespace velmar
