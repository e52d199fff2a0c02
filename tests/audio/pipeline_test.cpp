// The playback pipeline on real ALSA devices: what reaches the device, and how the output
// thread behaves when the device never blocks, fails or stops taking frames.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <fstream>
#include <thread>

#include "audio/alsa_host.h"
#include "audio/alsa_output_stream.h"
#include "audio/audio_fixture.h"
#include "audio/decoder.h"
#include "audio/playback_output.h"
#include "support/temp_home.h"

namespace velmar::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::unique_ptr<SampleSource> decode(const std::filesystem::path& path) {
  auto decoder = open_decoder(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
  if (!decoder) throw std::runtime_error(decoder.error());
  return std::move(decoder).value();
}

std::unique_ptr<PlaybackOutput> open_output(const std::string& device_name) {
  auto output = PlaybackOutput::prepare(std::make_shared<AlsaDevice>(device_name));
  if (!output) throw std::runtime_error(output.error());
  if (auto opened = (*output)->open(); !opened) throw std::runtime_error(opened.error());
  return std::move(output).value();
}

bool wait_until_empty(Sink& sink, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (!sink.empty()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// The captured samples start with the expected ones and only silence follows them.
template <class T>
void expect_prefix_then_silence(const std::vector<T>& captured, const std::vector<T>& expected,
                                T silence = T{}) {
  ASSERT_GE(captured.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), captured.begin()));
  for (size_t i = expected.size(); i < captured.size(); ++i) {
    ASSERT_EQ(captured[i], silence) << "sample " << i;
  }
}

class PipelineTest : public ::testing::Test {
 protected:
  testing::TempHome home;
  testing::AlsaTestDevices devices{home.root() / "home"};
  std::filesystem::path file(const char* name) { return home.root() / name; }

  // Plays one file to its end on a device.
  void play(const std::string& device, const std::filesystem::path& path) {
    auto output = open_output(device);
    ASSERT_TRUE(output->sink()->append(decode(path)).ok());
    ASSERT_TRUE(wait_until_empty(*output->sink(), 20s));
  }
};

TEST_F(PipelineTest, FilesReachTheDeviceFittedToItsChannels) {
  devices.add_capture_device("zone");
  devices.write();
  std::vector<float> stereo;
  for (int i = 0; i < 4800; ++i) {
    stereo.push_back(static_cast<float>(i) / 4800);
    stereo.push_back(-static_cast<float>(i) / 9600);
  }
  std::vector<float> mono(stereo.begin(), stereo.begin() + 4800);
  std::vector<float> six;
  for (int f = 0; f < 1000; ++f)
    for (int c = 0; c < 6; ++c) six.push_back(static_cast<float>(c + 1) / 10 + f * 1e-5f);

  struct Case {
    const char* name;
    int channels;
    const std::vector<float>& samples;
    std::vector<float> expected;
  };
  std::vector<float> mono_expected;
  for (float s : mono) mono_expected.insert(mono_expected.end(), {s, s});
  std::vector<float> six_expected;
  for (size_t f = 0; f < six.size() / 6; ++f) six_expected.insert(six_expected.end(), {six[f * 6], six[f * 6 + 1]});
  const Case cases[] = {
      {"stereo.wav", 2, stereo, stereo},
      {"mono.wav", 1, mono, mono_expected},
      {"six.wav", 6, six, six_expected},
  };
  for (const auto& c : cases) testing::write_wav(file(c.name), c.channels, 48000, c.samples);
  for (const auto& c : cases) play("zone", file(c.name));

  // One capture per opening, in order.
  auto captures = devices.captures("zone");
  ASSERT_EQ(captures.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    expect_prefix_then_silence(testing::read_f32(captures[i]), cases[i].expected);
  }
}

TEST_F(PipelineTest, OtherRatesAreResampledToTheDevice) {
  devices.add_capture_device("zone");
  devices.write();
  testing::write_wav(file("44k.wav"), 2, 44100, testing::sine(1000, 2, 44100, 1.0));
  testing::write_flac(file("tone.flac"), 2, 48000, testing::sine(1000, 2, 48000, 1.0));
  testing::write_vbr_mp3(file("tone.mp3"), 1000, 44100, 1.0);
  for (const char* name : {"44k.wav", "tone.flac", "tone.mp3"}) play("zone", file(name));

  auto captures = devices.captures("zone");
  ASSERT_EQ(captures.size(), 3u);
  for (size_t i = 0; i < captures.size(); ++i) {
    SCOPED_TRACE(captures[i].string());
    auto samples = testing::read_f32(captures[i]);
    // Sound lasts one second (the MP3 carries its encoder's padding); silence follows.
    size_t last_sound = 0;
    for (size_t s = 0; s < samples.size(); ++s)
      if (std::abs(samples[s]) > 1e-3f) last_sound = s;
    EXPECT_NEAR(static_cast<double>(last_sound / 2), 48000, 48000 * 0.05);
    samples.resize(last_sound + 1);
    EXPECT_NEAR(testing::tone_frequency(samples, 2, 0, 48000), 1000, 3);
    EXPECT_NEAR(testing::tone_frequency(samples, 2, 1, 48000), 1000, 3);
  }
}

TEST_F(PipelineTest, SixteenBitDevicesGetConvertedSamples) {
  devices.add_test_device("s16", "format S16_LE rate 48000 channels 2");
  devices.add_test_device("u16", "format U16_LE rate 48000 channels 1");
  devices.write();
  std::vector<float> samples;
  for (int f = 0; f < 2400; ++f) samples.insert(samples.end(), {0.5f, -1.0f});
  testing::write_wav(file("half.wav"), 2, 48000, samples);
  play("s16", file("half.wav"));
  play("u16", file("half.wav"));

  std::vector<int16_t> s16_expected;
  for (int f = 0; f < 2400; ++f) s16_expected.insert(s16_expected.end(), {16383, -32767});
  expect_prefix_then_silence(testing::read_s16(devices.capture_dir() / "s16.raw"), s16_expected);
  // A stereo file on a mono device keeps its left channel.
  std::vector<uint16_t> u16_expected(2400, 49151);
  expect_prefix_then_silence(testing::read_u16(devices.capture_dir() / "u16.raw"), u16_expected,
                             uint16_t{32767});
}

TEST_F(PipelineTest, AnIdleOutputOnADeviceThatNeverBlocksDoesNotSpin) {
  devices.add_capture_device("zone");
  devices.write();
  testing::write_wav(file("short.wav"), 2, 48000, testing::sine(440, 2, 48000, 0.2));

  // Played and ended: the output keeps feeding silence.
  auto ended = open_output("zone");
  ASSERT_TRUE(ended->sink()->append(decode(file("short.wav"))).ok());
  ASSERT_TRUE(wait_until_empty(*ended->sink(), 5s));
  double before = cpu_seconds();
  std::this_thread::sleep_for(1s);
  EXPECT_LT(cpu_seconds() - before, 0.25);
  ended.reset();

  // Paused with something queued.
  auto paused = open_output("zone");
  paused->sink()->pause();
  ASSERT_TRUE(paused->sink()->append(decode(file("short.wav"))).ok());
  before = cpu_seconds();
  std::this_thread::sleep_for(1s);
  EXPECT_LT(cpu_seconds() - before, 0.25);
  EXPECT_FALSE(paused->sink()->empty());
  paused->sink()->play();
  EXPECT_TRUE(wait_until_empty(*paused->sink(), 5s));
}

// Sleeps so far of the output thread (named "audio-out"): each one ends in a wake-up.
std::optional<unsigned long> output_thread_sleeps() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name != "audio-out") continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoul(line.substr(24));
    }
  }
  return std::nullopt;
}

// A hardware device wakes its writer when avail_min frames are free; the test device does the
// same, so the output thread wakes once per half buffer (two periods), not at every period or
// timer tick.
TEST_F(PipelineTest, OnAPacedDeviceTheOutputThreadWakesOncePerHalfBuffer) {
  devices.add_test_device("paced", "rate 48000 channels 2");
  devices.write();
  const double seconds = 1.5;
  testing::write_wav(file("tone.wav"), 2, 48000, testing::sine(440, 2, 48000, seconds));
  auto output = open_output("paced");
  ASSERT_TRUE(output->sink()->append(decode(file("tone.wav"))).ok());
  unsigned long sleeps = 0;
  const auto deadline = Clock::now() + 10s;
  while (!output->sink()->empty() && Clock::now() < deadline) {
    if (auto now = output_thread_sleeps()) sleeps = std::max(sleeps, *now);
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(output->sink()->empty());
  const double half_buffers = seconds / (std::chrono::duration<double>(audio::kOutputBufferTime).count() / 2);
  EXPECT_GT(sleeps, 0u);
  EXPECT_LE(static_cast<double>(sleeps), half_buffers * 1.5 + 10) << "half buffers: " << half_buffers;
}

TEST_F(PipelineTest, ADeviceThatFailsOrStallsEndsThePlaybackWithAnError) {
  devices.add_test_device("failing", "fail_after_frames 4800");
  devices.add_test_device("stalling", "stall_after_frames 4800");
  devices.write();
  testing::write_wav(file("long.wav"), 2, 48000, testing::sine(440, 2, 48000, 10.0));
  for (const char* device : {"failing", "stalling"}) {
    SCOPED_TRACE(device);
    auto output = open_output(device);
    ASSERT_TRUE(output->sink()->append(decode(file("long.wav"))).ok());
    EXPECT_TRUE(wait_until_empty(*output->sink(), 6s));
    auto error = output->sink()->device_error();
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->empty());
    if (std::string(device) == "stalling") {
      EXPECT_EQ(*error, "ses aygıtı veri almıyor");
    }
  }
}

// An underrun and a suspend, the ordinary failures of a loaded board, are recovered: the rest of
// the sound arrives after the gap, not a frame lost or repeated, and no device error is told.
TEST_F(PipelineTest, AnUnderrunOrASuspendIsRecoveredAndTheRestOfTheSoundArrives) {
  struct Case {
    const char* device;
    const char* options;
    // What the device went through, in order, and how the app brought it back.
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"underrun", "underrun_at_frames 24000", {"underrun", "prepare"}},
      {"suspend", "suspend_at_frames 24000", {"suspend", "resume"}},
  };
  for (const auto& c : cases) devices.add_test_device(c.device, c.options);
  devices.write();
  // Every sample tells its place: a gap or a repeat in what arrives would show.
  const size_t frames = 72000;
  std::vector<float> samples(frames * 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = (static_cast<float>(i % 20000) + 1.0f) / 20001.0f * (i % 2 == 0 ? 1.0f : -1.0f);
  testing::write_wav(file("long.wav"), 2, 48000, samples);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    auto output = open_output(c.device);
    ASSERT_TRUE(output->sink()->append(decode(file("long.wav"))).ok());
    EXPECT_TRUE(wait_until_empty(*output->sink(), 10s));
    EXPECT_EQ(output->sink()->device_error(), std::nullopt);
    output.reset();

    std::ifstream log(devices.capture_dir() / (std::string(c.device) + ".events"));
    std::vector<std::string> events;
    std::string event;
    uint64_t transferred = 0, played = 0;
    while (log >> event >> transferred >> played) {
      events.push_back(event);
      // The chosen frame was played before the device ran dry or was suspended, and sound
      // was still to come.
      if (event == "underrun" || event == "suspend") {
        EXPECT_GE(played, 24000u);
        EXPECT_LT(transferred, frames);
      }
    }
    // Opening the output prepares the device; nothing more happens after the recovery.
    auto first = std::find_if(events.begin(), events.end(), [](const auto& e) { return e != "prepare"; });
    EXPECT_NE(first, events.begin());
    EXPECT_EQ(std::vector<std::string>(first, events.end()), c.events);
    expect_prefix_then_silence(testing::read_f32(devices.capture_dir() / (std::string(c.device) + ".raw")),
                               samples);
  }
}

TEST_F(PipelineTest, StoppingSilencesTheDeviceAtOnce) {
  devices.add_test_device("paced");
  devices.write();
  testing::write_wav(file("long.wav"), 2, 48000, testing::sine(440, 2, 48000, 5.0));
  auto output = open_output("paced");
  ASSERT_TRUE(output->sink()->append(decode(file("long.wav"))).ok());
  std::this_thread::sleep_for(500ms);
  std::thread stopper([&] { output->sink()->stop(); });
  stopper.join();
  EXPECT_TRUE(wait_until_empty(*output->sink(), 200ms));
  output.reset();

  // Sound written to the device after the stop: at most the period being made at that moment.
  auto samples = testing::read_f32(devices.capture_dir() / "paced.raw");
  size_t last_sound = 0;
  for (size_t s = 0; s < samples.size(); ++s)
    if (samples[s] != 0.0f) last_sound = s;
  double sound_seconds = static_cast<double>(last_sound / 2) / 48000;
  // Half a second was asked for; the device was up to one buffer ahead of that, plus the period
  // being made.
  const double buffer_seconds = std::chrono::duration<double>(kOutputBufferTime).count();
  const double period_seconds = std::chrono::duration<double>(kOutputPeriodTime).count();
  EXPECT_GT(sound_seconds, 0.4);
  EXPECT_LT(sound_seconds, 0.5 + buffer_seconds + period_seconds + 0.05);
}

}  // namespace
}  // namespace velmar::audio
