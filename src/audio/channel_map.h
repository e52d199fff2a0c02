#pragma once
// Fits frames of one channel count into another.

#include <cstddef>
#include <cstdint>

namespace velmar::audio {

// Equal counts pass; mono goes to every output channel; otherwise the channels both sides have
// are copied and further output channels stay silent.
void map_channels(const float* in, size_t frames, uint16_t in_channels, float* out,
                  uint16_t out_channels);

}  // namespace velmar::audio
