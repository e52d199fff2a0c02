#pragma once
// Float samples into the device's sample format.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "audio/audio_host.h"

namespace velmar::audio {

// Clamped to -1..1, scaled by 32767 and truncated toward zero: 1.0 gives 32767, -1.0 -32767.
// NaN counts as silence (casting it would be undefined). The clamp keeps the scaled value
// inside -32767..32767, so no second clamp is needed.
inline int16_t f32_to_s16(float x) {
  if (x != x) return 0;
  x = std::min(std::max(x, -1.0f), 1.0f);
  return static_cast<int16_t>(static_cast<int32_t>(x * 32767.0f));
}

// Clamped to -1..1 and moved to 0..65535: -1.0 gives 0, 0.0 32767, 1.0 65535.
inline uint16_t f32_to_u16(float x) {
  if (x != x) x = 0.0f;
  x = std::min(std::max(x, -1.0f), 1.0f);
  return static_cast<uint16_t>(static_cast<int32_t>((x * 0.5f + 0.5f) * 65535.0f));
}

namespace detail {
// The same rules four samples at a time. The compiler does not vectorise the scalar loops by
// itself (a float compare may trap, so it keeps the branches), and this loop runs for every
// sample sent to a 16-bit device.
using Floats = float __attribute__((vector_size(16)));
using Ints = int32_t __attribute__((vector_size(16)));
using Shorts = int16_t __attribute__((vector_size(8)));
using UShorts = uint16_t __attribute__((vector_size(8)));

inline Floats clamp_unit(Floats x) {
  const Floats zero = {0.0f, 0.0f, 0.0f, 0.0f};
  const Floats low = {-1.0f, -1.0f, -1.0f, -1.0f};
  const Floats high = {1.0f, 1.0f, 1.0f, 1.0f};
  x = x == x ? x : zero;
  x = x < low ? low : x;
  return x > high ? high : x;
}

// in and out: count samples; lanes turns four clamped samples into four output samples.
template <class Out, class Lanes, class Scalar>
void convert_each(const float* in, size_t count, Out* out, Lanes lanes, Scalar scalar) {
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    Floats x;
    std::memcpy(&x, in + i, sizeof x);
    const auto converted = lanes(clamp_unit(x));
    static_assert(sizeof converted == 4 * sizeof(Out));
    std::memcpy(out + i, &converted, sizeof converted);
  }
  for (; i < count; ++i) out[i] = scalar(in[i]);
}
}  // namespace detail

// Writes count float samples into the buffer in its format.
inline void convert_samples(const float* in, size_t count, const OutputBuffer& out) {
  switch (out.format) {
    case SampleFormat::F32:
      std::copy(in, in + count, out.f32());
      break;
    case SampleFormat::S16:
      detail::convert_each(
          in, count, out.s16(),
          [](detail::Floats x) {
            return __builtin_convertvector(__builtin_convertvector(x * 32767.0f, detail::Ints), detail::Shorts);
          },
          f32_to_s16);
      break;
    case SampleFormat::U16:
      detail::convert_each(
          in, count, out.u16(),
          [](detail::Floats x) {
            return __builtin_convertvector(__builtin_convertvector((x * 0.5f + 0.5f) * 65535.0f, detail::Ints),
                                           detail::UShorts);
          },
          f32_to_u16);
      break;
    case SampleFormat::Other:
      break;
  }
}

}  // namespace velmar::audio
