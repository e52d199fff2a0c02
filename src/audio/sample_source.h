#pragma once
// A source of 32-bit float samples, interleaved by channel: decoders and the program's own
// sources all speak this. Reads go by blocks; the rules of a source still apply per sample.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace velmar::audio {

class SampleSource {
 public:
  virtual ~SampleSource() = default;

  // Fills out from the front; returns fewer than out.size() samples only when the source has
  // ended. Runs on the output thread: no lock, no allocation.
  virtual size_t read(std::span<float> out) = 0;

  virtual uint16_t channels() const = 0;
  virtual uint32_t sample_rate() const = 0;
  // None when the source cannot tell its length.
  virtual std::optional<std::chrono::nanoseconds> total_duration() const = 0;
  // The only channel that can carry sound, when every other channel of the source holds exact
  // zeros by construction (a player that keeps one channel): later stages may then work on
  // that channel alone. None when any channel may sound.
  virtual std::optional<uint16_t> sounding_channel() const { return std::nullopt; }

  // The next sample, none at the end.
  std::optional<float> next() {
    float sample = 0.0f;
    if (read(std::span<float>(&sample, 1)) == 0) return std::nullopt;
    return sample;
  }
};

}  // namespace velmar::audio
