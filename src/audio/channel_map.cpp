/*
 * Converts interleaved float frames in one stateless pass; out must hold frames * out_channels
 * samples and not overlap in.
 */
#include "audio/channel_map.h"

#include <algorithm>
#include <cstring>

namespace velmar::audio {

void map_channels(const float* in, size_t frames, uint16_t in_channels, float* out,
                  uint16_t out_channels) {
  if (in_channels == out_channels) {
    std::memcpy(out, in, frames * in_channels * sizeof(float));
    return;
  }
  // Without this case mono would sound only on the first output channel.
  if (in_channels == 1) {
    for (size_t f = 0; f < frames; ++f) std::fill_n(out + f * out_channels, out_channels, in[f]);
    return;
  }
  // Surplus input channels are dropped, not mixed: 6 into 2 gives shared = 2.
  const uint16_t shared = std::min(in_channels, out_channels);
  for (size_t f = 0; f < frames; ++f) {
    const float* from = in + f * in_channels;
    float* to = out + f * out_channels;
    std::copy_n(from, shared, to);
    std::fill(to + shared, to + out_channels, 0.0f);
  }
}

}  // namespace velmar::audio
