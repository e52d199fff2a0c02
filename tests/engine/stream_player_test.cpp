// The stream player against real ALSA test devices, with a stand-in ffmpeg that records its
// arguments and emits known samples, and with the real ffmpeg on a live stream served on
// loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "audio/audio_fixture.h"
#include "common/process.h"
#include "engine/player_operations.h"
#include "engine/player_runtime.h"
#include "engine/schedule_watcher.h"
#include "engine/stream_player.h"
#include "engine/time_of_day.h"
#include "store/document_store.h"
#include "support/fake_app_handle.h"
#include "support/occurrences.h"
#include "support/sanitizer_slowdown.h"
#include "support/temp_home.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

bool process_exists(pid_t pid) {
  // A zombie keeps its /proc entry: gone means reaped.
  return std::filesystem::exists("/proc/" + std::to_string(pid));
}

// What the stand-in ffmpeg recorded: its pid and its arguments.
struct ShimRecord {
  pid_t pid = -1;
  std::vector<std::string> args;
};

std::optional<ShimRecord> read_record(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  ShimRecord record;
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  record.pid = static_cast<pid_t>(std::stol(line));
  while (std::getline(in, line)) record.args.push_back(line);
  return record;
}

// A free port on 127.0.0.1 at the moment of asking; another process may take it before it is
// used, so users check that the listener is theirs (listening_in).
uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The socket inode listening on 127.0.0.1:port, or none (asking would take the one-client
// server's turn).
std::optional<std::string> listening_inode(uint16_t port) {
  std::ifstream tcp("/proc/net/tcp");
  const std::string local = fmt::format("0100007F:{:04X}", port);
  std::string line;
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local_address, remote_address, state, queues, timer, retransmits, uid,
        timeout, inode;
    fields >> slot >> local_address >> remote_address >> state >> queues >> timer >>
        retransmits >> uid >> timeout >> inode;
    if (local_address == local && state == "0A") return inode;
  }
  return std::nullopt;
}

// Whether the process holds the socket that listens on the port.
bool listening_in(pid_t pid, uint16_t port) {
  const auto inode = listening_inode(port);
  if (!inode) return false;
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator(fmt::format("/proc/{}/fd", pid), error)) {
    if (std::filesystem::read_symlink(fd.path(), error).string() == "socket:[" + *inode + "]")
      return true;
  }
  return false;
}

// The first child of a process, or -1.
pid_t first_child_of(pid_t pid) {
  std::ifstream children(fmt::format("/proc/{}/task/{}/children", pid, pid));
  pid_t child = -1;
  return children >> child ? child : -1;
}

// This process's children, zombies included: pid, program name and command line.
struct Child {
  pid_t pid;
  std::string name;
  std::string cmdline;
};

std::vector<Child> children() {
  std::vector<Child> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = testing::read_file(entry.path() / "stat");
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parent != ::getpid()) continue;
    std::string cmdline = testing::read_file(entry.path() / "cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    found.push_back({std::stoi(pid), stat.substr(open + 1, close - open - 1), cmdline});
  }
  return found;
}

// The lines of the text that begin with none of the prefixes.
std::vector<std::string> lines_other_than(const std::string& text,
                                          const std::vector<std::string>& prefixes) {
  std::vector<std::string> others;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const bool known = std::any_of(prefixes.begin(), prefixes.end(),
                                   [&](const std::string& prefix) { return line.starts_with(prefix); });
    if (!known) others.push_back(line);
  }
  return others;
}

size_t children_named(const std::string& name) {
  size_t count = 0;
  for (const auto& child : children()) count += child.name == name;
  return count;
}

// The pid of this process's child whose command line holds the text, or -1.
pid_t child_with_argument(const std::string& argument) {
  for (const auto& child : children())
    if (child.cmdline.find(argument) != std::string::npos) return child.pid;
  return -1;
}

// The progress of the player's registered runtime; none without one.
std::optional<PlaybackProgress> registered_progress(const std::string& id) {
  std::lock_guard lock(PLAYER_RUNTIMES.mutex);
  const auto entry = PLAYER_RUNTIMES.runtimes.find(id);
  if (entry == PLAYER_RUNTIMES.runtimes.end()) return std::nullopt;
  std::lock_guard progress_lock(entry->second.progress->mutex);
  return entry->second.progress->value;
}

class StreamPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    use_shim(true);
    setenv("VELMAR_SHIM_RECORD", record_path().c_str(), 1);
    auto path = audio_outputs_path(app);
    ASSERT_TRUE(path.ok()) << path.error();
    config_path = *path;
  }

  void TearDown() override {
    // A case that failed half-way leaves nothing running into the next one.
    if (thread_.joinable()) {
      stop();
      join();
    }
    for (const char* id : {"p1", "p2", "p3", "p4"}) stop_player_runtime(id);
    setenv("PATH", saved_path_.c_str(), 1);
    for (const char* name : {"VELMAR_SHIM_RECORD", "VELMAR_SHIM_FRAMES", "VELMAR_SHIM_LEFT",
                             "VELMAR_SHIM_RIGHT", "VELMAR_SHIM_EXIT", "VELMAR_SHIM_EXIT_WHILE"})
      unsetenv(name);
    set_utc_clock({});
  }

  // The stand-in ends each try by VELMAR_SHIM_EXIT until let_tries_play().
  void end_tries_until_told(const std::string& exit_rule) {
    testing::write_file(exit_while_path(), "");
    setenv("VELMAR_SHIM_EXIT", exit_rule.c_str(), 1);
    setenv("VELMAR_SHIM_EXIT_WHILE", exit_while_path().c_str(), 1);
  }
  void let_tries_play() { std::filesystem::remove(exit_while_path()); }
  std::filesystem::path exit_while_path() const { return home.root() / "exit-while"; }

  // The pid of the stand-in's latest start, or -1.
  pid_t latest_shim() const {
    const auto record = read_record(record_path());
    return record ? record->pid : -1;
  }

  void use_shim(bool shim) {
    const std::string path = shim ? std::string(VELMAR_FFMPEG_SHIM_DIR) + ":" + saved_path_ : saved_path_;
    setenv("PATH", path.c_str(), 1);
  }

  std::filesystem::path record_path() const { return home.root() / "ffmpeg-args.txt"; }

  // The real ffmpeg on PATH, a real-time device "live", and a 3 s 1000 Hz MP3 to serve; returns
  // the MP3.
  std::filesystem::path prepare_real_ffmpeg_on_live_device() {
    use_shim(false);
    devices.add_test_device("live", "rate 48000 channels 2 format FLOAT_LE");
    devices.write();
    const auto mp3 = home.root() / "tone.mp3";
    testing::write_vbr_mp3(mp3, 1000, 44100, 3.0);
    return mp3;
  }

  // A stream player on the device, stored as the document's only player.
  PlayerOutput stream_player(const std::string& device, const std::string& link,
                             const std::string& channel_mode = "LR") {
    PlayerOutput player;
    player.id = "p1";
    player.player_name = "Zone";
    player.name = device;
    player.channel_mode = channel_mode;
    player.player_mode = 1;
    player.is_played_active = 1;
    player.shoutcast_link = link;
    store(player);
    return player;
  }

  // Stores the player as the document's only player.
  void store(const PlayerOutput& player) {
    AudioOutputsConfig config;
    config.players.push_back(player);
    EXPECT_TRUE(write_json(config_path, config).ok());
  }

  // Runs the stream branch on a thread of its own; finished() tells when it has returned.
  void start(const PlayerOutput& player, uint32_t volume = 100) {
    parts = new_parts(volume);
    finished_ = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([this, player, parts = parts, done = finished_] {
      run_shoutcast_player(app, config_path, "p1", player, parts);
      done->store(true);
    });
  }
  bool finished() const { return finished_ && finished_->load(); }
  void stop() {
    parts.stop_flag->store(true, std::memory_order_release);
    parts.stop_waiter->wake();
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

  uint8_t stored_is_playing() const {
    auto config = read_audio_outputs(config_path);
    return config.players.empty() ? 255 : config.players.front().is_playing;
  }
  PlaybackProgress progress_now() const {
    std::lock_guard lock(parts.progress->mutex);
    return parts.progress->value;
  }

  // The closing state of every ending: not playing, progress cleared, both events last, and
  // `events` events in all.
  void expect_closed(size_t events_in_all = 2) {
    EXPECT_EQ(stored_is_playing(), 0);
    const PlaybackProgress progress = progress_now();
    EXPECT_EQ(progress.title, "");
    EXPECT_FALSE(progress.running);
    EXPECT_FALSE(progress.started_at.has_value());
    expect_event_pairs(events_in_all / 2);
  }

  // The events are `pairs` times "players-config-updated", "player-runtime-changed" of p1.
  void expect_event_pairs(size_t pairs) {
    const auto events = app.events();
    ASSERT_EQ(events.size(), pairs * 2);
    for (size_t i = 0; i + 1 < events.size(); i += 2) {
      EXPECT_EQ(events[i].name, "players-config-updated");
      EXPECT_EQ(events[i + 1].name, "player-runtime-changed");
      EXPECT_EQ(events[i + 1].payload, "p1");
    }
  }

  // A try has ended and the player is marked as not playing: `pairs` pairs of events so far.
  bool try_ended(size_t pairs) { return app.events().size() == pairs * 2 && stored_is_playing() == 0; }

  testing::TempHome home;
  testing::AlsaTestDevices devices{home.root() / "home"};
  testing::FakeAppHandle app;
  std::filesystem::path config_path;
  static StreamParts new_parts(uint32_t volume) {
    return StreamParts{make_flag(), make_volume(volume), make_progress_slot(), make_child_slot(),
                       make_stop_waiter()};
  }
  StreamParts parts = new_parts(100);

 private:
  std::string saved_path_;
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> finished_;
};

TEST_F(StreamPlayerTest, ChildGetsExactlyTheArgumentsAndAStopEndsIt) {
  devices.add_test_device("zone44", "rate 44100");
  devices.write();
  const std::string link = " http://127.0.0.1:9/a b.mp3?x=1&y=$HOME;echo hi ";
  auto player = stream_player("zone44", link);
  player.shoutcast_name = "  ";
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  start(player);

  ASSERT_TRUE(wait_until([&] { return read_record(record_path()).has_value(); }, 5s));
  const ShimRecord record = *read_record(record_path());
  const std::vector<std::string> expected = {
      "-hide_banner", "-loglevel", "error", "-reconnect", "1", "-reconnect_streamed", "1",
      "-reconnect_delay_max", "5", "-i", link, "-vn", "-f", "f32le", "-ac", "2", "-ar", "44100",
      "pipe:1"};
  EXPECT_EQ(record.args, expected);
  ASSERT_TRUE(wait_until([&] { return progress_now().running; }, 5s));
  EXPECT_EQ(stored_is_playing(), 1);
  const PlaybackProgress playing = progress_now();
  EXPECT_EQ(playing.title, "Shoutcast yayını");
  EXPECT_EQ(playing.duration_ms, 0u);
  EXPECT_TRUE(playing.started_at.has_value());

  const auto stop_at = Clock::now();
  stop();
  ASSERT_TRUE(wait_until([&] { return !process_exists(record.pid); }, 2s));
  EXPECT_LT(Clock::now() - stop_at, 300ms * testing::kSanitizerSlowdown);
  ASSERT_TRUE(wait_until([&] { return finished(); }, 2s));
  join();
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("FFMPEG PATH: \"ffmpeg\"\n"), std::string::npos) << out;
  EXPECT_NE(err.find("SHOUTCAST PLAY ERROR: Shoutcast bitti veya bağlantı koptu.\n"),
            std::string::npos) << err;
  EXPECT_EQ(err.find("ffmpeg kapandı"), std::string::npos) << err;
  expect_closed();
}

TEST_F(StreamPlayerTest, AStreamModeRuntimeStopsThroughTheRegistry) {
  devices.add_capture_device("zone");
  devices.write();
  stream_player("zone", "http://127.0.0.1:9/live");
  start_player_runtime(app, config_path, "p1");
  ASSERT_TRUE(wait_until([&] { return read_record(record_path()).has_value(); }, 5s));
  const ShimRecord record = *read_record(record_path());
  ASSERT_TRUE(wait_until([&] { return stored_is_playing() == 1; }, 5s));
  const auto lodged = [] {
    std::lock_guard lock(PLAYER_RUNTIMES.mutex);
    const auto entry = PLAYER_RUNTIMES.runtimes.find("p1");
    if (entry == PLAYER_RUNTIMES.runtimes.end()) return false;
    std::lock_guard slot_lock(entry->second.child_slot->mutex);
    return entry->second.child_slot->value.has_value();
  };
  ASSERT_TRUE(wait_until(lodged, 5s));

  const auto stop_at = Clock::now();
  stop_player_runtime("p1");
  // The child sits in the runtime's slot: the stop itself has killed and reaped it.
  EXPECT_FALSE(process_exists(record.pid));
  ASSERT_TRUE(wait_until([&] { return !process_exists(record.pid); }, 2s));
  EXPECT_LT(Clock::now() - stop_at, 300ms * testing::kSanitizerSlowdown);
  ASSERT_TRUE(wait_until([&] { return live_playback_threads("p1") == 0; }, 2s));
  EXPECT_EQ(stored_is_playing(), 0);
  EXPECT_TRUE(app.wait_for("player-runtime-changed", 1, 1s));
}

TEST_F(StreamPlayerTest, ConstantSamplesArriveByChannelModeVolumeAndDeviceFormat) {
  devices.add_capture_device("zone");
  devices.add_test_device("s16", "format S16_LE channels 2");
  devices.add_test_device("mono", "format S16_LE channels 1");
  devices.add_test_device("u16", "format U16_LE channels 2");
  devices.write();
  enum class Kind { F32, S16, U16 };
  struct Case {
    std::string device;
    Kind kind;
    std::string mode;
    uint32_t volume;
    std::vector<double> frame;
  };
  const float l = 0.8f, r = -0.4f;
  const Case cases[] = {
      {"zone", Kind::F32, "L", 100, {l, 0}},
      {"zone", Kind::F32, "R", 100, {0, r}},
      {"zone", Kind::F32, "LR", 100, {l, r}},
      {"zone", Kind::F32, "LR", 0, {0, 0}},
      {"s16", Kind::S16, "LR", 50, {13106, -6553}},
      {"mono", Kind::S16, "LR", 100, {6553}},
      {"mono", Kind::S16, "R", 100, {-13106}},
      {"u16", Kind::U16, "L", 50, {45874, 32767}},
  };
  const size_t frames = 4800;
  setenv("VELMAR_SHIM_FRAMES", std::to_string(frames).c_str(), 1);
  setenv("VELMAR_SHIM_LEFT", "0.8", 1);
  setenv("VELMAR_SHIM_RIGHT", "-0.4", 1);

  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} mode {} volume {}", c.device, c.mode, c.volume));
    const size_t channels = c.frame.size();
    const double silent = c.kind == Kind::U16 ? 32767 : 0;
    std::filesystem::path capture;
    const auto captured = [&] {
      std::vector<double> values;
      if (c.kind == Kind::F32) {
        auto files = devices.captures(c.device);
        if (files.empty()) return values;
        capture = files.back();
        for (float v : testing::read_f32(capture)) values.push_back(v);
      } else if (c.kind == Kind::S16) {
        for (int16_t v : testing::read_s16(devices.capture_dir() / (c.device + ".raw"))) values.push_back(v);
      } else {
        for (uint16_t v : testing::read_u16(devices.capture_dir() / (c.device + ".raw"))) values.push_back(v);
      }
      return values;
    };
    const auto count_frames = [&](const std::vector<double>& values) {
      size_t matching = 0, silence = 0, other = 0;
      for (size_t f = 0; f + channels <= values.size(); f += channels) {
        bool is_frame = true, is_silent = true;
        for (size_t ch = 0; ch < channels; ++ch) {
          is_frame &= values[f + ch] == c.frame[ch];
          is_silent &= values[f + ch] == silent;
        }
        (is_frame ? matching : is_silent ? silence : other) += 1;
      }
      return std::array<size_t, 3>{matching, silence, other};
    };
    std::filesystem::remove(devices.capture_dir() / (c.device + ".raw"));
    for (auto& file : devices.captures(c.device)) std::filesystem::remove(file);

    auto player = stream_player(c.device, "http://127.0.0.1:9/live", c.mode);
    start(player, c.volume);
    // At volume 0 the stream's frames are silent ones: then this waits for enough silence.
    ASSERT_TRUE(wait_until([&] { return count_frames(captured())[0] >= frames; }, 10s));
    stop();
    ASSERT_TRUE(wait_until([&] { return finished(); }, 2s));
    join();
    const auto counts = count_frames(captured());
    if (c.volume == 0) {
      EXPECT_EQ(counts[2], 0u);
    } else {
      EXPECT_EQ(counts[0], frames);
      EXPECT_EQ(counts[2], 0u) << "frames that are neither the stream's nor silence";
    }
    app.clear_events();
  }
}

TEST(StreamRetryBackoffTest, WaitsFiveSecondsDoublingToAMinuteAndStartsOverAfterAMinuteOfPlay) {
  using std::chrono::milliseconds;
  struct Step {
    milliseconds played;
    milliseconds wait;
  };
  const Step steps[] = {
      {0ms, 5s},   {0ms, 10s},  {2s, 20s},   {0ms, 40s},  {0ms, 60s},  {0ms, 60s},
      {59999ms, 60s},  // just short of a minute of play: no fresh start
      {60s, 5s},       // a minute of play: the doubling starts over
      {0ms, 10s},  {3h, 5s},    {0ms, 10s},
  };
  StreamRetryBackoff backoff;
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(fmt::format("try {} played {} ms", i, steps[i].played.count()));
    EXPECT_EQ(backoff.after_try(steps[i].played), steps[i].wait);
  }
}

// A child that ends by itself ends the try with its lines, state write and events, and the
// runtime, not stopped, tries again after five seconds: that try plays, marks the player playing
// and tells the screens again, and logs nothing of its own.
TEST_F(StreamPlayerTest, AChildThatEndsByItselfIsTriedAgainAfterFiveSecondsAndPlays) {
  devices.add_capture_device("zone");
  devices.write();
  setenv("VELMAR_SHIM_FRAMES", "480", 1);
  setenv("VELMAR_SHIM_LEFT", "0.25", 1);
  end_tries_until_told("700 3");
  auto player = stream_player("zone", "http://127.0.0.1:9/live");
  player.shoutcast_name = "Radyo Bir";
  store(player);
  ::testing::internal::CaptureStderr();
  // Standard output is captured until the second try has started, and checked after that, since
  // the test's own failures would be captured with it.
  ::testing::internal::CaptureStdout();
  start(player);
  const bool first_ran =
      wait_until([&] { return progress_now().running && latest_shim() > 0; }, 5s);
  const PlaybackProgress first_progress = progress_now();
  const uint8_t first_playing = stored_is_playing();
  const pid_t first = latest_shim();
  const bool first_ended = first_ran && wait_until([&] { return try_ended(1); }, 5s);
  const auto ended_at = Clock::now();
  let_tries_play();
  const bool stopped_after_end = parts.stop_flag->load();
  const bool finished_after_end = finished();
  const PlaybackProgress progress_after_end = progress_now();
  const bool tried_again =
      first_ended && wait_until([&] { return latest_shim() != first; }, 15s);
  const auto tried_at = Clock::now();
  const std::string out = ::testing::internal::GetCapturedStdout();

  ASSERT_TRUE(first_ran);
  EXPECT_EQ(first_progress.title, "Radyo Bir");
  EXPECT_EQ(first_playing, 1);
  ASSERT_GT(first, 0);
  ASSERT_TRUE(first_ended);
  EXPECT_FALSE(stopped_after_end);
  EXPECT_FALSE(finished_after_end);
  EXPECT_FALSE(process_exists(first));
  EXPECT_EQ(progress_after_end.title, "");
  ASSERT_TRUE(tried_again);
  EXPECT_GE(tried_at - ended_at, 4s);
  EXPECT_EQ(testing::occurrences(out, "FFMPEG PATH: \"ffmpeg\"\n"), 1u) << out;
  // Its samples came: playing again, and the screens told so.
  ASSERT_TRUE(wait_until([&] { return app.events().size() == 4 && stored_is_playing() == 1; }, 5s));
  expect_event_pairs(2);
  EXPECT_TRUE(progress_now().running);
  EXPECT_EQ(progress_now().title, "Radyo Bir");
  const pid_t second = latest_shim();
  EXPECT_TRUE(process_exists(second));

  stop();
  ASSERT_TRUE(wait_until([&] { return finished(); }, 2s));
  join();
  EXPECT_FALSE(process_exists(second));
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string ended = "SHOUTCAST PLAY ERROR: Shoutcast bitti veya bağlantı koptu.\n";
  EXPECT_NE(err.find("ffmpeg kapandı: exit status: 3\n" + ended), std::string::npos) << err;
  EXPECT_EQ(testing::occurrences(err, ended), 2u) << err;
  EXPECT_EQ(testing::occurrences(err, "ffmpeg kapandı"), 1u) << err;
  EXPECT_EQ(lines_other_than(err, {"ffmpeg kapandı: ", "SHOUTCAST PLAY ERROR: "}),
            std::vector<std::string>{}) << err;
  EXPECT_TRUE(parts.stop_flag->load());
  expect_closed(6);
}

// Tries that never play leave the player marked as not playing and tell the screens only of
// their ends; the wait doubles from one try to the next.
TEST_F(StreamPlayerTest, ATryThatNeverPlaysIsTriedAgainAfterFiveThenTenSeconds) {
  devices.add_capture_device("zone");
  devices.write();
  setenv("VELMAR_SHIM_EXIT", "0 1", 1);
  ::testing::internal::CaptureStderr();
  start(stream_player("zone", "http://127.0.0.1:9/live"));

  std::vector<std::pair<pid_t, Clock::time_point>> tries;
  const auto next_try = [&](std::chrono::milliseconds timeout) {
    const pid_t previous = tries.empty() ? -1 : tries.back().first;
    if (!wait_until([&] { return latest_shim() > 0 && latest_shim() != previous; }, timeout))
      return false;
    tries.emplace_back(latest_shim(), Clock::now());
    return true;
  };
  ASSERT_TRUE(next_try(5s));
  ASSERT_TRUE(wait_until([&] { return try_ended(1); }, 5s));
  ASSERT_TRUE(next_try(15s));
  EXPECT_EQ(stored_is_playing(), 0);
  ASSERT_TRUE(wait_until([&] { return try_ended(2); }, 5s));
  ASSERT_TRUE(next_try(25s));
  ASSERT_TRUE(wait_until([&] { return try_ended(3); }, 5s));
  const auto first_wait = tries[1].second - tries[0].second;
  const auto second_wait = tries[2].second - tries[1].second;
  EXPECT_GE(first_wait, 4500ms);
  EXPECT_LT(first_wait, 9s);
  EXPECT_GE(second_wait, 9500ms);
  EXPECT_GT(second_wait, first_wait + 3s);

  stop();
  ASSERT_TRUE(wait_until([&] { return finished(); }, 2s));
  join();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::occurrences(err, "ffmpeg kapandı: exit status: 1\n"
                             "SHOUTCAST PLAY ERROR: Shoutcast bitti veya bağlantı koptu.\n"),
            3u) << err;
  EXPECT_EQ(lines_other_than(err, {"ffmpeg kapandı: ", "SHOUTCAST PLAY ERROR: "}),
            std::vector<std::string>{}) << err;
  // The stop came during the wait: nothing more to log or tell.
  expect_closed(6);
}

// An output that fails for good ends the try as a child's end does; the runtime waits to try
// again, and a stop during that wait ends it at once, with nothing more to write or tell.
TEST_F(StreamPlayerTest, AnOutputThatFailsEndsTheTryAndAStopDuringTheWaitEndsTheRuntime) {
  // Gone, as if unplugged, after a tenth of a second of sound.
  devices.add_test_device("gone", "rate 48000 channels 2 format FLOAT_LE fail_after_frames 4800");
  devices.write();
  setenv("VELMAR_SHIM_FRAMES", "48000", 1);
  setenv("VELMAR_SHIM_LEFT", "0.25", 1);
  auto player = stream_player("gone", "http://127.0.0.1:9/live");
  ::testing::internal::CaptureStderr();
  start(player);
  ASSERT_TRUE(wait_until([&] { return try_ended(1); }, 5s));
  const pid_t child = latest_shim();
  EXPECT_FALSE(process_exists(child));
  EXPECT_EQ(children_named("ffmpeg"), 0u);
  EXPECT_FALSE(finished());
  EXPECT_FALSE(parts.stop_flag->load());

  stop();
  ASSERT_TRUE(wait_until([&] { return finished(); }, 2s));
  join();
  const std::string err = ::testing::internal::GetCapturedStderr();
  const auto output_error = err.find("Shoutcast çıkış akışı hatası: ");
  const std::string ended = "SHOUTCAST PLAY ERROR: Shoutcast bitti veya bağlantı koptu.\n";
  ASSERT_NE(output_error, std::string::npos) << err;
  ASSERT_NE(err.find(ended), std::string::npos) << err;
  EXPECT_LT(output_error, err.find(ended));
  EXPECT_EQ(testing::occurrences(err, ended), 1u) << err;
  EXPECT_EQ(err.find("ffmpeg kapandı"), std::string::npos) << err;
  EXPECT_EQ(latest_shim(), child);
  EXPECT_TRUE(parts.stop_flag->load());
  expect_closed();
}

// The output unplugged mid-stream ends the try and its child; once the output is back, the zone
// plays again by itself, without any command.
TEST_F(StreamPlayerTest, AnOutputUnpluggedMidStreamPlaysAgainByItselfOnceItIsBack) {
  const auto unplugged = home.root() / "gone.unplugged";
  devices.add_test_device("gone", "rate 48000 channels 2 format FLOAT_LE unplugged \"" +
                                      unplugged.string() + "\"");
  devices.write();
  setenv("VELMAR_SHIM_FRAMES", "48000", 1);
  setenv("VELMAR_SHIM_LEFT", "0.25", 1);
  PlayerOutput player = stream_player("gone", "http://127.0.0.1:9/live");
  player.volume_level = 100;
  store(player);
  const auto capture = devices.capture_dir() / "gone.raw";
  const auto stream_frames = [&] {
    size_t frames = 0;
    const auto samples = testing::read_f32(capture);
    for (size_t i = 0; i + 1 < samples.size(); i += 2) frames += samples[i] == 0.25f;
    return frames;
  };
  const auto running = [] { return registered_progress("p1").value_or(PlaybackProgress{}).running; };
  const std::string ended = "SHOUTCAST PLAY ERROR: Shoutcast bitti veya bağlantı koptu.\n";

  ::testing::internal::CaptureStderr();
  start_player_runtime(app, config_path, "p1");
  ASSERT_TRUE(wait_until([&] { return stream_frames() >= 4800 && stored_is_playing() == 1; }, 5s));
  const pid_t first = latest_shim();
  app.clear_events();

  testing::write_file(unplugged, "");
  ASSERT_TRUE(wait_until([&] { return try_ended(1); }, 2s));
  // The child went with the stream, killed and reaped (a zombie keeps its /proc entry).
  EXPECT_FALSE(process_exists(first));
  EXPECT_EQ(children_named("ffmpeg"), 0u);
  EXPECT_FALSE(running());
  // The runtime waits to try again.
  EXPECT_EQ(live_playback_threads("p1"), 1);

  std::filesystem::remove(unplugged);
  const size_t frames_before = stream_frames();
  ASSERT_TRUE(wait_until([&] { return latest_shim() != first; }, 15s));
  ASSERT_TRUE(wait_until([&] { return stream_frames() >= frames_before + 4800; }, 5s));
  EXPECT_TRUE(wait_until([&] { return stored_is_playing() == 1 && running(); }, 2s));
  EXPECT_TRUE(wait_until([&] { return app.events().size() == 4; }, 2s));
  expect_event_pairs(2);
  const pid_t second = latest_shim();
  EXPECT_TRUE(process_exists(second));

  stop_player_runtime("p1");
  ASSERT_TRUE(wait_until([&] { return live_playback_threads("p1") == 0; }, 2s));
  EXPECT_FALSE(process_exists(second));
  EXPECT_EQ(children_named("ffmpeg"), 0u);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const auto output_error = err.find("Shoutcast çıkış akışı hatası: ");
  ASSERT_NE(output_error, std::string::npos) << err;
  EXPECT_LT(output_error, err.find(ended));
  // The unplugging's end and the stop's.
  EXPECT_EQ(testing::occurrences(err, ended), 2u) << err;
  EXPECT_EQ(err.find("ffmpeg kapandı"), std::string::npos) << err;
}

// Whatever removes the runtime during the wait ends it at once and for good: no later try, no
// ffmpeg left, and the state that the operation wrote stays.
TEST_F(StreamPlayerTest, AStopPauseShutdownCloseOrNewStartDuringTheWaitIsFinal) {
  devices.add_capture_device("zone");
  devices.write();
  enum class End { Stop, Pause, Shutdown, ScheduleClose, NewStart };
  struct Case {
    const char* name;
    End end;
    uint8_t active_after;
  };
  const Case cases[] = {
      {"stop", End::Stop, 1},
      {"pause", End::Pause, 1},
      {"shutdown", End::Shutdown, 0},
      {"schedule close", End::ScheduleClose, 0},
      {"new start", End::NewStart, 1},
  };
  // Local day 20003 is a Monday.
  const auto monday_at_22 = std::chrono::system_clock::time_point(
      std::chrono::seconds(int64_t{20003} * 86400 + 22 * 3600 - LOCAL_UTC_OFFSET_SECS));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(record_path());
    app.clear_events();
    end_tries_until_told("200 3");
    PlayerOutput player = stream_player("zone", "http://127.0.0.1:9/live");
    player.app_region_and_player_id = 101;
    player.monday_open = "08:00";
    player.monday_close = "22:00";
    store(player);
    ::testing::internal::CaptureStderr();
    start_player_runtime(app, config_path, "p1");
    ASSERT_TRUE(wait_until([&] { return try_ended(1); }, 5s));
    const pid_t first = latest_shim();
    EXPECT_FALSE(process_exists(first));
    // Waiting for the next try.
    EXPECT_EQ(live_playback_threads("p1"), 1);

    switch (c.end) {
      case End::Stop: ASSERT_TRUE(stop_player_by_region_id_internal(app, 101).ok()); break;
      case End::Pause: ASSERT_TRUE(pause_player_by_region_id_internal(app, 101).ok()); break;
      case End::Shutdown: ASSERT_TRUE(shutdown_player_by_region_id_internal(app, 101).ok()); break;
      case End::ScheduleClose: {
        set_utc_clock([monday_at_22] { return monday_at_22; });
        RecentScheduleKeys keys;
        CachedDocument document;
        schedule_watcher_scan(app, config_path, keys, document);
        set_utc_clock({});
        break;
      }
      case End::NewStart:
        let_tries_play();
        start_player_runtime(app, config_path, "p1");
        break;
    }
    // Well within the five seconds that the wait would have lasted.
    ASSERT_TRUE(wait_until(
        [&] { return live_playback_threads("p1") == (c.end == End::NewStart ? 1 : 0); }, 2s));
    if (c.end == End::NewStart) {
      // Only the new runtime plays.
      ASSERT_TRUE(wait_until([&] { return latest_shim() != first && stored_is_playing() == 1; }, 5s));
      EXPECT_EQ(children_named("ffmpeg"), 1u);
      stop_player_runtime("p1");
      ASSERT_TRUE(wait_until([&] { return live_playback_threads("p1") == 0; }, 2s));
    } else {
      EXPECT_EQ(latest_shim(), first);
      EXPECT_FALSE(registered_progress("p1").has_value());
    }
    EXPECT_EQ(children_named("ffmpeg"), 0u);
    EXPECT_EQ(stored_is_playing(), 0);
    EXPECT_EQ(read_audio_outputs(config_path).players.front().is_played_active, c.active_after);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The first try's end, and the new runtime's stop.
    EXPECT_EQ(testing::occurrences(err, "SHOUTCAST PLAY ERROR: "), c.end == End::NewStart ? 2u : 1u) << err;
  }
}

// Before each try the stored record is read again: a player that is gone, no longer active or
// no longer in stream mode ends its runtime without another try; an edited link and name are
// used.
TEST_F(StreamPlayerTest, TheStoredRecordIsReadAgainBeforeEachTry) {
  const std::vector<std::string> ids = {"p1", "p2", "p3", "p4"};
  AudioOutputsConfig config;
  for (const auto& id : ids) {
    devices.add_capture_device("zone-" + id);
    PlayerOutput player;
    player.id = id;
    player.player_name = id;
    player.name = "zone-" + id;
    player.channel_mode = "LR";
    player.player_mode = 1;
    player.is_played_active = 1;
    player.shoutcast_name = "Eski";
    player.shoutcast_link = "http://127.0.0.1:9/" + id;
    config.players.push_back(player);
  }
  devices.write();
  ASSERT_TRUE(write_json(config_path, config).ok());
  setenv("VELMAR_SHIM_FRAMES", "480", 1);
  end_tries_until_told("200 3");
  const auto stored = [&](const std::string& id) {
    for (const auto& player : read_audio_outputs(config_path).players)
      if (player.id == id) return std::optional<PlayerOutput>(player);
    return std::optional<PlayerOutput>();
  };

  ::testing::internal::CaptureStderr();
  for (const auto& id : ids) start_player_runtime(app, config_path, id);
  ASSERT_TRUE(wait_until(
      [&] {
        return app.events().size() == 2 * ids.size() &&
               std::all_of(ids.begin(), ids.end(), [&](const std::string& id) {
                 return stored(id)->is_playing == 0;
               });
      },
      5s));
  for (const auto& id : ids) EXPECT_EQ(live_playback_threads(id), 1) << id;

  let_tries_play();
  ASSERT_TRUE(modify_audio_outputs(config_path, [](AudioOutputsConfig& changed) {
                changed.players.erase(changed.players.begin());
                changed.players[0].is_played_active = 0;
                changed.players[1].player_mode = 0;
                changed.players[2].shoutcast_link = "http://127.0.0.1:9/edited";
                changed.players[2].shoutcast_name = "Yeni Ad";
                return true;
              }).status().ok());

  ASSERT_TRUE(wait_until([&] { return child_with_argument("http://127.0.0.1:9/edited") > 0; }, 15s));
  EXPECT_TRUE(wait_until(
      [&] { return registered_progress("p4").value_or(PlaybackProgress{}).title == "Yeni Ad"; }, 2s));
  EXPECT_TRUE(wait_until([&] { return stored("p4")->is_playing == 1; }, 2s));
  for (const std::string id : {"p1", "p2", "p3"}) {
    EXPECT_TRUE(wait_until([&] { return live_playback_threads(id) == 0; }, 2s)) << id;
    EXPECT_LT(child_with_argument("http://127.0.0.1:9/" + id), 0) << id;
  }
  EXPECT_EQ(stored("p2")->is_playing, 0);
  EXPECT_EQ(stored("p3")->is_playing, 0);

  for (const auto& id : ids) stop_player_runtime(id);
  ASSERT_TRUE(wait_until([&] { return live_playback_threads("p4") == 0; }, 2s));
  EXPECT_EQ(children_named("ffmpeg"), 0u);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Each first try's end, and the stop of the one that went on: none of the others tried again.
  EXPECT_EQ(testing::occurrences(err, "SHOUTCAST PLAY ERROR: "), ids.size() + 1) << err;
}

// A try that fails before it plays ends with its text. A blank link has nothing to try again and
// ends the runtime by itself; every other failure waits for the next try, until a stop.
TEST_F(StreamPlayerTest, FailuresBeforePlayingEndTheTryWithTheirText) {
  devices.add_capture_device("zone");
  devices.add_test_device("wide", "format S32_LE");
  devices.write();
  struct Case {
    std::string name;
    std::string device;
    std::string link;
    bool shim_on_path;
    std::string text;
    bool tried_again;
  };
  const Case cases[] = {
      {"blank link", "zone", " \t ", true, "Shoutcast link boş.", false},
      {"no device", "nowhere", "http://127.0.0.1:9/live", true, "Ses kartı bulunamadı: nowhere",
       true},
      {"no ffmpeg", "zone", "http://127.0.0.1:9/live", false,
       std::string("ffmpeg başlatılamadı: ") + std::strerror(ENOENT), true},
      {"unsupported format", "wide", "http://127.0.0.1:9/live", true,
       "Desteklenmeyen örnek biçimi: S32_LE", true},
  };
  const std::string empty_dir = (home.root() / "empty").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(record_path());
    if (c.shim_on_path) {
      use_shim(true);
    } else {
      setenv("PATH", empty_dir.c_str(), 1);
    }
    auto player = stream_player(c.device, c.link);
    ::testing::internal::CaptureStderr();
    start(player);
    ASSERT_TRUE(wait_until([&] { return try_ended(1); }, 5s));
    if (c.tried_again) {
      EXPECT_FALSE(finished());
      EXPECT_FALSE(parts.stop_flag->load());
      stop();
    }
    ASSERT_TRUE(wait_until([&] { return finished(); }, 2s));
    join();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "SHOUTCAST PLAY ERROR: " + c.text + "\n");
    // The unsupported format is found after the child has started: it must be gone too.
    EXPECT_EQ(children_named("ffmpeg"), 0u);
    EXPECT_TRUE(parts.stop_flag->load());
    expect_closed();
    app.clear_events();
  }
}

// The longest stretch of interleaved frames without a millisecond of silence in it.
std::vector<float> longest_run_without_gaps(const std::vector<float>& samples, size_t channels) {
  const size_t frames = samples.size() / channels;
  const size_t gap_frames = 48;
  const auto silent = [&](size_t frame) {
    for (size_t c = 0; c < channels; ++c) {
      if (std::abs(samples[frame * channels + c]) >= 1e-4f) return false;
    }
    return true;
  };
  size_t best_start = 0, best_end = 0, run_start = 0, quiet = 0;
  const auto keep = [&](size_t run_end) {
    if (run_end > run_start && run_end - run_start > best_end - best_start) {
      best_start = run_start;
      best_end = run_end;
    }
  };
  for (size_t frame = 0; frame < frames; ++frame) {
    if (!silent(frame)) {
      if (quiet >= gap_frames) run_start = frame;
      quiet = 0;
    } else if (++quiet == gap_frames) {
      keep(frame + 1 - gap_frames);
    }
  }
  if (quiet < gap_frames) keep(frames);
  return {samples.begin() + static_cast<std::ptrdiff_t>(best_start * channels),
          samples.begin() + static_cast<std::ptrdiff_t>(best_end * channels)};
}

// An ffmpeg serving the file in a loop at its own pace on http://127.0.0.1:PORT/live, for one
// client. A port taken by someone else between asking and listening is left for another, unless
// the port is given (a source that comes back where it was).
struct LiveSource {
  std::optional<Subprocess> wrapper;  // timeout, so that a dying test leaves no server behind
  pid_t server = -1;                  // the ffmpeg under it
  uint16_t port = 0;
  std::string url;
};

LiveSource start_live_source(const std::filesystem::path& mp3, uint16_t wanted_port = 0) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    LiveSource source;
    const uint16_t port = wanted_port != 0 ? wanted_port : free_port();
    const std::string url = fmt::format("http://127.0.0.1:{}/live", port);
    auto spawned = spawn_with_stdout_pipe(
        {"timeout", "120", "ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1",
         "-i", mp3.string(), "-c", "copy", "-f", "mp3", "-content_type", "audio/mpeg", "-listen",
         "1", url},
        ChildStdio::Null, ChildStdio::Null);
    if (!spawned.ok()) return {};
    source.wrapper.emplace(std::move(*spawned));
    bool ours = false;
    wait_until(
        [&] {
          source.server = first_child_of(source.wrapper->pid());
          ours = source.server > 0 && listening_in(source.server, port);
          // A server that could not bind ends at once.
          if (ours) return true;
          auto exited = source.wrapper->try_wait();
          return !exited.ok() || exited.value().has_value();
        },
        10s);
    if (!ours) {
      if (source.server > 0) ::kill(source.server, SIGKILL);
      source.wrapper->kill();
      source.wrapper->wait();
      continue;
    }
    source.port = port;
    source.url = url;
    return source;
  }
  return {};
}

// Frames of the capture where the 1000 Hz test tone (peaks at 0.125) is heard.
size_t loud_frames(const std::filesystem::path& capture) {
  size_t loud = 0;
  for (float sample : testing::read_f32(capture)) loud += std::abs(sample) > 0.02f;
  return loud / 2;
}

TEST_F(StreamPlayerTest, RealFfmpegPlaysALiveStreamUntilStopped) {
  const auto mp3 = prepare_real_ffmpeg_on_live_device();
  LiveSource source = start_live_source(mp3);
  ASSERT_GT(source.port, 0) << "no live source started";
  const std::string url = source.url;

  start(stream_player("live", url));
  const auto capture = devices.capture_dir() / "live.raw";
  std::vector<float> sound;
  const auto enough_sound = [&] {
    sound = testing::read_f32(capture);
    size_t first = 0;
    while (first < sound.size() && std::abs(sound[first]) < 0.01f) ++first;
    sound.erase(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(first - first % 2));
    return sound.size() >= 48000 * 2 / 2;
  };
  ASSERT_TRUE(wait_until(enough_sound, 15s));
  EXPECT_EQ(stored_is_playing(), 1);
  // A loaded machine can starve the stream for a moment, and the output fills the gap with
  // silence; the pitch is measured on the longest stretch without such a gap.
  const auto tone = longest_run_without_gaps(sound, 2);
  ASSERT_GE(tone.size(), 48000u * 2 / 5);
  EXPECT_NEAR(testing::tone_frequency(tone, 2, 0, 48000), 1000, 5);
  EXPECT_NEAR(testing::tone_frequency(tone, 2, 1, 48000), 1000, 5);

  const pid_t child = child_with_argument("pipe:1");
  ASSERT_GT(child, 0);
  const auto stop_at = Clock::now();
  stop();
  ASSERT_TRUE(wait_until([&] { return !process_exists(child); }, 2s));
  EXPECT_LT(Clock::now() - stop_at, 300ms * testing::kSanitizerSlowdown);
  ASSERT_TRUE(wait_until([&] { return finished(); }, 2s));
  join();
  expect_closed();
}

}  // namespace
}  // namespace velmar

namespace velmar {
namespace {

// The station goes away for twenty seconds and comes back: the zone sounds again without any
// command. Gone once more, a stop during the wait that follows is final: no ffmpeg is left, the
// player is not playing, and no later try comes.
TEST_F(StreamPlayerTest, RealFfmpegPlaysAgainByItselfWhenTheLiveSourceComesBack) {
  const auto mp3 = prepare_real_ffmpeg_on_live_device();
  LiveSource source = start_live_source(mp3);
  ASSERT_GT(source.port, 0) << "no live source started";
  PlayerOutput player = stream_player("live", source.url);
  player.shoutcast_name = "Canlı";
  player.app_region_and_player_id = 101;
  store(player);
  const auto capture = devices.capture_dir() / "live.raw";
  const auto runtime_progress = [] { return registered_progress("p1").value_or(PlaybackProgress{}); };
  const auto end_source = [](LiveSource& live) {
    if (!live.wrapper) return;
    ::kill(live.server, SIGTERM);
    live.wrapper->wait();
    live.wrapper.reset();
  };
  std::optional<LiveSource> back;
  const auto clean_up = [&] {
    stop_player_runtime("p1");
    wait_until([&] { return live_playback_threads("p1") == 0; }, 2s);
    end_source(source);
    if (back) end_source(*back);
    ::testing::internal::GetCapturedStderr();
  };

  ::testing::internal::CaptureStderr();
  start_player_runtime(app, config_path, "p1");
  const pid_t first = wait_until([&] { return loud_frames(capture) >= 12000; }, 15s)
                          ? child_with_argument("pipe:1")
                          : -1;
  if (first <= 0) {
    clean_up();
    FAIL() << "the stream did not start";
  }
  EXPECT_EQ(stored_is_playing(), 1);

  end_source(source);
  const auto gone_at = Clock::now();
  // ffmpeg takes the source's end for the stream's end, and the try ends.
  ASSERT_TRUE(wait_until([&] { return !process_exists(first) && stored_is_playing() == 0; }, 15s));
  EXPECT_EQ(live_playback_threads("p1"), 1);
  EXPECT_FALSE(runtime_progress().running);

  std::this_thread::sleep_until(gone_at + 20s);
  const size_t loud_before = loud_frames(capture);
  back = start_live_source(mp3, source.port);
  if (back->port == 0) {
    clean_up();
    FAIL() << "the live source did not come back on its port";
  }
  // Tries at about 5, 15 and 35 s after the end: the third finds the station.
  const bool again = wait_until([&] { return loud_frames(capture) >= loud_before + 12000; }, 40s);
  if (!again) clean_up();
  ASSERT_TRUE(again) << "the zone did not sound again";
  EXPECT_TRUE(wait_until([&] { return stored_is_playing() == 1; }, 2s));
  EXPECT_TRUE(runtime_progress().running);
  EXPECT_EQ(runtime_progress().title, "Canlı");
  const pid_t second = child_with_argument("pipe:1");
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);

  end_source(*back);
  ASSERT_TRUE(wait_until([&] { return !process_exists(second) && stored_is_playing() == 0; }, 15s));
  ASSERT_TRUE(stop_player_by_region_id_internal(app, 101).ok());
  ASSERT_TRUE(wait_until([&] { return live_playback_threads("p1") == 0; }, 2s));
  EXPECT_EQ(children_named("ffmpeg"), 0u);
  EXPECT_EQ(stored_is_playing(), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string ended = "SHOUTCAST PLAY ERROR: Shoutcast bitti veya bağlantı koptu.\n";
  EXPECT_EQ(testing::occurrences(err, "ffmpeg kapandı: exit status: 0\n" + ended), 2u) << err;
  // Every end told the screens, and so did the try that played again and the stop.
  const size_t ends = testing::occurrences(err, "SHOUTCAST PLAY ERROR: ");
  EXPECT_GE(ends, 3u) << err;
  expect_event_pairs(ends + 2);
}

}  // namespace
}  // namespace velmar

namespace velmar {
namespace {

// A real ffmpeg that dies ends the try by itself, and the runtime waits to try again; one that
// hangs (stopped, or waiting on a source that stopped answering) sends nothing and leaves the
// output silent, and a stop still kills and reaps it at once.
TEST_F(StreamPlayerTest, RealFfmpegThatDiesEndsTheTryAndOneThatHangsStillStopsAtOnce) {
  const auto mp3 = prepare_real_ffmpeg_on_live_device();
  enum class Fault { KillChild, StopChild, StopSource };
  struct Case {
    const char* name;
    Fault fault;
    std::string ending_line;  // for a child that dies; empty when it hangs
  };
  const Case cases[] = {
      {"child killed", Fault::KillChild, "ffmpeg kapandı: signal: 9\n"},
      {"child stopped", Fault::StopChild, ""},
      {"source stopped", Fault::StopSource, ""},
  };
  const auto capture = devices.capture_dir() / "live.raw";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(capture);
    app.clear_events();
    LiveSource source = start_live_source(mp3);
    ASSERT_GT(source.port, 0) << "no live source started";
    const auto end_source = [&] {
      ::kill(source.server, SIGKILL);
      source.wrapper->wait();
    };

    ::testing::internal::CaptureStderr();
    start(stream_player("live", source.url));
    const bool sounding = wait_until([&] { return loud_frames(capture) >= 12000; }, 15s);
    const pid_t child = child_with_argument("pipe:1");
    if (!sounding || child <= 0) {
      stop();
      join();
      end_source();
      ::testing::internal::GetCapturedStderr();
      FAIL() << "the stream did not start";
    }

    const pid_t target = c.fault == Fault::StopSource ? source.server : child;
    ASSERT_EQ(::kill(target, c.fault == Fault::KillChild ? SIGKILL : SIGSTOP), 0);

    if (c.ending_line.empty()) {
      // Nothing more arrives: the output goes on in silence, and the player waits.
      const auto silent_tail = [&] {
        const auto samples = testing::read_f32(capture);
        const size_t tail = 48000 / 2 * 2;
        if (samples.size() < tail) return false;
        return std::all_of(samples.end() - tail, samples.end(), [](float v) { return v == 0.0f; });
      };
      EXPECT_TRUE(wait_until(silent_tail, 10s));
      EXPECT_FALSE(finished());
      EXPECT_EQ(stored_is_playing(), 1);
      EXPECT_TRUE(process_exists(child));
      const auto stop_at = Clock::now();
      stop();
      ASSERT_TRUE(wait_until([&] { return !process_exists(child); }, 2s));
      EXPECT_LT(Clock::now() - stop_at, 300ms * testing::kSanitizerSlowdown);
    } else {
      ASSERT_TRUE(wait_until([&] { return try_ended(1); }, 5s));
      EXPECT_FALSE(finished());
      EXPECT_FALSE(process_exists(child));
      stop();
    }
    ASSERT_TRUE(wait_until([&] { return finished(); }, 5s));
    join();
    end_source();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string ended = "SHOUTCAST PLAY ERROR: Shoutcast bitti veya bağlantı koptu.\n";
    if (c.ending_line.empty()) {
      EXPECT_NE(err.find(ended), std::string::npos) << err;
      EXPECT_EQ(err.find("ffmpeg kapandı"), std::string::npos) << err;
    } else {
      EXPECT_NE(err.find(c.ending_line + ended), std::string::npos) << err;
    }
    EXPECT_FALSE(process_exists(child));
    EXPECT_EQ(children_named("ffmpeg"), 0u);
    expect_closed();
  }
}

}  // namespace
}  // namespace velmar
