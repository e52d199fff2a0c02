#pragma once
// The internet stream's samples between the pipe reader and the output callback: raw bytes cut
// into floats, a bounded first-in first-out buffer of interleaved stereo, and the fill of one
// output buffer with the player's volume and channel mode.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

namespace velmar {

// Bytes of an incomplete sample kept from one read of the pipe to the next.
struct SampleCarry {
  uint8_t bytes[3] = {};
  size_t count = 0;
};

// Appends to `out` every whole little-endian 32-bit float that the carried bytes and `fresh`
// make, in order, and keeps the 0 to 3 bytes left over in `carry`. Returns how many it appended.
size_t decode_f32le(SampleCarry& carry, std::span<const uint8_t> fresh, std::vector<float>& out);

// Interleaved stereo samples, oldest first. Holds at most sample_rate * 10 samples (five seconds):
// an append beyond that drops the oldest ones.
class StreamSampleBuffer {
 public:
  explicit StreamSampleBuffer(uint32_t sample_rate);

  void append(std::span<const float> samples);

  size_t size() const;
  size_t bound() const { return ring_.size(); }
  // Whether any sample has ever been appended: the stream has begun to play, though the output
  // may have taken every sample already.
  bool received() const { return received_.load(std::memory_order_acquire); }

  // The output side: take the lock once per output buffer and pop under it.
  std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }
  // The oldest sample, or 0 when the buffer is empty. Only with lock() held.
  float pop_locked(bool& taken) {
    if (count_ == 0) return 0.0f;
    const float value = ring_[head_];
    head_ = head_ + 1 == ring_.size() ? 0 : head_ + 1;
    --count_;
    taken = true;
    return value;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<float> ring_;
  size_t head_ = 0;
  size_t count_ = 0;
  std::atomic<bool> received_{false};
};

// The channel mode as stored: exactly "L" or "R" picks one side, anything else plays both.
enum class StreamChannels { Left, Right, Both };
StreamChannels stream_channels(std::string_view channel_mode);

// Fills `out` (whole frames of `channels` samples) from the buffer: per frame a left and a right
// sample, 0 where the buffer has run dry, scaled by min(volume, 100) / 100. Mono devices get the
// chosen side or the mean of both; wider ones get left on channel 0 and right on channel 1, the
// rest silent. Returns whether any stream sample was taken.
bool write_shoutcast_output_f32(std::span<float> out, uint16_t channels, StreamSampleBuffer& buffer,
                                uint32_t volume, StreamChannels mode);

}  // namespace velmar
