/*
 * Pipe bytes become floats in decode_f32le, wait in the ring of StreamSampleBuffer and leave
 * through write_shoutcast_output_f32. Appending and popping may happen on different threads, so
 * head_ and count_ change only under the buffer's mutex. Which side a sample belongs to is known
 * only from its place in the order.
 */
#include "engine/stream_samples.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace velmar {

static_assert(std::endian::native == std::endian::little,
              "the stream's samples are copied as little-endian floats");

size_t decode_f32le(SampleCarry& carry, std::span<const uint8_t> fresh, std::vector<float>& out) {
  if (fresh.empty()) return 0;
  size_t used = 0;
  size_t appended = 0;
  if (carry.count > 0) {
    // With 3 bytes carried and 5 fresh ones, needed is 1: one float is completed here, the block
    // copy below takes the other 4 bytes and nothing is carried on.
    const size_t needed = 4 - carry.count;
    // Still short of a whole sample: the count stays at 3 or less, so it fits carry.bytes.
    if (fresh.size() < needed) {
      std::memcpy(carry.bytes + carry.count, fresh.data(), fresh.size());
      carry.count += fresh.size();
      return 0;
    }
    uint8_t whole[4];
    std::memcpy(whole, carry.bytes, carry.count);
    std::memcpy(whole + carry.count, fresh.data(), needed);
    float value;
    std::memcpy(&value, whole, 4);
    out.push_back(value);
    used = needed;
    appended = 1;
    carry.count = 0;
  }
  const size_t samples = (fresh.size() - used) / 4;
  if (samples > 0) {
    const size_t start = out.size();
    out.resize(start + samples);
    std::memcpy(out.data() + start, fresh.data() + used, samples * 4);
    used += samples * 4;
  }
  carry.count = fresh.size() - used;
  std::memcpy(carry.bytes, fresh.data() + used, carry.count);
  return appended + samples;
}

// The minimum of 2 keeps the capacity nonzero for a rate of 0, since append divides by it.
StreamSampleBuffer::StreamSampleBuffer(uint32_t sample_rate)
    : ring_(std::max<size_t>(static_cast<size_t>(sample_rate) * 10, 2)) {}

void StreamSampleBuffer::append(std::span<const float> samples) {
  // Only the newest `bound` samples can survive the cut.
  if (samples.size() > ring_.size()) samples = samples.last(ring_.size());
  std::lock_guard guard(mutex_);
  const size_t capacity = ring_.size();
  // With capacity 10, 8 samples held and 5 coming, overflow is 3: the head skips 3, 5 remain, and
  // the ring ends full at 10. The cut above keeps overflow from exceeding count_, so the
  // subtraction cannot wrap.
  const size_t overflow = count_ + samples.size() > capacity ? count_ + samples.size() - capacity : 0;
  head_ = (head_ + overflow) % capacity;
  count_ -= overflow;
  size_t tail = (head_ + count_) % capacity;
  for (float value : samples) {
    ring_[tail] = value;
    tail = tail + 1 == capacity ? 0 : tail + 1;
  }
  count_ += samples.size();
  if (!samples.empty()) received_.store(true, std::memory_order_release);
}

size_t StreamSampleBuffer::size() const {
  std::lock_guard guard(mutex_);
  return count_;
}

StreamChannels stream_channels(std::string_view channel_mode) {
  if (channel_mode == "L") return StreamChannels::Left;
  if (channel_mode == "R") return StreamChannels::Right;
  return StreamChannels::Both;
}

bool write_shoutcast_output_f32(std::span<float> out, uint16_t channels, StreamSampleBuffer& buffer,
                                uint32_t volume, StreamChannels mode) {
  if (channels == 0) return false;
  const float gain = static_cast<float>(std::min<uint32_t>(volume, 100)) / 100.0f;
  const size_t frames = out.size() / channels;
  bool taken = false;
  auto lock = buffer.lock();
  for (size_t frame = 0; frame < frames; ++frame) {
    // Both sides are popped even when the mode plays one, so that each frame uses up a whole pair.
    const float left = buffer.pop_locked(taken);
    const float right = buffer.pop_locked(taken);
    float* samples = out.data() + frame * channels;
    if (channels == 1) {
      switch (mode) {
        case StreamChannels::Left: samples[0] = gain * left; break;
        case StreamChannels::Right: samples[0] = gain * right; break;
        case StreamChannels::Both: samples[0] = (gain * left + gain * right) / 2.0f; break;
      }
      continue;
    }
    std::fill_n(samples, channels, 0.0f);
    if (mode != StreamChannels::Right) samples[0] = gain * left;
    if (mode != StreamChannels::Left) samples[1] = gain * right;
  }
  return taken;
}

}  // namespace velmar
