// Players running on real ALSA devices from the test HOME's .asoundrc: what reaches the devices
// in which order, and what the player operations do to the sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_fixture.h"
#include "engine/play_file_once.h"
#include "engine/player_operations.h"
#include "engine/player_runtime.h"
#include "engine_fixture.h"
#include "support/occurrences.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::EngineTest;
using testing::eventually;
using testing::folder_player;
using testing::advertisement_rule;

class PlayersOnAlsaTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    set_file_player(nullptr);  // the audio pipeline
    set_output_check(nullptr);  // and the device lookup
  }

  // Plays through the audio pipeline and stops the player once `count` files have played.
  void stop_after(size_t count) {
    auto played = std::make_shared<std::atomic<size_t>>(0);
    set_file_player([played, count](const PlayerOutput& player, const std::string& path,
                                    const PlayerRuntimeHandle& parts) {
      const Status status = play_file_once(player, path, parts.stop_flag, parts.skip_flag, parts.current_sink,
                                           parts.runtime_volume, parts.progress, parts.announcement_interrupt);
      if (++*played == count) stop_player_runtime(player.id);
      return status;
    });
  }

  // A short stereo file whose every sample is `level`.
  void constant_wav(const std::filesystem::path& path, float level, size_t frames = 480) {
    std::filesystem::create_directories(path.parent_path());
    testing::write_wav(path, 2, 48000, std::vector<float>(frames * 2, level));
  }

  // The level of each capture of a capture device that took sound, in the order of the
  // openings: its first sample that is not silence (a slow start may lead with silence).
  std::vector<float> capture_levels(const std::string& device) const {
    std::vector<float> levels;
    for (const auto& capture : devices.captures(device)) {
      if (std::filesystem::file_size(capture) == 0) continue;  // an opening for a file that failed
      const auto samples = testing::read_f32(capture);
      const auto sound = std::find_if(samples.begin(), samples.end(), [](float s) { return s != 0.0f; });
      levels.push_back(sound == samples.end() ? 0.0f : *sound);
    }
    return levels;
  }

  PlayerOutput player_on(const std::string& device, const std::string& formules) {
    PlayerOutput player = folder_player("p", formules, 101);
    player.name = device;
    player.volume_level = 100;
    return player;
  }

  testing::AlsaTestDevices devices{home.root() / "home"};
};

TEST_F(PlayersOnAlsaTest, FormulaTurnsReachTheDeviceInOrder) {
  devices.add_capture_device("zone");
  devices.write();
  const auto music = home.root() / "music";
  const std::map<std::string, float> levels = {{"A1", 0.11f}, {"A2", 0.12f}, {"A3", 0.13f}, {"B1", 0.21f},
                                               {"B2", 0.22f}, {"C1", 0.31f}, {"A0", 0.99f}};
  for (const auto& [name, level] : levels) constant_wav(music / name.substr(0, 1) / (name + ".wav"), level);

  AudioOutputsConfig config;
  config.players.push_back(player_on("zone", "A,C,A,B,B,B"));
  config.players.back().player_formules_follow = {{"C", 7}};  // past the end of C
  config.directories = {{"A", (music / "A").string()}, {"B", (music / "B").string()}, {"C", (music / "C").string()}};
  config.black_lists.push_back({"A0.wav", (music / "A" / "A0.wav").string()});
  save(config);
  stop_after(10);

  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(thread_ended("p", 20s));

  std::vector<std::string> order;
  for (const float level : capture_levels("zone")) {
    std::string name = "?";
    for (const auto& [candidate, value] : levels) {
      if (value == level) name = candidate;
    }
    order.push_back(name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"A1", "C1", "A2", "B1", "B2", "B1", "A3", "C1", "A1", "B2"}));
  EXPECT_EQ(load_player("p").player_formules_follow,
            (std::map<std::string, uint64_t>{{"A", 1}, {"B", 2}, {"C", 1}}));
}

TEST_F(PlayersOnAlsaTest, AdvertisementBlocksReachTheDeviceAfterEveryThirdSong) {
  devices.add_capture_device("zone");
  devices.write();
  const auto root = home.root();
  std::map<float, std::string> names;
  for (int i = 1; i <= 6; ++i) {
    constant_wav(root / "songs" / ("S" + std::to_string(i) + ".wav"), 0.1f * i);
    names[0.1f * i] = "S" + std::to_string(i);
  }
  for (int i = 1; i <= 3; ++i) {
    constant_wav(root / "ads" / ("AD" + std::to_string(i) + ".wav"), -0.1f * i);
    names[-0.1f * i] = "AD" + std::to_string(i);
  }
  set_local_time(1, 0);
  AudioOutputsConfig config;
  PlayerOutput player = player_on("zone", "S");
  player.advertisiment_active = true;
  AdvertisementArea rule = advertisement_rule("r", (root / "ads").string(), 3, 2);
  rule.start_time = "22:00";
  rule.end_time = "02:00";
  rule.follow_index = 2;
  player.advertisiment = {rule};
  config.players.push_back(player);
  config.directories = {{"S", (root / "songs").string()}};
  save(config);
  stop_after(10);

  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(thread_ended("p", 20s));

  std::vector<std::string> order;
  for (const float level : capture_levels("zone")) order.push_back(names.count(level) ? names[level] : "?");
  EXPECT_EQ(order, (std::vector<std::string>{"S1", "S2", "S3", "AD3", "AD1", "S4", "S5", "S6", "AD2", "AD3"}));
  const AdvertisementArea stored = load_player("p").advertisiment[0];
  EXPECT_EQ(stored.song_counter, 0u);
  EXPECT_EQ(stored.ad_counter, 4u);
  EXPECT_EQ(stored.follow_index, 0u);
}

TEST_F(PlayersOnAlsaTest, AnUndecodableFileIsLoggedAndTheNextFormulaPlays) {
  devices.add_capture_device("zone");
  devices.write();
  const auto root = home.root();
  testing::write_file(root / "x" / "broken.wav", "RIFF? not audio at all");
  constant_wav(root / "b" / "B1.wav", 0.5f);
  AudioOutputsConfig config;
  config.players.push_back(player_on("zone", "X,B"));
  config.directories = {{"X", (root / "x").string()}, {"B", (root / "b").string()}};
  save(config);
  stop_after(2);

  ::testing::internal::CaptureStderr();
  const auto started = std::chrono::steady_clock::now();
  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(thread_ended("p", 20s));
  const auto took = std::chrono::steady_clock::now() - started;
  const std::string errors = ::testing::internal::GetCapturedStderr();

  EXPECT_NE(errors.find("PLAY ERROR: Ses dosyası okunamadı: "), std::string::npos) << errors;
  EXPECT_GE(took, 1900ms);
  const auto levels = capture_levels("zone");
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.back(), 0.5f);
}

TEST_F(PlayersOnAlsaTest, AMissingOutputIsWaitedForQuietlyAndPlayedOnWhenItComesBack) {
  devices.write();  // no "zone" yet: its card is unplugged
  const auto root = home.root();
  constant_wav(root / "a" / "A1.wav", 0.5f);
  constant_wav(root / "a" / "A2.wav", 0.25f);
  AudioOutputsConfig config;
  config.players.push_back(player_on("zone", "A"));
  config.players.back().is_playing = 1;
  config.directories = {{"A", (root / "a").string()}};
  save(config);
  stop_after(1);

  ::testing::internal::CaptureStderr();
  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(eventually([&] { return load_player("p").is_playing == 0; }));
  const std::string bytes = testing::read_file(config_path);
  // Long enough for a player that went round every 2 s to take another turn.
  std::this_thread::sleep_for(3000ms);
  EXPECT_EQ(testing::read_file(config_path), bytes);
  EXPECT_TRUE(reports->reports().empty());
  EXPECT_EQ(live_playback_threads("p"), 1);

  devices.add_capture_device("zone");
  devices.write();  // plugged in again
  ASSERT_TRUE(thread_ended("p", 10s));
  const std::string errors = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(capture_levels("zone"), std::vector<float>{0.5f});
  EXPECT_EQ(load_player("p").player_formules_follow, (std::map<std::string, uint64_t>{{"A", 1}}));
  EXPECT_EQ(reports->reports_of("track_start").size(), 1u);
  EXPECT_NE(errors.find("OUTPUT GONE: Ses kartı bulunamadı: zone\n"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("OUTPUT GONE", errors.find("OUTPUT GONE") + 1), std::string::npos) << errors;
  EXPECT_NE(errors.find("OUTPUT BACK: zone\n"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("PLAY ERROR"), std::string::npos) << errors;
}

TEST_F(PlayersOnAlsaTest, AnOutputUnpluggedMidFileIsWaitedForAndTheNextFilePlaysWhenItIsBack) {
  const auto unplugged = home.root() / "zone.unplugged";
  devices.add_test_device("zone", "rate 48000 channels 2 format FLOAT_LE unplugged \"" +
                                      unplugged.string() + "\"");
  devices.write();
  const auto root = home.root();
  constant_wav(root / "a" / "A1.wav", 0.5f, 48000 * 3);
  constant_wav(root / "a" / "A2.wav", 0.25f, 4800);
  AudioOutputsConfig config;
  config.players.push_back(player_on("zone", "A"));
  config.directories = {{"A", (root / "a").string()}};
  save(config);

  // What each attempt to play a file gave, in order; the player stops after the second.
  struct Attempts {
    std::mutex mutex;
    std::vector<std::string> results;
  };
  auto attempts = std::make_shared<Attempts>();
  set_file_player([attempts](const PlayerOutput& player, const std::string& path,
                             const PlayerRuntimeHandle& parts) {
    const Status status = play_file_once(player, path, parts.stop_flag, parts.skip_flag, parts.current_sink,
                                         parts.runtime_volume, parts.progress, parts.announcement_interrupt);
    std::lock_guard lock(attempts->mutex);
    attempts->results.push_back(status ? std::string("played") : status.error());
    if (attempts->results.size() == 2) stop_player_runtime(player.id);
    return status;
  });
  const auto attempts_made = [&] {
    std::lock_guard lock(attempts->mutex);
    return attempts->results.size();
  };
  const auto capture = devices.capture_dir() / "zone.raw";
  const auto frames_at = [&](float level) {
    size_t frames = 0;
    const auto samples = testing::read_f32(capture);
    for (size_t i = 0; i + 1 < samples.size(); i += 2) frames += samples[i] == level;
    return frames;
  };

  ::testing::internal::CaptureStderr();
  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(eventually([&] { return frames_at(0.5f) >= 4800; }, 10s));
  testing::write_file(unplugged, "");
  ASSERT_TRUE(eventually([&] { return attempts_made() == 1; }, 5s));
  // The error wait and a few looks for the output: a player that retried the file, or went round
  // without its output, would have made another attempt by now.
  std::this_thread::sleep_for(4000ms);
  EXPECT_EQ(attempts_made(), 1u);
  EXPECT_EQ(load_player("p").is_playing, 0);
  EXPECT_EQ(live_playback_threads("p"), 1);

  std::filesystem::remove(unplugged);  // plugged in again
  ASSERT_TRUE(thread_ended("p", 10s));
  const std::string errors = ::testing::internal::GetCapturedStderr();

  std::lock_guard lock(attempts->mutex);
  ASSERT_EQ(attempts->results.size(), 2u);
  EXPECT_EQ(attempts->results[0].rfind("Ses aygıtı hatası: ", 0), 0u) << attempts->results[0];
  EXPECT_EQ(attempts->results[1], "played");
  EXPECT_LT(frames_at(0.5f), 48000u * 3);
  EXPECT_EQ(frames_at(0.25f), 4800u);
  const auto play_error = errors.find("PLAY ERROR: Ses aygıtı hatası: ");
  const auto gone = errors.find("OUTPUT GONE: Ses kartı bulunamadı: zone\n");
  const auto back = errors.find("OUTPUT BACK: zone\n");
  ASSERT_NE(play_error, std::string::npos) << errors;
  ASSERT_NE(gone, std::string::npos) << errors;
  ASSERT_NE(back, std::string::npos) << errors;
  EXPECT_LT(play_error, gone);
  EXPECT_LT(gone, back);
  EXPECT_EQ(errors.find("PLAY ERROR", play_error + 1), std::string::npos) << errors;
  EXPECT_EQ(errors.find("OUTPUT GONE", gone + 1), std::string::npos) << errors;
  EXPECT_EQ(load_player("p").player_formules_follow, (std::map<std::string, uint64_t>{{"A", 2}}));
}

// The L and R zones of a card that takes one stream at a time: while one plays, the other waits
// for the card without picking, writing or reporting anything, and plays once the card is free.
TEST_F(PlayersOnAlsaTest, TheOtherZoneOfABusyCardWaitsQuietlyAndPlaysWhenTheCardIsFree) {
  devices.add_test_device("card", "exclusive true");
  devices.write();
  const auto root = home.root();
  constant_wav(root / "l" / "L1.wav", 0.5f, 48000 * 8);
  constant_wav(root / "r" / "R1.wav", -0.25f, 4800);
  constant_wav(root / "r" / "R2.wav", -0.25f, 4800);
  const auto zone = [&](std::string id, std::string channel, std::string formules, int64_t region) {
    PlayerOutput player = player_on("card", formules);
    player.id = std::move(id);
    player.channel_mode = std::move(channel);
    player.app_region_and_player_id = region;
    return player;
  };
  AudioOutputsConfig config;
  config.players = {zone("l", "L", "A", 101), zone("r", "R", "B", 102)};
  config.players[1].is_playing = 1;
  config.players[1].current_file = "R2.wav";
  config.directories = {{"A", (root / "l").string()}, {"B", (root / "r").string()}};
  save(config);
  const auto right_frames = [&] {
    size_t frames = 0;
    const auto samples = testing::read_f32(devices.capture_dir() / "card.raw");
    for (size_t i = 0; i + 1 < samples.size(); i += 2) frames += samples[i] == 0.0f && samples[i + 1] == -0.25f;
    return frames;
  };
  const auto reports_of_r = [&] {
    size_t n = 0;
    for (const auto& report : reports->reports()) n += report.player_id == "r";
    return n;
  };

  ::testing::internal::CaptureStderr();
  start_player_runtime(app, config_path, "l");
  ASSERT_TRUE(eventually([&] { return get_player_progress(app, 101)->is_playing; }));
  start_player_runtime(app, config_path, "r");
  // Waiting for the card marks the zone as not playing, once.
  ASSERT_TRUE(eventually([&] { return load_player("r").is_playing == 0; }));
  const std::string bytes = testing::read_file(config_path);
  // Long enough for a zone that went round every 2 s to take another turn.
  std::this_thread::sleep_for(3000ms);
  EXPECT_EQ(testing::read_file(config_path), bytes);
  EXPECT_EQ(reports_of_r(), 0u);
  EXPECT_EQ(right_frames(), 0u);
  EXPECT_EQ(live_playback_threads("r"), 1);

  stop_player_runtime("l");
  ASSERT_TRUE(thread_ended("l"));
  EXPECT_TRUE(eventually([&] { return reports_of_r() >= 1; }, 2s));
  ASSERT_TRUE(eventually([&] { return right_frames() >= 4800; }, 10s));
  stop_player_runtime("r");
  ASSERT_TRUE(thread_ended("r", 2s));
  const std::string errors = ::testing::internal::GetCapturedStderr();

  const auto starts = reports->reports_of("track_start");
  ASSERT_GE(starts.size(), 2u);
  EXPECT_EQ(starts[0].player_id, "l");
  EXPECT_EQ(starts[1].player_id, "r");
  EXPECT_EQ(starts[1].value, (root / "r" / "R1.wav").string());
  const auto count = [&](const std::string& text) { return testing::occurrences(errors, text); };
  EXPECT_EQ(count("OUTPUT BUSY: Ses çıkışı açılamadı: card: Device or resource busy\n"), 1u) << errors;
  EXPECT_EQ(count("OUTPUT BACK: card\n"), 1u) << errors;
  EXPECT_EQ(count("OUTPUT "), 2u) << errors;
  EXPECT_EQ(count("PLAY ERROR"), 0u) << errors;
}

size_t open_descriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(PlayersOnAlsaTest, UndecodableFilesKeepThePlayerGoingWithoutLeakingDescriptors) {
  devices.write();
  const auto root = home.root();
  // A folder whose every file is corrupt, of every kind the player reads.
  testing::write_file(root / "x" / "bad1.wav", "RIFF? not audio at all");
  testing::write_file(root / "x" / "bad2.mp3", std::string(4096, '\x01'));
  testing::write_file(root / "x" / "bad3.flac", "fLaC" + std::string(600, '\xff'));
  testing::write_file(root / "x" / "bad4.mp3", "");
  AudioOutputsConfig config;
  config.players.push_back(player_on("null", "X"));
  config.directories = {{"X", (root / "x").string()}};
  save(config);

  // Open descriptors and the time as each attempt begins, all in the same phase of a turn, and
  // what each attempt gave. The sixth is stopped before it plays.
  struct Attempt {
    size_t descriptors;
    std::chrono::steady_clock::time_point at;
    std::string result;
  };
  auto attempts = std::make_shared<std::vector<Attempt>>();
  auto mutex = std::make_shared<std::mutex>();
  set_file_player([attempts, mutex](const PlayerOutput& player, const std::string& path,
                                    const PlayerRuntimeHandle& parts) {
    size_t index = 0;
    {
      std::lock_guard lock(*mutex);
      attempts->push_back({open_descriptors(), std::chrono::steady_clock::now(), ""});
      index = attempts->size() - 1;
      if (attempts->size() == 6) stop_player_runtime(player.id);
    }
    const Status status = play_file_once(player, path, parts.stop_flag, parts.skip_flag, parts.current_sink,
                                         parts.runtime_volume, parts.progress, parts.announcement_interrupt);
    std::lock_guard lock(*mutex);
    attempts->at(index).result = status ? "played" : status.error();
    return status;
  });
  ::testing::internal::CaptureStderr();
  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(thread_ended("p", 30s));
  const std::string errors = ::testing::internal::GetCapturedStderr();

  std::lock_guard lock(*mutex);
  ASSERT_EQ(attempts->size(), 6u);
  EXPECT_EQ(attempts->at(5).descriptors, attempts->at(1).descriptors);
  const size_t error_lines = testing::occurrences(errors, "PLAY ERROR: Ses dosyası okunamadı: ");
  size_t failed_attempts = 0;
  for (const auto& attempt : *attempts) failed_attempts += attempt.result != "played";
  EXPECT_GE(failed_attempts, 5u);
  EXPECT_EQ(error_lines, failed_attempts) << errors;
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(attempts->at(i).result.rfind("Ses dosyası okunamadı: ", 0), 0u) << attempts->at(i).result;
    // Each failure is followed by the error wait: no file is tried again at once.
    EXPECT_GE(attempts->at(i + 1).at - attempts->at(i).at, 1900ms);
  }
  EXPECT_EQ(load_player("p").is_playing, 0);
}

// A ramp of distinct values: a repeated, skipped or reordered sample shows.
std::vector<float> ramp(size_t frames) {
  std::vector<float> samples(frames * 2);
  for (size_t f = 0; f < frames; ++f) samples[f * 2] = samples[f * 2 + 1] = static_cast<float>(f + 1) / (frames + 1);
  return samples;
}

TEST_F(PlayersOnAlsaTest, PauseAndResumeContinueTheTrackWithoutAGap) {
  devices.add_test_device("live");
  devices.write();
  const size_t frames = 48000;  // one second
  std::filesystem::create_directories(home.root() / "r");
  testing::write_wav(home.root() / "r" / "ramp.wav", 2, 48000, ramp(frames));
  AudioOutputsConfig config;
  config.players.push_back(player_on("live", "R"));
  config.directories = {{"R", (home.root() / "r").string()}};
  save(config);
  stop_after(1);

  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(eventually([&] { return get_player_progress(app, 101)->is_playing; }));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(pause_player_by_region_id_internal(app, 101).ok());
  const auto paused = get_player_progress(app, 101);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(get_player_progress(app, 101)->elapsed_ms, paused->elapsed_ms);
  EXPECT_FALSE(get_player_progress(app, 101)->is_playing);
  ASSERT_TRUE(resume_player_by_region_id_internal(app, 101).ok());
  EXPECT_TRUE(get_player_progress(app, 101)->is_playing);
  ASSERT_TRUE(thread_ended("p", 10s));

  // Silence while paused is fine; the ramp itself goes on where it stopped.
  std::vector<float> sound;
  for (float sample : testing::read_f32(devices.capture_dir() / "live.raw")) {
    if (sample != 0.0f) sound.push_back(sample);
  }
  const auto expected = ramp(frames);
  ASSERT_EQ(sound.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(sound[i], expected[i]) << "sample " << i;
}

TEST_F(PlayersOnAlsaTest, VolumeAndStopThroughTheOperationsReachTheDevice) {
  devices.add_test_device("live");
  devices.write();
  const size_t frames = 48000 * 3;
  std::filesystem::create_directories(home.root() / "c");
  testing::write_wav(home.root() / "c" / "level.wav", 2, 48000, std::vector<float>(frames * 2, 0.5f));
  AudioOutputsConfig config;
  config.players.push_back(player_on("live", "C"));
  config.directories = {{"C", (home.root() / "c").string()}};
  save(config);

  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(eventually([&] { return get_player_progress(app, 101)->is_playing; }));
  std::this_thread::sleep_for(300ms);
  const auto playing = get_player_progress(app, 101);
  EXPECT_EQ(playing->duration_ms, 3000u);
  EXPECT_GE(playing->elapsed_ms, 250u);
  EXPECT_LT(playing->elapsed_ms, 3000u);
  ASSERT_TRUE(set_player_volume_by_region_id_internal(app, 101, 50).ok());
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(stop_player_by_region_id_internal(app, 101).ok());
  ASSERT_TRUE(thread_ended("p", 2s));
  const auto stopped = get_player_progress(app, 101);
  EXPECT_FALSE(stopped->is_playing);
  EXPECT_EQ(stopped->current_file, "");

  std::vector<float> sound;
  for (float sample : testing::read_f32(devices.capture_dir() / "live.raw")) {
    if (sample != 0.0f) sound.push_back(sample);
  }
  // Full level, then half level, then nothing: the stop cut the file short.
  ASSERT_FALSE(sound.empty());
  EXPECT_EQ(sound.front(), 0.5f);
  EXPECT_EQ(sound.back(), 0.25f);
  size_t changes = 0;
  for (size_t i = 1; i < sound.size(); ++i) changes += sound[i] != sound[i - 1];
  EXPECT_EQ(changes, 1u);
  EXPECT_LT(sound.size(), frames * 2);
  EXPECT_EQ(load_player("p").volume_level, 50);
}

// The runs of a test device's transfer log: every opening counts its own frames from its first
// period, so a run starts wherever the count falls. A run that starts above the first period
// continues an opening that an interleaved one interrupted: two streams at once.
struct Run {
  int64_t first_ns = 0;
  uint64_t first_count = 0;
};

std::vector<Run> runs_of_log(const std::filesystem::path& log) {
  std::vector<Run> runs;
  std::ifstream in(log);
  int64_t time_ns = 0;
  uint64_t transferred = 0;
  uint64_t consumed = 0;
  uint64_t previous = 0;
  while (in >> time_ns >> transferred >> consumed) {
    if (runs.empty() || transferred < previous) runs.push_back({time_ns, transferred});
    previous = transferred;
  }
  return runs;
}

// The test device takes any number of streams at once, as a mixing card does: two runtimes of
// one player would show as two openings that transfer sound at the same time.
TEST_F(PlayersOnAlsaTest, StartingAllPlayersTwiceAtOnceNeverDoublesTheSound) {
  devices.add_test_device("live");
  devices.write();
  std::filesystem::create_directories(home.root() / "c");
  testing::write_wav(home.root() / "c" / "level.wav", 2, 48000, std::vector<float>(48000 * 2 * 3, 0.25f));
  AudioOutputsConfig config;
  config.players.push_back(player_on("live", "C"));
  config.directories = {{"C", (home.root() / "c").string()}};
  save(config);

  const auto log = devices.capture_dir() / "live.log";
  for (size_t round = 0; round < 4; ++round) {
    std::thread first([&] { EXPECT_TRUE(start_all_active_players(app).ok()); });
    std::thread second([&] { EXPECT_TRUE(start_all_active_players(app).ok()); });
    first.join();
    second.join();
    // This round's opening transfers sound before the next round replaces it (however slow
    // the build, under ThreadSanitizer too).
    ASSERT_TRUE(eventually([&] { return runs_of_log(log).size() >= round + 1; }, 20s)) << "round " << round;
  }
  EXPECT_EQ(live_playback_threads("p"), 1);
  stop_player_runtime("p");
  ASSERT_TRUE(thread_ended("p"));

  const auto runs = runs_of_log(log);
  ASSERT_GE(runs.size(), 4u);  // the starts replaced the playing runtime
  for (size_t i = 1; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].first_count, runs[0].first_count)
        << "at " << (runs[i].first_ns - runs[0].first_ns) / 1000000 << " ms an earlier opening was still playing";
  }
}

}  // namespace
}  // namespace velmar
