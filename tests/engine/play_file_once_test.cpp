// Playing one file on real ALSA devices from the test HOME's .asoundrc, checking what reaches
// the device, the runtime's parts and the timing of stops and volume changes.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "audio/alsa_output_stream.h"
#include "audio/audio_fixture.h"
#include "engine/play_file_once.h"
#include "support/temp_home.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The handle parts that play_file_once takes.
struct Parts {
  // Each Parts has its own set of handles and so stands for one player's runtime. Tests that play
  // at the same time need one Parts for each player, or a stop meant for one would reach the
  // other.
  SharedFlag stop_flag = make_flag();
  SharedFlag skip_flag = make_flag();
  SinkSlot current_sink = make_sink_slot();
  // The volume is a percentage: 100 leaves samples unchanged, 50 halves them, and values above 100
  // do not amplify.
  SharedVolume runtime_volume = make_volume(100);
  ProgressSlot progress = make_progress_slot();
  SharedFlag announcement_interrupt = make_flag();

  // Blocks until the file has ended, so a test that stops, pauses or changes the volume midway has
  // to do it from another thread.
  Status play(const PlayerOutput& player, const std::filesystem::path& path) {
    return play_file_once(player, path.string(), stop_flag, skip_flag, current_sink,
                          runtime_volume, progress, announcement_interrupt);
  }
  // Returns a copy made under the lock, because the playing thread may write the progress while a
  // test reads it.
  PlaybackProgress progress_now() {
    std::lock_guard lock(progress->mutex);
    return progress->value;
  }
  bool sink_present() {
    std::lock_guard lock(current_sink->mutex);
    return current_sink->value != nullptr;
  }
  // Waits (bounded) until the file has started, i.e. its sink sits in current_sink.
  bool wait_for_sink() {
    // The limit keeps a file that never starts from hanging the test; the caller then gets false.
    // The lock is held only inside sink_present, so the player can fill the slot between two
    // polls.
    auto deadline = Clock::now() + 10s;
    while (!sink_present()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
};

// The name selects the ALSA device. The channel mode decides which channels of it sound.
PlayerOutput player_on(const std::string& device, const std::string& channel_mode = "LR") {
  PlayerOutput player;
  player.id = "p1";
  player.name = device;
  player.channel_mode = channel_mode;
  return player;
}

// Sound in the captured samples ends here (one past the last sample that is not silence).
size_t sound_end(const std::vector<float>& samples) {
  // Looking at i - 1 while counting down from size() keeps the unsigned index from wrapping below
  // zero. The result counts samples, not frames: {0.5, 0, 0.25, 0} gives 3, and silence throughout
  // gives 0. Callers divide by the channel count to get frames.
  for (size_t i = samples.size(); i > 0; --i)
    if (samples[i - 1] != 0.0f) return i;
  return 0;
}

// One line of a test device's transfer log.
struct Transfer {
  // The time is compared with monotonic_ns. The other two fields are running totals in frames:
  // what the device has been given, and what it has played of that.
  int64_t time_ns;
  uint64_t transferred;
  uint64_t consumed;
};

// Reading stops at the end or at the first line that does not parse. A log that cannot be opened
// gives an empty list, so callers must check that they found something.
std::vector<Transfer> read_log(const std::filesystem::path& path) {
  std::vector<Transfer> lines;
  std::ifstream in(path);
  Transfer t{};
  while (in >> t.time_ns >> t.transferred >> t.consumed) lines.push_back(t);
  return lines;
}

// On Linux steady_clock counts from the same origin as CLOCK_MONOTONIC, which lets a time taken in
// a test be placed among the times in the log.
int64_t monotonic_ns(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

class PlayFileOnceTest : public ::testing::Test {
 protected:
  testing::TempHome home;
  // Members are constructed in the order they are declared, so home must stay above devices, whose
  // initializer uses it.
  testing::AlsaTestDevices devices{home.root() / "home"};
  Parts parts;
  std::filesystem::path file(const std::string& name) { return home.root() / name; }
};

TEST_F(PlayFileOnceTest, StereoFileAtHalfScaleByChannelModeAndVolume) {
  devices.add_capture_device("zone");
  // Called once all devices are added and before the first play, since playing looks the devices
  // up by name.
  devices.write();
  const size_t frames = 4800;
  // File and device both run at 48000 Hz, so nothing is resampled, and 0.5 and its products below
  // are exact in float. That is why the samples can be compared with ASSERT_EQ.
  testing::write_wav(file("half.wav"), 2, 48000, std::vector<float>(frames * 2, 0.5f));

  struct Case {
    const char* mode;
    uint32_t volume;
    float left;
    float right;
  };
  std::vector<Case> cases;
  for (uint32_t volume : {0u, 50u, 100u, 255u}) {
    // Volume 50 gives 0.25. Volume 255 is capped at a factor of 1 and gives 0.5, the same as 100.
    float level = 0.5f * std::min(volume / 100.0f, 1.0f);
    cases.push_back({"L", volume, level, 0.0f});
    cases.push_back({"R", volume, 0.0f, level});
    cases.push_back({"LR", volume, level, level});
    // Modes are case-sensitive: a lowercase "l" is not the left channel and sounds on both.
    cases.push_back({"l", volume, level, level});
  }
  for (const auto& c : cases) {
    parts.runtime_volume->store(c.volume);
    auto played = parts.play(player_on("zone", c.mode), file("half.wav"));
    ASSERT_TRUE(played.ok()) << played.error();
  }
  auto captures = devices.captures("zone");
  // A capture device keeps one capture for each play, in play order, so captures[i] belongs to
  // cases[i]: 4 volumes times 4 modes make 16.
  ASSERT_EQ(captures.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i].mode) + " at " + std::to_string(cases[i].volume));
    auto samples = testing::read_f32(captures[i]);
    ASSERT_GE(samples.size(), frames * 2);
    for (size_t f = 0; f < frames; ++f) {
      ASSERT_EQ(samples[f * 2], cases[i].left) << "frame " << f;
      ASSERT_EQ(samples[f * 2 + 1], cases[i].right) << "frame " << f;
    }
    // The device may be given silence after the file, so the capture can be longer, but no sound
    // may come after the last frame.
    EXPECT_EQ(sound_end(samples) <= frames * 2, true);
  }
}

// Players on different outputs play at the same time, each through its own output thread.
TEST_F(PlayFileOnceTest, PlayersOnTwoOutputsPlayAtOnce) {
  devices.add_capture_device("left");
  devices.add_test_device("right");
  devices.write();
  const size_t frames = 9600;
  testing::write_wav(file("a.wav"), 2, 48000, std::vector<float>(frames * 2, 0.5f));
  testing::write_wav(file("b.wav"), 2, 44100, std::vector<float>(frames * 2, -0.5f));
  // Each thread has its own Parts and writes only its own Status, which the test reads after the
  // joins. The loop ends at the first failure, so a later success cannot hide the error.
  auto run = [&](const std::string& device, const char* mode, const char* name, Status& result) {
    Parts own;
    own.runtime_volume->store(50);
    for (int i = 0; i < 3 && result.ok(); ++i) result = own.play(player_on(device, mode), file(name));
  };
  Status left_result, right_result;
  std::thread left([&] { run("left", "L", "a.wav", left_result); });
  std::thread right([&] { run("right", "R", "b.wav", right_result); });
  // Both joins come before any assertion, because a failed ASSERT returns from the test, and
  // destroying a thread that is still joinable terminates the program.
  left.join();
  right.join();
  ASSERT_TRUE(left_result.ok()) << left_result.error();
  ASSERT_TRUE(right_result.ok()) << right_result.error();

  auto captures = devices.captures("left");
  ASSERT_EQ(captures.size(), 3u);
  for (const auto& capture : captures) {
    auto samples = testing::read_f32(capture);
    ASSERT_GE(samples.size(), frames * 2);
    for (size_t f = 0; f < frames; ++f) {
      ASSERT_EQ(samples[f * 2], 0.25f);
      ASSERT_EQ(samples[f * 2 + 1], 0.0f);
    }
  }
  // Three files in one capture, resampled to 48000 Hz: only the right channel sounds.
  auto right_samples = testing::read_f32(devices.capture_dir() / "right.raw");
  size_t sounding = 0;
  for (size_t i = 0; i < right_samples.size(); ++i) {
    // Even indexes are the left channel, which must be exactly silent. On the right, -0.5 at
    // volume 50 becomes -0.25; the limit of -0.2 leaves out the weaker samples that resampling can
    // produce at a file's edges.
    if (i % 2 == 0) {
      ASSERT_EQ(right_samples[i], 0.0f) << i;
    } else if (right_samples[i] < -0.2f) {
      ++sounding;
    }
  }
  // Three files of 9600 frames at 44100 Hz come to about 31347 frames at 48000 Hz. The tolerance
  // allows 200 frames for each file.
  EXPECT_NEAR(static_cast<double>(sounding), 3.0 * frames * 48000 / 44100, 3 * 200);
}

TEST_F(PlayFileOnceTest, ManyChannelAndMonoFiles) {
  // Devices with as many channels as the files: every kept sample is visible.
  devices.add_test_device("three", "channels 3");
  devices.add_test_device("six", "channels 6");
  // A mono file on "L" or "R" sounds on the player's channel alone, not in the neighbouring
  // zone; on "LR", and on a device of one channel, it sounds everywhere.
  struct Mono {
    const char* device;
    uint16_t channels;
    const char* mode;
    // Zero-based indexes of the device channels that must carry the mono file; the others must be
    // silent.
    std::vector<uint16_t> sounding;
  };
  const Mono monos[] = {
      {"mono_on_l", 2, "L", {0}},        {"mono_on_r", 2, "R", {1}},
      {"mono_on_lr", 2, "LR", {0, 1}},   {"mono_on_r_of_six", 6, "R", {1}},
      {"mono_on_l_of_one", 1, "L", {0}}, {"mono_on_r_of_one", 1, "R", {0}},
  };
  // Each case has a device of its own, so each recording can be checked from its first frame.
  for (const auto& m : monos) devices.add_test_device(m.device, fmt::format("channels {}", m.channels));
  devices.write();
  const size_t frames = 4800;
  // Gives rising values strictly between 0 and 1: a count of 4 gives 0.2, 0.4, 0.6, 0.8. No value
  // is zero and none repeats, so a sample that is lost, shifted or on the wrong channel cannot
  // pass for silence or for its neighbour.
  auto numbered = [](size_t count) {
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(i + 1) / (count + 1);
    return samples;
  };
  testing::write_wav(file("three.wav"), 3, 48000, numbered(frames * 3));
  testing::write_wav(file("six.wav"), 6, 48000, numbered(frames * 6));
  testing::write_wav(file("mono.wav"), 1, 48000, numbered(frames));

  ASSERT_TRUE(parts.play(player_on("three", "L"), file("three.wav")).ok());
  ASSERT_TRUE(parts.play(player_on("six", "R"), file("six.wav")).ok());
  for (const auto& m : monos) {
    auto played = parts.play(player_on(m.device, m.mode), file("mono.wav"));
    ASSERT_TRUE(played.ok()) << m.device << ": " << played.error();
  }

  struct Check {
    std::vector<float> samples;
    uint16_t channels;
    // Index of the one channel that keeps its samples: "L" keeps 0 and "R" keeps 1, also when the
    // file has more than two channels.
    uint16_t kept;
  };
  const Check checks[] = {
      {testing::read_f32(devices.capture_dir() / "three.raw"), 3, 0},
      {testing::read_f32(devices.capture_dir() / "six.raw"), 6, 1},
  };
  for (const auto& check : checks) {
    SCOPED_TRACE(check.channels);
    auto expected = numbered(frames * check.channels);
    ASSERT_GE(check.samples.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      // The kept channel stays in its own place. With six channels and 1 kept, sample 7 is channel
      // 7 % 6 = 1 and must match the file, while sample 8 is channel 2 and must be silent.
      float want = i % check.channels == check.kept ? expected[i] : 0.0f;
      ASSERT_EQ(check.samples[i], want)
          << "sample " << i << " of " << check.samples.size() << ", first samples " << check.samples[0]
          << " " << check.samples[1] << " " << check.samples[2] << " " << check.samples[3] << " "
          << check.samples[4] << " " << check.samples[5] << " " << check.samples[6];
    }
  }
  // Sample-exact: the file on the sounding channels from the first frame, silence elsewhere
  // and after it.
  const auto expected = numbered(frames);
  for (const auto& m : monos) {
    SCOPED_TRACE(m.device);
    auto samples = testing::read_f32(devices.capture_dir() / (std::string(m.device) + ".raw"));
    ASSERT_GE(samples.size(), frames * m.channels);
    for (size_t i = 0; i < samples.size(); ++i) {
      // The loop runs over the whole capture, so f can go beyond the file. Such frames are never
      // sounding, which also keeps expected[f] within its bounds.
      const size_t f = i / m.channels;
      const bool sounding =
          f < frames && std::count(m.sounding.begin(), m.sounding.end(), i % m.channels) > 0;
      ASSERT_EQ(samples[i], sounding ? expected[f] : 0.0f) << "frame " << f << ", channel " << i % m.channels;
    }
  }
}

TEST_F(PlayFileOnceTest, OtherFormatsAndRatesArriveWithTheirLengthAndTone) {
  devices.add_capture_device("zone");
  devices.write();
  // Two of the three sources run at 44100 Hz and the FLAC at 48000 Hz, so both the resampled and
  // the direct path are covered.
  testing::write_vbr_mp3(file("tone.mp3"), 1000, 44100, 1.0);
  testing::write_flac(file("tone.flac"), 2, 48000, testing::sine(1000, 2, 48000, 1.0));
  testing::write_wav(file("tone44.wav"), 2, 44100, testing::sine(1000, 2, 44100, 1.0));
  for (const char* name : {"tone.mp3", "tone.flac", "tone44.wav"}) {
    auto played = parts.play(player_on("zone"), file(name));
    ASSERT_TRUE(played.ok()) << name << ": " << played.error();
    // The MP3 carries its encoder's delay and padding: a few frames more.
    EXPECT_NEAR(static_cast<double>(parts.progress_now().duration_ms), 1000, 60) << name;
  }
  auto captures = devices.captures("zone");
  ASSERT_EQ(captures.size(), 3u);
  for (const auto& capture : captures) {
    SCOPED_TRACE(capture.filename().string());
    auto samples = testing::read_f32(capture);
    // Drops the silence at the end, which would otherwise count towards the length.
    samples.resize(sound_end(samples));
    // One second must come out as about 48000 frames whatever the source rate. A 44100 Hz file
    // played without resampling would have only 44100 frames, below the limit of 45600, and its
    // tone would rise to about 1088 Hz.
    EXPECT_NEAR(static_cast<double>(samples.size() / 2), 48000, 48000 * 0.05);
    EXPECT_NEAR(testing::tone_frequency(samples, 2, 0, 48000), 1000, 3);
  }
}

// MP3s that libsndfile's own check refuses play to their end through the MP3 decoder.
TEST_F(PlayFileOnceTest, Mp3sThatAStrictReaderRefusesPlayToTheEnd) {
  const std::string frames = testing::bare_mp3_frames(file("bare.mp3"), 1000, 48000, 1.0);
  const auto clips = testing::mp3_clips_a_strict_reader_refuses(frames);
  // One device for each clip keeps the recordings apart. The number follows the helper's list, so
  // a clip added there is tested without a change here.
  for (size_t i = 0; i < clips.size(); ++i) devices.add_test_device(fmt::format("clip{}", i));
  devices.write();
  for (size_t i = 0; i < clips.size(); ++i) {
    SCOPED_TRACE(clips[i].what);
    const auto path = file(fmt::format("clip{}.mp3", i));
    testing::write_file(path, clips[i].bytes);
    auto played = parts.play(player_on(fmt::format("clip{}", i)), path);
    ASSERT_TRUE(played.ok()) << played.error();
    const auto duration_ms = parts.progress_now().duration_ms;
    // The tone's second and the encoder's padding; a clip loses what was cut.
    EXPECT_NEAR(static_cast<double>(duration_ms), 1040, clips[i].cut > 0 ? 90 : 10);

    auto samples = testing::read_f32(devices.capture_dir() / fmt::format("clip{}.raw", i));
    samples.resize(sound_end(samples));
    // Compares what was heard with the reported duration, at 48 frames for each millisecond and a
    // tolerance of 40 ms.
    EXPECT_NEAR(static_cast<double>(samples.size() / 2), 48.0 * static_cast<double>(duration_ms), 48 * 40);
    // A separate lower limit of 43200 frames, or 0.9 s: a decoder that gave up early could still
    // report a duration that matches its short output.
    EXPECT_GE(samples.size() / 2, 48000u * 9 / 10);
    EXPECT_NEAR(testing::tone_frequency(samples, 2, 0, 48000), 1000, 3);
    EXPECT_NEAR(testing::tone_frequency(samples, 2, 1, 48000), 1000, 3);
  }
}

TEST_F(PlayFileOnceTest, ProgressDuringAndAfterTheFile) {
  devices.add_test_device("paced");
  devices.write();
  // A name that is not valid UTF-8 shows as U+FFFD in the title.
  auto path = file("tr\xFF" "ck.wav");
  testing::write_wav(path, 2, 48000, testing::sine(440, 2, 48000, 0.6));

  // Written by the watcher and read only after the join. It stays empty if the sink never appears,
  // which the has_value assertion reports.
  std::optional<PlaybackProgress> during;
  bool sink_during = false;
  std::thread watcher([&] {
    if (!parts.wait_for_sink()) return;
    // Looks about halfway through the 600 ms file, so that it is running and its sink is in place.
    std::this_thread::sleep_for(300ms);
    during = parts.progress_now();
    sink_during = parts.sink_present();
  });
  auto played = parts.play(player_on("paced"), path);
  watcher.join();
  ASSERT_TRUE(played.ok()) << played.error();

  // The bytes EF BF BD are U+FFFD in UTF-8. The literal is split because a hex escape takes in
  // every hex digit after it, and the c of "ck" is one.
  const std::string title = (home.root() / "tr\xEF\xBF\xBD" "ck.wav").string();
  ASSERT_TRUE(during.has_value());
  EXPECT_TRUE(sink_during);
  EXPECT_EQ(during->title, title);
  EXPECT_TRUE(during->running);
  EXPECT_TRUE(during->started_at.has_value());
  EXPECT_EQ(during->duration_ms, 600u);
  // While the file runs, the stored position stays 0 and started_at is set. At the end it is the
  // other way round: started_at is cleared and the position reached is stored.
  EXPECT_EQ(during->position_ms, 0u);

  auto after = parts.progress_now();
  EXPECT_FALSE(parts.sink_present());
  EXPECT_EQ(after.title, title);
  EXPECT_FALSE(after.running);
  EXPECT_FALSE(after.started_at.has_value());
  EXPECT_EQ(after.duration_ms, 600u);
  // The frozen position never passes the length.
  EXPECT_GT(after.position_ms, 300u);
  EXPECT_LE(after.position_ms, 600u);
}

TEST_F(PlayFileOnceTest, FailuresBeforeTheStartLeaveTheRuntimeAlone) {
  devices.add_capture_device("zone");
  devices.add_test_device("s32", "format S32_LE");
  devices.write();
  testing::write_file(file("notes.txt"), "not audio at all, just words\n");
  testing::write_wav(file("ok.wav"), 2, 48000, std::vector<float>(960, 0.1f));
  {
    std::lock_guard lock(parts.progress->mutex);
    // Recognisable values from an earlier file. An attempt that fails before the start must leave
    // them as they are, so any write to the progress shows up below.
    parts.progress->value = PlaybackProgress{"previous", std::nullopt, 5000, 1234, false};
  }
  struct Case {
    PlayerOutput player;
    std::filesystem::path path;
    // Only the start of the message is compared, so a case can leave out the detail that follows
    // it.
    std::string error_start;
  };
  const Case cases[] = {
      {player_on("zone"), file("missing.wav"), "Dosya açılamadı: No such file or directory"},
      {player_on("zone"), file("notes.txt"), "Ses dosyası okunamadı: "},
      {player_on("elsewhere"), file("ok.wav"), "Ses kartı bulunamadı: elsewhere"},
      {player_on("Unknown Output"), file("ok.wav"), "Ses kartı bulunamadı: Unknown Output"},
      {player_on("s32"), file("ok.wav"), "Ses çıkışı hazırlanamadı: desteklenmeyen örnek biçimi: S32_LE"},
  };
  for (const auto& c : cases) {
    auto played = parts.play(c.player, c.path);
    ASSERT_FALSE(played.ok()) << c.path;
    // substr stops at the end of a shorter message, so that fails the comparison and does not
    // throw.
    EXPECT_EQ(played.error().substr(0, c.error_start.size()), c.error_start);
    EXPECT_FALSE(parts.sink_present());
    auto progress = parts.progress_now();
    EXPECT_EQ(progress.title, "previous");
    EXPECT_EQ(progress.duration_ms, 5000u);
    EXPECT_EQ(progress.position_ms, 1234u);
  }
}

// The L and R zones of one card that takes one stream at a time: while one plays, the other is
// told that the output cannot be opened, not that the card is missing.
TEST_F(PlayFileOnceTest, ASecondPlayerOnABusyOutputFindsItButCannotOpenIt) {
  devices.add_test_device("card", "exclusive true");
  devices.write();
  testing::write_wav(file("long.wav"), 2, 48000, testing::sine(440, 2, 48000, 5.0));
  testing::write_wav(file("short.wav"), 2, 48000, testing::sine(440, 2, 48000, 0.2));
  Parts left;
  Status left_result;
  std::thread left_player([&] { left_result = left.play(player_on("card", "L"), file("long.wav")); });
  // The second player may try only once the first holds the card; without this wait it could get
  // the card itself.
  ASSERT_TRUE(left.wait_for_sink());
  auto right = parts.play(player_on("card", "R"), file("short.wav"));
  // The flag ends the five-second file early. It is set before the join, which would otherwise
  // wait for the file to play out.
  left.stop_flag->store(true);
  left_player.join();
  ASSERT_FALSE(right.ok());
  EXPECT_EQ(right.error(), "Ses çıkışı açılamadı: card: Device or resource busy");
  EXPECT_TRUE(left_result.ok()) << left_result.error();
  // Free again, the card plays the other zone.
  auto again = parts.play(player_on("card", "R"), file("short.wav"));
  // The same parts are used again after the failed attempt, which must not have left anything
  // behind that blocks the next play.
  EXPECT_TRUE(again.ok()) << again.error();
}

// Each way to end a file early, from another thread, half a second into a five-second file.
TEST_F(PlayFileOnceTest, StopsEndTheFileWithin200msPlusTheDeviceBuffer) {
  devices.add_test_device("paced");
  devices.write();
  testing::write_wav(file("long.wav"), 2, 48000, testing::sine(440, 2, 48000, 5.0));
  struct Case {
    const char* name;
    // Takes the Parts as an argument because each case runs on a fresh one, made inside the loop.
    std::function<void(Parts&)> end;
  };
  const Case cases[] = {
      {"sink stopped", [](Parts& p) {
         // The player empties the slot when the file ends, so the lock has to be held and the
         // pointer checked for as long as the sink is used.
         std::lock_guard lock(p.current_sink->mutex);
         if (p.current_sink->value) p.current_sink->value->stop();
       }},
      {"stop flag", [](Parts& p) { p.stop_flag->store(true); }},
      {"skip flag", [](Parts& p) { p.skip_flag->store(true); }},
      {"announcement", [](Parts& p) { p.announcement_interrupt->store(true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A flag set by one case stays set, so sharing Parts would let it end the next case's file
    // too.
    Parts run;
    Clock::time_point ended_at;
    std::thread stopper([&] {
      run.wait_for_sink();
      std::this_thread::sleep_for(500ms);
      // Taken just before the request, so the measured time includes the request itself. The main
      // thread reads it only after the join.
      ended_at = Clock::now();
      c.end(run);
    });
    auto played = run.play(player_on("paced"), file("long.wav"));
    // Taken before the join, so waiting for the stopper thread does not count as stopping time.
    auto returned_at = Clock::now();
    stopper.join();
    ASSERT_TRUE(played.ok()) << played.error();
    // 200 ms of polling plus the device buffer, with room for a loaded machine.
    EXPECT_LT(returned_at - ended_at, 200ms + audio::kOutputBufferTime + 300ms);
    EXPECT_FALSE(run.progress_now().running);
    EXPECT_FALSE(run.sink_present());
    // The skip flag is still set after a skip, so clearing it is left to the caller, and the other
    // ways of ending a file must not set it.
    EXPECT_TRUE(run.skip_flag->load() == (std::string(c.name) == "skip flag"));
  }
}

TEST_F(PlayFileOnceTest, APausedSinkKeepsTheFileGoingUntilResumed) {
  devices.add_test_device("paced");
  devices.write();
  testing::write_wav(file("short.wav"), 2, 48000, testing::sine(440, 2, 48000, 0.5));
  std::thread controller([&] {
    if (!parts.wait_for_sink()) return;
    std::this_thread::sleep_for(200ms);
    {
      std::lock_guard lock(parts.current_sink->mutex);
      if (parts.current_sink->value) parts.current_sink->value->pause();
    }
    // The pause is longer than the file itself, so a player that went by elapsed time would end
    // the file before it was resumed.
    std::this_thread::sleep_for(800ms);
    std::lock_guard lock(parts.current_sink->mutex);
    if (parts.current_sink->value) parts.current_sink->value->play();
  });
  auto started = Clock::now();
  auto played = parts.play(player_on("paced"), file("short.wav"));
  auto took = Clock::now() - started;
  controller.join();
  ASSERT_TRUE(played.ok()) << played.error();
  // Half a second of sound and 800 ms of pause make about 1.3 s, while a pause without effect
  // would give about 0.5 s. The limit leaves 200 ms of slack.
  EXPECT_GT(took, 1100ms);
  // All of the file was played, around the pause.
  auto samples = testing::read_f32(devices.capture_dir() / "paced.raw");
  size_t sound = 0;
  for (float s : samples) sound += s != 0.0f;
  // Half a second is 24000 stereo frames, or 48000 samples. The sine can be exactly zero where it
  // crosses the axis, and such samples are not counted, hence the 2 percent.
  EXPECT_NEAR(static_cast<double>(sound), 48000.0, 48000 * 0.02);
}

TEST_F(PlayFileOnceTest, AVolumeChangeReachesTheDeviceWithinOneBuffer) {
  devices.add_test_device("paced");
  devices.write();
  // Two seconds of a constant value, so the volume change shows as one clear step from 0.5 to
  // 0.25.
  testing::write_wav(file("steady.wav"), 2, 48000, std::vector<float>(48000 * 2 * 2, 0.5f));
  Clock::time_point changed_at;
  std::thread changer([&] {
    parts.wait_for_sink();
    std::this_thread::sleep_for(700ms);
    // Taken before the store, so no sample can carry the new volume at an earlier time than this.
    changed_at = Clock::now();
    parts.runtime_volume->store(50);
  });
  auto played = parts.play(player_on("paced"), file("steady.wav"));
  changer.join();
  ASSERT_TRUE(played.ok()) << played.error();

  auto samples = testing::read_f32(devices.capture_dir() / "paced.raw");
  size_t first_changed = 0;
  while (first_changed < samples.size() && samples[first_changed] == 0.5f) ++first_changed;
  ASSERT_LT(first_changed, samples.size());
  size_t changed_frame = first_changed / 2;
  // The step must be complete at once, with no values in between. The check ends with the file's
  // 192000 samples, because silence may follow them.
  for (size_t i = first_changed; i < 48000 * 2 * 2; ++i) ASSERT_EQ(samples[i], 0.25f) << i;

  // Frames the device had been given and had played when the volume changed.
  uint64_t given = 0;
  uint64_t played_frames = 0;
  for (const auto& t : read_log(devices.capture_dir() / "paced.log")) {
    // The lines are in time order, so the last one before the change holds the totals at that
    // moment.
    if (t.time_ns > monotonic_ns(changed_at)) break;
    given = t.transferred;
    played_frames = t.consumed;
  }
  // Zero would mean that no transfer was logged before the change, and the limits below would
  // prove nothing.
  ASSERT_GT(given, 0u);
  // What had not yet been handed over carries the new volume, but for the period being made.
  const uint64_t period = audio::kOutputPeriodTime.count() * 48000 / 1000000;
  // Turns microseconds into frames at 48000 Hz; 100000 microseconds, for example, would be 4800
  // frames.
  const uint64_t buffer = audio::kOutputBufferTime.count() * 48000 / 1000000;
  // Frames already handed to the device keep the old volume, so the step cannot come before them.
  EXPECT_GE(changed_frame, given);
  EXPECT_LE(changed_frame, given + 2 * period);
  // So it is heard within one buffer and that period.
  EXPECT_LE(changed_frame - played_frames, buffer + 2 * period);
}

TEST_F(PlayFileOnceTest, ADeviceLostMidFileEndsItWithAnError) {
  // 9600 frames are 0.2 s at 48000 Hz, far less than the ten-second file. Returning within 3 s
  // therefore shows that the error ended the play, not the end of the file.
  devices.add_test_device("failing", "fail_after_frames 9600");
  devices.write();
  testing::write_wav(file("long.wav"), 2, 48000, testing::sine(440, 2, 48000, 10.0));
  auto started = Clock::now();
  auto played = parts.play(player_on("failing"), file("long.wav"));
  EXPECT_LT(Clock::now() - started, 3s);
  ASSERT_FALSE(played.ok());
  // rfind with position 0 can match only at the very start, which makes this a prefix check.
  EXPECT_EQ(played.error().rfind("Ses aygıtı hatası: ", 0), 0u) << played.error();
  // An error after the start cleans up as a normal end does: the slot is emptied and the progress
  // no longer says running.
  EXPECT_FALSE(parts.sink_present());
  EXPECT_FALSE(parts.progress_now().running);
}

}  // namespace
}  // namespace velmar
