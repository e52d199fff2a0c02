// The stream's bytes into samples, the bounded buffer, and one output buffer's fill by channel
// mode, channel count and volume.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/stream_samples.h"

namespace velmar {
namespace {

// Copies the floats in the host's own byte order, so the result is f32le input only on a
// little-endian machine.
std::vector<uint8_t> bytes_of(const std::vector<float>& samples) {
  std::vector<uint8_t> bytes(samples.size() * 4);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// Every value is different and exactly representable (a float holds quarters up to 4194304), so a
// lost, repeated or swapped sample shows up under plain equality.
std::vector<float> numbered(size_t count) {
  std::vector<float> samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(i) + 0.25f;
  return samples;
}

TEST(DecodeF32le, ReadsOfAnySizeGiveTheSameSamplesInOrder) {
  const std::vector<float> source = numbered(5000);
  const std::vector<uint8_t> bytes = bytes_of(source);
  // The 5000 samples are 20000 bytes. Sizes 1 to 3 never hold a whole sample, 5, 4097 and 8191
  // split samples at shifting places, and 8192 keeps to sample boundaries.
  for (size_t chunk : {1u, 2u, 3u, 5u, 4097u, 8191u, 8192u}) {
    SCOPED_TRACE(chunk);
    SampleCarry carry;
    std::vector<float> out;
    for (size_t at = 0; at < bytes.size(); at += chunk) {
      // The last read is usually shorter: with 8191 the reads are 8191, 8191 and 3618 bytes.
      const size_t length = std::min(chunk, bytes.size() - at);
      decode_f32le(carry, std::span<const uint8_t>(bytes.data() + at, length), out);
    }
    EXPECT_EQ(carry.count, 0u);
    ASSERT_EQ(out, source);
  }
}

TEST(DecodeF32le, AnOddReadCarriesItsTailIntoTheNext) {
  const std::vector<uint8_t> bytes = bytes_of(numbered(2048));
  SampleCarry carry;
  std::vector<float> out;
  // 8191 bytes are 2047 whole samples and 3 bytes over, which wait in the carry.
  EXPECT_EQ(decode_f32le(carry, std::span<const uint8_t>(bytes.data(), 8191), out), 2047u);
  EXPECT_EQ(carry.count, 3u);
  // One byte completes the carried sample. The call returns only the samples it added, while out
  // keeps growing across calls.
  EXPECT_EQ(decode_f32le(carry, std::span<const uint8_t>(bytes.data() + 8191, 1), out), 1u);
  EXPECT_EQ(carry.count, 0u);
  EXPECT_EQ(out, numbered(2048));
}

TEST(StreamSampleBuffer, KeepsTheNewestTenSecondsOfSamples) {
  StreamSampleBuffer buffer(48000);
  EXPECT_EQ(buffer.bound(), 480000u);
  const std::vector<float> source = numbered(600000);
  // In reads of the reader's size, then one append larger than the whole bound.
  for (size_t at = 0; at < source.size(); at += 2048)
    buffer.append(std::span<const float>(source).subspan(at, std::min<size_t>(2048, source.size() - at)));
  // Of 600000 samples the oldest 120000 have been dropped, so the next one to come out is
  // source[120000].
  ASSERT_EQ(buffer.size(), 480000u);
  {
    // pop_locked is called with this lock held; the inner scope gives it back before the next
    // append.
    auto lock = buffer.lock();
    bool taken = false;
    EXPECT_EQ(buffer.pop_locked(taken), source[120000]);
    EXPECT_TRUE(taken);
  }
  // The buffer still holds 479999 samples here, and none of them may survive: the last 480000 of
  // this one append fill the whole bound.
  buffer.append(source);
  ASSERT_EQ(buffer.size(), 480000u);
  auto lock = buffer.lock();
  bool taken = false;
  for (size_t i = 120000; i < source.size(); ++i) ASSERT_EQ(buffer.pop_locked(taken), source[i]) << i;
  // The pops above left the flag true, so it is cleared before checking that an empty buffer gives
  // 0 and does not set it.
  taken = false;
  EXPECT_EQ(buffer.pop_locked(taken), 0.0f);
  EXPECT_FALSE(taken);
}

TEST(WriteShoutcastOutput, ChannelModesCountsAndVolumes) {
  struct Case {
    std::string mode;
    uint16_t channels;
    uint32_t volume;
    std::vector<float> frame;  // one output frame for the stereo pair (0.8, -0.4)
  };
  const float l = 0.8f, r = -0.4f;
  // Volume works as a percentage with a ceiling: 50 turns the pair into 0.4 and -0.2, or 0.1 in
  // mono, and 255 equals 100. In mono, L and R pass their one side undivided, and channels past
  // the second stay silent.
  const Case cases[] = {
      {"L", 2, 100, {l, 0}},
      {"R", 2, 100, {0, r}},
      {"LR", 2, 100, {l, r}},
      {"", 2, 100, {l, r}},
      {" L", 2, 100, {l, r}},  // modes are compared as stored
      {"l", 2, 100, {l, r}},
      {"L", 1, 100, {l}},
      {"R", 1, 100, {r}},
      {"LR", 1, 100, {(l + r) / 2}},
      {"", 1, 100, {(l + r) / 2}},
      {"L", 4, 100, {l, 0, 0, 0}},
      {"R", 4, 100, {0, r, 0, 0}},
      {"LR", 4, 100, {l, r, 0, 0}},
      {"LR", 2, 50, {0.5f * l, 0.5f * r}},
      {"LR", 1, 50, {(0.5f * l + 0.5f * r) / 2}},
      {"LR", 2, 0, {0, 0}},
      {"LR", 2, 255, {l, r}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("mode '" + c.mode + "', " + std::to_string(c.channels) + " channels, volume " +
                 std::to_string(c.volume));
    StreamSampleBuffer buffer(100);
    const std::vector<float> pairs = {l, r, l, r, l, r};
    buffer.append(pairs);
    // Four frames asked, three in the buffer: the last frame is silent.
    std::vector<float> out(4 * c.channels, 9.0f);
    // True even though the buffer runs out before the last frame.
    EXPECT_TRUE(write_shoutcast_output_f32(out, c.channels, buffer, c.volume,
                                           stream_channels(c.mode)));
    for (size_t frame = 0; frame < 4; ++frame) {
      for (size_t ch = 0; ch < c.channels; ++ch) {
        const float want = frame < 3 ? c.frame[ch] : 0.0f;
        EXPECT_EQ(out[frame * c.channels + ch], want) << "frame " << frame << " channel " << ch;
      }
    }
    // Each frame uses up a whole pair, also in the modes that play just one side.
    EXPECT_EQ(buffer.size(), 0u);
  }
}

TEST(WriteShoutcastOutput, AnEmptyBufferGivesSilenceAndSaysSo) {
  StreamSampleBuffer buffer(100);
  // Starting from 1.0 shows that the silence is really written over old contents.
  std::vector<float> out(8, 1.0f);
  EXPECT_FALSE(write_shoutcast_output_f32(out, 2, buffer, 100, StreamChannels::Both));
  EXPECT_EQ(out, std::vector<float>(8, 0.0f));
  // A lone left sample: its right partner reads as 0.
  const float left = 0.5f;
  buffer.append(std::span<const float>(&left, 1));
  EXPECT_TRUE(write_shoutcast_output_f32(out, 2, buffer, 100, StreamChannels::Both));
  EXPECT_EQ(out, (std::vector<float>{0.5f, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace velmar
