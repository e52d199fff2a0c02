#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "audio/channel_map.h"
#include "audio/sample_convert.h"

namespace velmar::audio {
namespace {

TEST(SampleConvert, FloatToSigned16) {
  const std::pair<float, int16_t> cases[] = {
      {1.0f, 32767},   {-1.0f, -32767}, {1.5f, 32767}, {-7.0f, -32767}, {0.99999f, 32766},
      {0.0f, 0},       {0.5f, 16383},   {-0.5f, -16383},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (auto [in, out] : cases) EXPECT_EQ(f32_to_s16(in), out) << in;
}

TEST(SampleConvert, FloatToUnsigned16) {
  const std::pair<float, uint16_t> cases[] = {
      {-1.0f, 0}, {0.0f, 32767}, {1.0f, 65535}, {2.0f, 65535}, {-2.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 32767},
  };
  for (auto [in, out] : cases) EXPECT_EQ(f32_to_u16(in), out) << in;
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
