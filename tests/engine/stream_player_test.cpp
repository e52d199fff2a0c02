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
#include "engine/stream_player.h"
#include "store/document_store.h"
#include "support/fake_app_handle.h"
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
    setenv("PATH", saved_path_.c_str(), 1);
    for (const char* name : {"VELMAR_SHIM_RECORD", "VELMAR_SHIM_FRAMES", "VELMAR_SHIM_LEFT",
                             "VELMAR_SHIM_RIGHT", "VELMAR_SHIM_EXIT"})
      unsetenv(name);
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
    AudioOutputsConfig config;
    config.players.push_back(player);
    EXPECT_TRUE(write_json(config_path, config).ok());
    return player;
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

  // The closing state of every ending: not playing, progress cleared, both events.
  void expect_closed() {
    EXPECT_EQ(stored_is_playing(), 0);
    const PlaybackProgress progress = progress_now();
    EXPECT_EQ(progress.title, "");
    EXPECT_FALSE(progress.running);
    EXPECT_FALSE(progress.started_at.has_value());
    const auto events = app.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "players-config-updated");
    EXPECT_EQ(events[1].name, "player-runtime-changed");
    EXPECT_EQ(events[1].payload, "p1");
  }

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

TEST_F(StreamPlayerTest, AChildThatEndsByItselfEndsThePlayer) {
  devices.add_capture_device("zone");
  devices.write();
  setenv("VELMAR_SHIM_FRAMES", "480", 1);
  setenv("VELMAR_SHIM_LEFT", "0.25", 1);
  setenv("VELMAR_SHIM_EXIT", "700 3", 1);
  auto player = stream_player("zone", "http://127.0.0.1:9/live");
  player.shoutcast_name = "Radyo Bir";
  ::testing::internal::CaptureStderr();
  start(player);
  ASSERT_TRUE(wait_until([&] { return progress_now().running; }, 5s));
  EXPECT_EQ(progress_now().title, "Radyo Bir");
  EXPECT_EQ(stored_is_playing(), 1);
  ASSERT_TRUE(wait_until([&] { return finished(); }, 5s));
  join();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ffmpeg kapandı: exit status: 3\n"
                     "SHOUTCAST PLAY ERROR: Shoutcast bitti veya bağlantı koptu.\n"),
            std::string::npos) << err;
  EXPECT_TRUE(parts.stop_flag->load());
  const auto record = read_record(record_path());
  ASSERT_TRUE(record.has_value());
  EXPECT_FALSE(process_exists(record->pid));
  expect_closed();
}

TEST_F(StreamPlayerTest, AnOutputThatFailsForGoodEndsThePlayer) {
  // Gone, as if unplugged, after a tenth of a second of sound.
  devices.add_test_device("gone", "rate 48000 channels 2 format FLOAT_LE fail_after_frames 4800");
  devices.write();
  setenv("VELMAR_SHIM_FRAMES", "48000", 1);
  setenv("VELMAR_SHIM_LEFT", "0.25", 1);
  auto player = stream_player("gone", "http://127.0.0.1:9/live");
  ::testing::internal::CaptureStderr();
  start(player);
  ASSERT_TRUE(wait_until([&] { return finished(); }, 5s));
  join();
  const std::string err = ::testing::internal::GetCapturedStderr();
  const auto output_error = err.find("Shoutcast çıkış akışı hatası: ");
  const auto ended = err.find("SHOUTCAST PLAY ERROR: Shoutcast bitti veya bağlantı koptu.\n");
  ASSERT_NE(output_error, std::string::npos) << err;
  ASSERT_NE(ended, std::string::npos) << err;
  EXPECT_LT(output_error, ended);
  EXPECT_EQ(err.find("ffmpeg kapandı"), std::string::npos) << err;
  EXPECT_TRUE(parts.stop_flag->load());
  const auto record = read_record(record_path());
  ASSERT_TRUE(record.has_value());
  EXPECT_FALSE(process_exists(record->pid));
  expect_closed();
}

// The output unplugged mid-stream ends the stream for good: nothing plays it again by itself,
// not even once the output is back; a new start of the runtime does.
TEST_F(StreamPlayerTest, AnOutputUnpluggedMidStreamEndsTheStreamUntilTheRuntimeIsStartedAgain) {
  const auto unplugged = home.root() / "gone.unplugged";
  devices.add_test_device("gone", "rate 48000 channels 2 format FLOAT_LE unplugged \"" +
                                      unplugged.string() + "\"");
  devices.write();
  setenv("VELMAR_SHIM_FRAMES", "48000", 1);
  setenv("VELMAR_SHIM_LEFT", "0.25", 1);
  PlayerOutput player = stream_player("gone", "http://127.0.0.1:9/live");
  player.app_region_and_player_id = 101;
  player.volume_level = 100;
  {
    AudioOutputsConfig config;
    config.players.push_back(player);
    ASSERT_TRUE(write_json(config_path, config).ok());
  }
  const auto capture = devices.capture_dir() / "gone.raw";
  const auto stream_frames = [&] {
    size_t frames = 0;
    const auto samples = testing::read_f32(capture);
    for (size_t i = 0; i + 1 < samples.size(); i += 2) frames += samples[i] == 0.25f;
    return frames;
  };
  const auto running = [] {
    std::lock_guard lock(PLAYER_RUNTIMES.mutex);
    const auto entry = PLAYER_RUNTIMES.runtimes.find("p1");
    if (entry == PLAYER_RUNTIMES.runtimes.end()) return false;
    std::lock_guard progress_lock(entry->second.progress->mutex);
    return entry->second.progress->value.running;
  };
  const std::string ended = "SHOUTCAST PLAY ERROR: Shoutcast bitti veya bağlantı koptu.\n";

  ::testing::internal::CaptureStderr();
  start_player_runtime(app, config_path, "p1");
  ASSERT_TRUE(wait_until([&] { return stream_frames() >= 4800 && stored_is_playing() == 1; }, 5s));
  const ShimRecord first = *read_record(record_path());
  app.clear_events();

  testing::write_file(unplugged, "");
  ASSERT_TRUE(wait_until([&] { return live_playback_threads("p1") == 0; }, 2s));
  // The child went with the stream, killed and reaped (a zombie keeps its /proc entry).
  EXPECT_FALSE(process_exists(first.pid));
  EXPECT_EQ(children_named("ffmpeg"), 0u);
  EXPECT_EQ(stored_is_playing(), 0);
  EXPECT_FALSE(running());
  {
    const auto events = app.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "players-config-updated");
    EXPECT_EQ(events[1].name, "player-runtime-changed");
    EXPECT_EQ(events[1].payload, "p1");
  }

  // Plugged in again: for a second and a half still no new child, nothing marked playing.
  std::filesystem::remove(unplugged);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(read_record(record_path()).value().pid, first.pid);
  EXPECT_EQ(children_named("ffmpeg"), 0u);
  EXPECT_EQ(stored_is_playing(), 0);
  EXPECT_EQ(app.events().size(), 2u);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const auto output_error = err.find("Shoutcast çıkış akışı hatası: ");
  const auto first_end = err.find(ended);
  ASSERT_NE(output_error, std::string::npos) << err;
  ASSERT_NE(first_end, std::string::npos) << err;
  EXPECT_LT(output_error, first_end);
  EXPECT_EQ(err.find(ended, first_end + 1), std::string::npos) << err;
  EXPECT_EQ(err.find("ffmpeg kapandı"), std::string::npos) << err;

  const size_t frames_before = stream_frames();
  ASSERT_TRUE(restart_player_by_region_id_internal(app, 101).ok());
  ASSERT_TRUE(wait_until(
      [&] {
        const auto now = read_record(record_path());
        return now && now->pid != first.pid;
      },
      5s));
  ASSERT_TRUE(wait_until([&] { return stream_frames() >= frames_before + 4800; }, 5s));
  EXPECT_TRUE(wait_until([&] { return stored_is_playing() == 1 && running(); }, 2s));
  const pid_t second = read_record(record_path()).value().pid;
  EXPECT_TRUE(process_exists(second));

  stop_player_runtime("p1");
  ASSERT_TRUE(wait_until([&] { return live_playback_threads("p1") == 0; }, 2s));
  EXPECT_FALSE(process_exists(second));
  EXPECT_EQ(children_named("ffmpeg"), 0u);
}

TEST_F(StreamPlayerTest, FailuresBeforePlayingEndThePlayerWithTheirText) {
  devices.add_capture_device("zone");
  devices.add_test_device("wide", "format S32_LE");
  devices.write();
  struct Case {
    std::string name;
    std::string device;
    std::string link;
    bool shim_on_path;
    std::string text;
  };
  const Case cases[] = {
      {"blank link", "zone", " \t ", true, "Shoutcast link boş."},
      {"no device", "nowhere", "http://127.0.0.1:9/live", true, "Ses kartı bulunamadı: nowhere"},
      {"no ffmpeg", "zone", "http://127.0.0.1:9/live", false,
       std::string("ffmpeg başlatılamadı: ") + std::strerror(ENOENT)},
      {"unsupported format", "wide", "http://127.0.0.1:9/live", true,
       "Desteklenmeyen örnek biçimi: S32_LE"},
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
    ASSERT_TRUE(wait_until([&] { return finished(); }, 5s));
    join();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("SHOUTCAST PLAY ERROR: " + c.text + "\n"), std::string::npos) << err;
    // The unsupported format is found after the child has started: it must be gone too.
    EXPECT_EQ(children_named("ffmpeg"), 0u);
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
// client. A port taken by someone else between asking and listening is left for another.
struct LiveSource {
  std::optional<Subprocess> wrapper;  // timeout, so that a dying test leaves no server behind
  pid_t server = -1;                  // the ffmpeg under it
  uint16_t port = 0;
  std::string url;
};

LiveSource start_live_source(const std::filesystem::path& mp3) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    LiveSource source;
    const uint16_t port = free_port();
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

TEST_F(StreamPlayerTest, RealFfmpegEndsThePlayerWhenTheLiveSourceStops) {
  const auto mp3 = prepare_real_ffmpeg_on_live_device();
  LiveSource source = start_live_source(mp3);
  ASSERT_GT(source.port, 0) << "no live source started";

  auto player = stream_player("live", source.url);
  player.shoutcast_name = "Canlı";
  ::testing::internal::CaptureStderr();
  start(player);
  const auto capture = devices.capture_dir() / "live.raw";
  // A quarter of a second of the tone has come through the real ffmpeg.
  const bool sounding = wait_until([&] { return loud_frames(capture) >= 12000; }, 15s);
  if (!sounding) {
    stop();
    join();
  }
  ASSERT_TRUE(sounding);
  EXPECT_EQ(stored_is_playing(), 1);
  EXPECT_EQ(progress_now().title, "Canlı");
  const pid_t child = child_with_argument("pipe:1");
  ASSERT_GT(child, 0);

  ASSERT_EQ(::kill(source.server, SIGTERM), 0);
  source.wrapper->wait();
  // The source's end reaches ffmpeg as the end of the stream. Were it taken for a failure,
  // ffmpeg's retries (1, 2 and 4 s, the delay doubling up to 5 s) would still end within the
  // bound; the margin covers a loaded machine.
  ASSERT_TRUE(wait_until([&] { return finished(); }, 7s + 8s));
  join();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ffmpeg kapandı: exit status: 0\n"
                     "SHOUTCAST PLAY ERROR: Shoutcast bitti veya bağlantı koptu.\n"),
            std::string::npos) << err;
  EXPECT_TRUE(parts.stop_flag->load());
  EXPECT_FALSE(process_exists(child));
  expect_closed();
}

}  // namespace
}  // namespace velmar

namespace velmar {
namespace {

// A real ffmpeg that dies ends the player by itself; one that hangs (stopped, or waiting on a
// source that stopped answering) sends nothing and leaves the output silent, and a stop still
// kills and reaps it at once.
TEST_F(StreamPlayerTest, RealFfmpegThatDiesEndsThePlayerAndOneThatHangsStillStopsAtOnce) {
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
