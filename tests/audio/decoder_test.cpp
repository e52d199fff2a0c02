/*
 * Writes small WAV, FLAC and MP3 files into a temporary home, opens them by descriptor with
 * open_decoder, drains the resulting SampleSource and checks samples, length and tone frequency
 * against what was written. Refused input is checked by its error text. A program-wide close()
 * feeds a shared counter, which the descriptor test zeroes before each case and reads once the
 * decoder is gone. The last tests pass sources on to resample_to, which takes ownership: first a
 * decoded file, then samples from memory whose sounding channel is known in advance.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <optional>
#include <span>

#include "audio/audio_fixture.h"
#include "audio/decoder.h"
#include "audio/resampler.h"
#include "support/temp_home.h"

// Every close of this test program goes through here, those inside the decoding libraries
// too: a close that finds no open descriptor is a descriptor closed twice.
static std::atomic<int> closes_of_no_descriptor{0};

// A non-static C definition, so the linker prefers it to the C library's close. It has to enter
// the kernel by syscall(), since calling close() here would recurse for ever.
extern "C" int close(int fd) {
  long rc = syscall(SYS_close, fd);
  // Only EBADF counts: other failures, such as EIO, concern a descriptor that was open. The
  // counter is atomic because a library may close from another thread.
  if (rc < 0 && errno == EBADF) closes_of_no_descriptor.fetch_add(1);
  return static_cast<int>(rc);
}

namespace velmar::audio {
namespace {

using namespace std::chrono_literals;

// The result of open is not checked, so a missing file hands -1 to open_decoder and shows up as a
// failed Result. The descriptor's ownership moves on with the UniqueFd.
Result<std::unique_ptr<SampleSource>> open_file(const std::filesystem::path& path) {
  return open_decoder(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
}

// Takes a short block as the end, so a source must fill the block until it runs out. 2500 samples
// come as 1000, 1000 and 500; 2000 samples need a third read that gives 0.
std::vector<float> read_all(SampleSource& source) {
  std::vector<float> samples;
  std::vector<float> block(1000);
  for (;;) {
    size_t n = source.read(block);
    samples.insert(samples.end(), block.begin(), block.begin() + n);
    if (n < block.size()) return samples;
  }
}

// The count includes the descriptor the iterator itself holds on the directory, so only the
// comparison of two counts means anything.
size_t open_descriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

class DecoderTest : public ::testing::Test {
 protected:
  testing::TempHome home;
  // Builds the path only; the test creates the file. Every test gets its own fixture, so names may
  // repeat between tests.
  std::filesystem::path file(const char* name) { return home.root() / name; }
};

TEST_F(DecoderTest, FloatWavPassesBitForBit) {
  std::vector<float> samples = {0.5f, -0.25f, 0.125f, 1.0f, -1.0f, 0.0f};
  testing::write_wav(file("a.wav"), 2, 44100, samples);
  auto decoder = open_file(file("a.wav"));
  ASSERT_TRUE(decoder.ok()) << decoder.error();
  EXPECT_EQ((*decoder)->channels(), 2);
  EXPECT_EQ((*decoder)->sample_rate(), 44100u);
  EXPECT_EQ(read_all(**decoder), samples);
}

TEST_F(DecoderTest, ReportsChannelsRateAndLength) {
  testing::write_wav(file("pcm16.wav"), 3, 22050, testing::sine(500, 3, 22050, 2.0),
                     testing::WavSamples::Int16);
  testing::write_flac(file("tone.flac"), 1, 48000, testing::sine(1000, 1, 48000, 1.5));
  testing::write_vbr_mp3(file("tone.mp3"), 1000, 44100, 1.0);
  struct Case {
    const char* name;
    uint16_t channels;
    uint32_t rate;
  };
  // write_vbr_mp3 takes no channel count; its output is expected to be stereo.
  for (auto c : {Case{"pcm16.wav", 3, 22050}, Case{"tone.flac", 1, 48000}, Case{"tone.mp3", 2, 44100}}) {
    SCOPED_TRACE(c.name);
    auto decoder = open_file(file(c.name));
    ASSERT_TRUE(decoder.ok()) << decoder.error();
    EXPECT_EQ((*decoder)->channels(), c.channels);
    EXPECT_EQ((*decoder)->sample_rate(), c.rate);
    // Asked before anything is read, so the length cannot come from having decoded to the end.
    auto duration = (*decoder)->total_duration();
    ASSERT_TRUE(duration.has_value());
    // The length is what actually decodes, to the frame.
    auto samples = read_all(**decoder);
    auto frames = samples.size() / c.channels;
    // For pcm16.wav, 2 seconds at 22050 Hz are 44100 frames, or 2e9 ns. The tolerance below is the
    // time of one frame, about 45351 ns there.
    auto expected = std::chrono::nanoseconds(static_cast<int64_t>(frames * 1e9 / c.rate));
    EXPECT_NEAR(duration->count(), expected.count(), 1e9 / c.rate);
    EXPECT_NEAR(testing::tone_frequency(samples, c.channels, 0, static_cast<int>(c.rate)),
                c.name[0] == 'p' ? 500 : 1000, 5);
  }
}

TEST_F(DecoderTest, VbrMp3WithoutLengthHeaderHasItsWholeLength) {
  // Long enough that a length guessed from the first frame's bit rate would be off.
  testing::write_vbr_mp3(file("long.mp3"), 440, 44100, 12.0);
  auto decoder = open_file(file("long.mp3"));
  ASSERT_TRUE(decoder.ok()) << decoder.error();
  auto duration = (*decoder)->total_duration();
  ASSERT_TRUE(duration.has_value());
  auto frames = read_all(**decoder).size() / 2;
  // A lower bound only, 529200 frames: an MP3 encoder pads the sound, so more may decode.
  EXPECT_GE(frames, 12u * 44100);
  // Both sides drop the fraction of a millisecond, so they can be compared exactly.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(*duration).count(),
            static_cast<int64_t>(frames * 1000 / 44100));
}

TEST_F(DecoderTest, RefusesWhatIsNotAudio) {
  testing::write_file(file("empty.mp3"), "");
  testing::write_file(file("text.wav"), std::string(5000, 'x'));
  testing::write_file(file("notes.mp3"), "these are not the frames you are looking for\n");
  std::string truncated_wav = "RIFF\x24\x00\x00\x00WAVEfmt ";
  testing::write_file(file("cut.wav"), truncated_wav);
  for (const char* name : {"empty.mp3", "text.wav", "notes.mp3", "cut.wav"}) {
    auto decoder = open_file(file(name));
    EXPECT_FALSE(decoder.ok()) << name;
    if (!decoder.ok()) {
      // libsndfile's own text: the MP3 decoder, tried next, takes none of them either.
      EXPECT_EQ(decoder.error(), "Format not recognised.") << name;
    }
  }
  // Without a descriptor the error is a text of its own, not libsndfile's, which tells this case
  // from a file of unknown format.
  auto closed = open_decoder(UniqueFd());
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error(), "dosya açık değil");
}

// MP3s that libsndfile refuses reach the MP3 decoder and decode whole; whatever the decoders
// make of a file, each descriptor is closed exactly once.
TEST_F(DecoderTest, EveryFileClosesEachDescriptorOnceAndRefusedMp3sDecodeWhole) {
  // Also leaves the file bare.mp3 behind, which is opened next and serves as the first case below.
  const std::string frames = testing::bare_mp3_frames(file("bare.mp3"), 1000, 44100, 1.0);
  auto bare = open_file(file("bare.mp3"));
  ASSERT_TRUE(bare.ok()) << bare.error();
  // Samples of both channels together, the measure for every MP3 case below.
  const size_t whole = read_all(**bare).size();
  // The arrow reaches the unique_ptr inside the Result, so this destroys the decoder.
  bare->reset();
  testing::write_wav(file("tone.wav"), 2, 48000, testing::sine(1000, 2, 48000, 0.5));
  testing::write_file(file("text.mp3"), std::string(5000, 'x'));

  struct Case {
    std::string name;
    std::string what;
    size_t cut = 0;
  };
  std::vector<Case> cases = {{"bare.mp3", "an MP3 that libsndfile reads"},
                             {"tone.wav", "a WAV file"},
                             {"text.mp3", "a file that no decoder takes"}};
  int n = 0;
  for (auto& clip : testing::mp3_clips_a_strict_reader_refuses(frames)) {
    std::string name = "clip" + std::to_string(n++) + ".mp3";
    testing::write_file(file(name.c_str()), clip.bytes);
    // By its content alone, as the player hands it over (by path it would go by the name).
    SF_INFO info{};
    SNDFILE* refused =
        sf_open_fd(::open(file(name.c_str()).c_str(), O_RDONLY | O_CLOEXEC), SFM_READ, &info, SF_TRUE);
    EXPECT_EQ(refused, nullptr) << clip.what << " is read by libsndfile itself";
    if (refused != nullptr) sf_close(refused);
    cases.push_back({name, clip.what, clip.cut});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken before the file is opened, so the count must return to exactly this value once the
    // decoder is destroyed.
    const size_t descriptors = open_descriptors();
    // Zeroed after the setup, so closes made while preparing the clips are not charged to this
    // case.
    closes_of_no_descriptor = 0;
    // The bare number is kept beside the UniqueFd, to ask the kernel about it after ownership has
    // gone.
    const int fd = ::open(file(c.name.c_str()).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
      auto decoder = open_decoder(UniqueFd(fd));
      if (c.name == "text.mp3") {
        ASSERT_FALSE(decoder.ok());
        EXPECT_EQ(decoder.error(), "Format not recognised.");
      } else {
        ASSERT_TRUE(decoder.ok()) << decoder.error();
        auto samples = read_all(**decoder);
        const uint32_t rate = (*decoder)->sample_rate();
        EXPECT_NEAR(testing::tone_frequency(samples, 2, 0, static_cast<int>(rate)), 1000, 5);
        if (c.name == "tone.wav") {
          // 0.5 seconds at 48000 Hz on 2 channels: 24000 frames, 48000 samples.
          EXPECT_EQ(samples.size(), 48000u);
        } else if (c.cut == 0) {
          EXPECT_EQ(samples.size(), whole);
        } else {
          // The frame that was cut into is lost, and at most the two after it, whose bits
          // partly lay in the frames before them.
          EXPECT_LT(samples.size(), whole);
          // An MPEG-1 Layer III frame holds 1152 samples per channel, so three stereo frames are
          // 6912 samples.
          EXPECT_GE(samples.size(), whole - 3 * 1152 * 2);
        }
      }
    }
    // The three checks complement each other: no second close, the original descriptor closed, and
    // no duplicate left open. They must follow the inner block, whose end destroys the decoder.
    EXPECT_EQ(closes_of_no_descriptor.load(), 0);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(open_descriptors(), descriptors);
  }
}

TEST_F(DecoderTest, ResamplesOnlyWhenRatesDiffer) {
  testing::write_wav(file("44k.wav"), 2, 44100, testing::sine(1000, 2, 44100, 1.0));
  auto decoder = open_file(file("44k.wav"));
  ASSERT_TRUE(decoder.ok());
  // Moving the unique_ptr leaves the object in place, so this address still identifies it
  // afterwards.
  SampleSource* original = decoder->get();
  auto same = resample_to(std::move(decoder).value(), 44100);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->get(), original);

  auto resampled = resample_to(std::move(same).value(), 48000);
  ASSERT_TRUE(resampled.ok()) << resampled.error();
  EXPECT_EQ((*resampled)->sample_rate(), 48000u);
  EXPECT_EQ((*resampled)->channels(), 2);
  auto samples = read_all(**resampled);
  // One second in gives one second out; two frames are allowed for rounding at the ends.
  EXPECT_NEAR(static_cast<double>(samples.size() / 2), 48000, 2);
  EXPECT_NEAR(testing::tone_frequency(samples, 2, 1, 48000), 1000, 2);
}

// Interleaved samples from memory at 44100 Hz, telling the channel that alone may sound when
// given one.
class MemorySource final : public SampleSource {
 public:
  MemorySource(std::vector<float> samples, uint16_t channels, std::optional<uint16_t> only)
      : samples_(std::move(samples)), channels_(channels), only_(only) {}
  // Counts in samples, not frames, so a block may end inside a frame. Once position_ reaches the
  // end, it returns 0 on each further call.
  size_t read(std::span<float> out) override {
    const size_t count = std::min(out.size(), samples_.size() - position_);
    std::copy_n(samples_.begin() + static_cast<long>(position_), count, out.begin());
    position_ += count;
    return count;
  }
  uint16_t channels() const override { return channels_; }
  uint32_t sample_rate() const override { return 44100; }
  std::optional<std::chrono::nanoseconds> total_duration() const override { return std::nullopt; }
  std::optional<uint16_t> sounding_channel() const override { return only_; }

 private:
  std::vector<float> samples_;
  size_t position_ = 0;
  uint16_t channels_;
  std::optional<uint16_t> only_;
};

// A player that keeps one channel: its source is filtered on that channel alone, and comes out
// as filtering every channel gives: the sounding channel the same, the others exact zeros.
TEST(ResamplerTest, ASourceWithOneSoundingChannelIsFilteredOnItAlone) {
  struct Case {
    uint16_t channels;
    uint16_t only;
  };
  for (const Case c : {Case{2, 0}, Case{2, 1}, Case{3, 2}}) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, sounding " + std::to_string(c.only));
    const size_t frames = 22050;
    // Channels other than the sounding one stay zero, as a source that names a sounding channel
    // promises.
    std::vector<float> samples(frames * c.channels, 0.0f);
    for (size_t f = 0; f < frames; ++f)
      samples[f * c.channels + c.only] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000 * f / 44100.0));
    // The vector is copied into both sources, so the two resamplers get identical input and differ
    // only in the channel they are told.
    auto alone = resample_to(std::make_unique<MemorySource>(samples, c.channels, c.only), 48000);
    auto every = resample_to(std::make_unique<MemorySource>(samples, c.channels, std::nullopt), 48000);
    ASSERT_TRUE(alone.ok() && every.ok());
    EXPECT_EQ((*alone)->sounding_channel(), std::optional<uint16_t>(c.only));
    EXPECT_EQ((*alone)->channels(), c.channels);
    // Read in blocks that do not divide into frames of three.
    const auto got = read_all(**alone);
    const auto want = read_all(**every);
    ASSERT_EQ(got.size(), want.size());
    // 22050 frames at 44100 Hz last half a second, which is 24000 frames at 48000 Hz.
    ASSERT_NEAR(static_cast<double>(got.size() / c.channels), 24000, 2);
    for (size_t i = 0; i < got.size(); ++i) {
      // The remainder gives the sample's channel: with 3 channels and channel 2 sounding, samples
      // 2, 5 and 8 are compared with the full filtering and the rest must be zero.
      if (i % c.channels == c.only) {
        ASSERT_NEAR(got[i], want[i], 1e-6) << "sample " << i;
      } else {
        ASSERT_EQ(got[i], 0.0f) << "sample " << i;
      }
    }
  }
}

}  // namespace
}  // namespace velmar::audio
