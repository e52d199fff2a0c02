#include <gtest/gtest.h>

#include <vector>

#include "engine/sample_sources.h"

namespace velmar {
namespace {

// Interleaved samples from memory.
class MemorySource final : public audio::SampleSource {
 public:
  MemorySource(std::vector<float> samples, uint16_t channels)
      : samples_(std::move(samples)), channels_(channels) {}
  size_t read(std::span<float> out) override {
    size_t count = std::min(out.size(), samples_.size() - position_);
    std::copy_n(samples_.begin() + static_cast<long>(position_), count, out.begin());
    position_ += count;
    return count;
  }
  uint16_t channels() const override { return channels_; }
  uint32_t sample_rate() const override { return 44100; }
  std::optional<std::chrono::nanoseconds> total_duration() const override {
    return std::chrono::seconds(3);
  }

 private:
  std::vector<float> samples_;
  size_t position_ = 0;
  uint16_t channels_;
};

// Sample n is n + 1, so that every kept sample shows where it came from.
std::vector<float> numbered(size_t count) {
  std::vector<float> samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(i + 1);
  return samples;
}

// Reads the whole source in blocks of an awkward size, so that frames straddle reads.
std::vector<float> drain(audio::SampleSource& source, size_t block = 7) {
  std::vector<float> all;
  std::vector<float> buffer(block);
  for (;;) {
    size_t n = source.read(buffer);
    all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<long>(n));
    if (n < block) return all;
  }
}

TEST(ChannelModeSource, KeepsOnlyThePlayersChannel) {
  struct Case {
    const char* mode;
    uint16_t channels;
    // Channels within a frame that keep their samples.
    std::vector<uint16_t> kept;
  };
  const Case cases[] = {
      {"L", 2, {0}},    {"R", 2, {1}},       {"LR", 2, {0, 1}}, {"", 2, {0, 1}},
      {"l", 2, {0, 1}}, {" L", 2, {0, 1}},   {"L ", 2, {0, 1}}, {"r", 2, {0, 1}},
      {"L", 3, {0}},    {"R", 6, {1}},       {"LR", 6, {0, 1, 2, 3, 4, 5}},
      {"LR", 1, {0}},   {"l", 1, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("mode '") + c.mode + "', channels " + std::to_string(c.channels));
    // Long enough that a counter drifting across reads would show.
    const size_t count = c.channels * 5003u;
    ChannelModeSource source(c.mode, std::make_unique<MemorySource>(numbered(count), c.channels), 2);
    EXPECT_EQ(source.channels(), c.channels);
    // Told to the resampler, which then filters that channel alone: it must name the kept one,
    // and nothing when more than one may sound.
    const auto sounding =
        c.kept.size() == 1 && c.channels > 1 ? std::optional<uint16_t>(c.kept[0]) : std::nullopt;
    EXPECT_EQ(source.sounding_channel(), sounding);
    RuntimeVolumeSource volume(
        std::make_unique<ChannelModeSource>(c.mode, std::make_unique<MemorySource>(numbered(count), c.channels), 2),
        make_volume(50));
    EXPECT_EQ(volume.sounding_channel(), sounding);
    EXPECT_EQ(source.sample_rate(), 44100u);
    EXPECT_EQ(source.total_duration(), std::chrono::seconds(3));
    auto out = drain(source);
    ASSERT_EQ(out.size(), count);
    for (size_t i = 0; i < count; ++i) {
      bool keep = std::find(c.kept.begin(), c.kept.end(), i % c.channels) != c.kept.end();
      ASSERT_EQ(out[i], keep ? static_cast<float>(i + 1) : 0.0f) << "sample " << i;
    }
  }
}

// A mono file on "L" or "R" sounds on that channel only of a device with two channels or more;
// on a one-channel device, and on any other mode, it passes unchanged.
TEST(ChannelModeSource, MonoGoesToThePlayersChannelOnly) {
  struct Case {
    const char* mode;
    uint16_t device_channels;
    uint16_t channels;
    // The channel of a two-channel frame that carries the file; -1: passed unchanged.
    int player;
  };
  const Case cases[] = {
      {"L", 2, 2, 0}, {"R", 2, 2, 1}, {"L", 6, 2, 0}, {"R", 6, 2, 1},
      {"L", 1, 1, -1}, {"R", 1, 1, -1}, {"LR", 2, 1, -1}, {"", 2, 1, -1}, {"r", 2, 1, -1},
  };
  const size_t count = 5003;
  for (const auto& c : cases) {
    // Blocks of odd and even sizes: a frame split across two reads keeps its halves.
    for (size_t block : {1u, 2u, 7u, 8u, 4096u}) {
      SCOPED_TRACE(std::string("mode '") + c.mode + "', device channels " +
                   std::to_string(c.device_channels) + ", block " + std::to_string(block));
      ChannelModeSource source(c.mode, std::make_unique<MemorySource>(numbered(count), 1),
                               c.device_channels);
      EXPECT_EQ(source.channels(), c.channels);
      EXPECT_EQ(source.sample_rate(), 44100u);
      EXPECT_EQ(source.total_duration(), std::chrono::seconds(3));
      EXPECT_EQ(source.sounding_channel(),
                c.player < 0 ? std::nullopt : std::optional<uint16_t>(static_cast<uint16_t>(c.player)));
      auto out = drain(source, block);
      if (c.player < 0) {
        ASSERT_EQ(out, numbered(count));
        continue;
      }
      ASSERT_EQ(out.size(), 2 * count);
      for (size_t f = 0; f < count; ++f) {
        ASSERT_EQ(out[2 * f + c.player], static_cast<float>(f + 1)) << "frame " << f;
        ASSERT_EQ(out[2 * f + 1 - c.player], 0.0f) << "frame " << f;
      }
    }
  }
}

TEST(RuntimeVolumeSource, ScalesByTheVolumeUpTo100) {
  const std::pair<uint32_t, float> cases[] = {{0, 0.0f}, {50, 0.5f}, {100, 1.0f}, {255, 1.0f}, {25, 0.25f}};
  for (auto [volume, factor] : cases) {
    SCOPED_TRACE(volume);
    RuntimeVolumeSource source(std::make_unique<MemorySource>(std::vector<float>(9, 0.5f), 1),
                               make_volume(volume));
    EXPECT_EQ(drain(source), std::vector<float>(9, 0.5f * factor));
  }
}

TEST(RuntimeVolumeSource, FollowsAVolumeChangeAtTheNextSample) {
  auto volume = make_volume(100);
  RuntimeVolumeSource source(std::make_unique<MemorySource>(std::vector<float>(4, 0.8f), 2), volume);
  EXPECT_EQ(source.next(), 0.8f);
  volume->store(50);
  EXPECT_EQ(source.next(), 0.4f);
  volume->store(0);
  EXPECT_EQ(source.next(), 0.0f);
  EXPECT_EQ(source.next(), 0.0f);
  EXPECT_EQ(source.next(), std::nullopt);
}

}  // namespace
}  // namespace velmar
