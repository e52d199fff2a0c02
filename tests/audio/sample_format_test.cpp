#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <type_traits>
#include <vector>

#include "audio/channel_map.h"
#include "audio/sample_convert.h"

namespace velmar::audio {
namespace {

// The known values of each rule, with the ends, the clamps, truncation and NaN.
const std::pair<float, int16_t> kSigned16[] = {
    {1.0f, 32767},   {-1.0f, -32767}, {1.5f, 32767}, {-7.0f, -32767}, {0.99999f, 32766},
    {0.0f, 0},       {0.5f, 16383},   {-0.5f, -16383}, {-0.99999f, -32766}, {-0.0f, 0},
    {std::numeric_limits<float>::infinity(), 32767}, {-std::numeric_limits<float>::infinity(), -32767},
    {std::numeric_limits<float>::quiet_NaN(), 0},
};
const std::pair<float, uint16_t> kUnsigned16[] = {
    {-1.0f, 0}, {0.0f, 32767}, {1.0f, 65535}, {2.0f, 65535}, {-2.0f, 0}, {0.5f, 49151},
    {std::numeric_limits<float>::infinity(), 65535}, {-std::numeric_limits<float>::infinity(), 0},
    {std::numeric_limits<float>::quiet_NaN(), 32767},
};

TEST(SampleConvert, FloatToSigned16) {
  for (auto [in, out] : kSigned16) EXPECT_EQ(f32_to_s16(in), out) << in;
}

TEST(SampleConvert, FloatToUnsigned16) {
  for (auto [in, out] : kUnsigned16) EXPECT_EQ(f32_to_u16(in), out) << in;
}

// A buffer is converted several samples at a time with the rest one by one: every known value
// comes out the same at every position of a block and in the rest.
TEST(SampleConvert, BuffersFollowTheSameRulesAtEveryPosition) {
  auto check = [](const auto& table, SampleFormat format, auto* typed) {
    using Out = std::remove_pointer_t<decltype(typed)>;
    const size_t n = std::size(table);
    // Odd lengths, so that each value lands on every position and in the remainder.
    for (size_t count : {n * 8 + 3, size_t{3}}) {
      std::vector<float> in(count);
      for (size_t i = 0; i < count; ++i) in[i] = table[i % n].first;
      std::vector<Out> out(count + 1, Out{7});
      convert_samples(in.data(), count, OutputBuffer{format, out.data(), count});
      for (size_t i = 0; i < count; ++i) EXPECT_EQ(out[i], table[i % n].second) << in[i] << " at " << i;
      EXPECT_EQ(out[count], Out{7}) << "written past the end";
    }
  };
  check(kSigned16, SampleFormat::S16, static_cast<int16_t*>(nullptr));
  check(kUnsigned16, SampleFormat::U16, static_cast<uint16_t*>(nullptr));
}

TEST(ChannelMap, FitsFramesToTheDeviceChannels) {
  struct Case {
    uint16_t in_channels;
    std::vector<float> in;
    uint16_t out_channels;
    std::vector<float> out;
  };
  const Case cases[] = {
      {2, {1, 2, 3, 4}, 2, {1, 2, 3, 4}},
      {1, {1, 2}, 2, {1, 1, 2, 2}},
      {1, {1, 2}, 3, {1, 1, 1, 2, 2, 2}},
      {3, {1, 2, 3, 4, 5, 6}, 2, {1, 2, 4, 5}},
      {2, {1, 2, 3, 4}, 4, {1, 2, 0, 0, 3, 4, 0, 0}},
      {2, {1, 2, 3, 4}, 1, {1, 3}},
  };
  for (const auto& c : cases) {
    size_t frames = c.in.size() / c.in_channels;
    std::vector<float> out(frames * c.out_channels, -9.0f);
    map_channels(c.in.data(), frames, c.in_channels, out.data(), c.out_channels);
    EXPECT_EQ(out, c.out) << c.in_channels << " -> " << c.out_channels;
  }
}

}  // namespace
}  // namespace velmar::audio
