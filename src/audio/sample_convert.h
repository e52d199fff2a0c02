#pragma once
// Float samples into the device's sample format.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "audio/audio_host.h"

namespace velmar::audio {

// Clamped to -1..1, scaled by 32767 and truncated toward zero: 1.0 gives 32767, -1.0 -32767.
// NaN counts as silence (casting it would be undefined).
inline int16_t f32_to_s16(float x) {
  if (x != x) return 0;
  float scaled = std::clamp(x, -1.0f, 1.0f) * 32767.0f;
  return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

// Clamped to -1..1 and moved to 0..65535: -1.0 gives 0, 0.0 32767, 1.0 65535.
inline uint16_t f32_to_u16(float x) {
  if (x != x) x = 0.0f;
  float scaled = (std::clamp(x, -1.0f, 1.0f) * 0.5f + 0.5f) * 65535.0f;
  return static_cast<uint16_t>(std::min(scaled, 65535.0f));
}

// Writes count float samples into the buffer in its format.
inline void convert_samples(const float* in, size_t count, const OutputBuffer& out) {
  switch (out.format) {
    case SampleFormat::F32:
      std::copy(in, in + count, out.f32());
      break;
    case SampleFormat::S16:
      for (size_t i = 0; i < count; ++i) out.s16()[i] = f32_to_s16(in[i]);
      break;
    case SampleFormat::U16:
      for (size_t i = 0; i < count; ++i) out.u16()[i] = f32_to_u16(in[i]);
      break;
    case SampleFormat::Other:
      break;
  }
}

}  // namespace velmar::audio
