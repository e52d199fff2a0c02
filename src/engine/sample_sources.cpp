#include "engine/sample_sources.h"

#include <algorithm>

namespace velmar {

ChannelModeSource::ChannelModeSource(std::string mode, std::unique_ptr<audio::SampleSource> inner,
                                     uint16_t device_channels)
    : mode_(std::move(mode)), inner_(std::move(inner)), channels_(inner_->channels()) {
  keep_ = mode_ == "L" ? Keep::Left : mode_ == "R" ? Keep::Right : Keep::All;
  if (channels_ == 1 && keep_ != Keep::All && device_channels >= 2) {
    spread_ = true;
    channels_ = 2;
  }
}

size_t ChannelModeSource::read_spread(std::span<float> out) {
  size_t filled = 0;
  if (has_pending_ && !out.empty()) {
    out[0] = pending_;
    has_pending_ = false;
    filled = 1;
  }
  const size_t room = out.size() - filled;
  // The mono samples are read into the front of the room and spread from the back, so that
  // no sample is overwritten before it has been moved.
  const size_t wanted = (room + 1) / 2;
  const size_t got = inner_->read(out.subspan(filled, wanted));
  const size_t player = keep_ == Keep::Left ? 0 : 1;
  for (size_t k = got; k-- > 0;) {
    const float sample = out[filled + k];
    float frame[2] = {0.0f, 0.0f};
    frame[player] = sample;
    out[filled + 2 * k] = frame[0];
    if (filled + 2 * k + 1 < out.size()) {
      out[filled + 2 * k + 1] = frame[1];
    } else {
      pending_ = frame[1];
      has_pending_ = true;
    }
  }
  return got < wanted ? filled + 2 * got : out.size();
}

size_t ChannelModeSource::read(std::span<float> out) {
  if (spread_) return read_spread(out);
  const size_t count = inner_->read(out);
  if (channels_ < 2) return count;
  // The position advances for every sample whatever the mode, so it always names the
  // sample's channel within its frame. Each silenced channel is one strided pass.
  if (keep_ != Keep::All) {
    const uint16_t kept = keep_ == Keep::Left ? 0 : 1;
    for (uint16_t channel = 0; channel < channels_; ++channel) {
      if (channel == kept) continue;
      // The first sample of this read that belongs to the channel.
      const size_t first = (channel + channels_ - index_) % channels_;
      for (size_t i = first; i < count; i += channels_) out[i] = 0.0f;
    }
  }
  index_ = static_cast<uint16_t>((index_ + count) % channels_);
  return count;
}

RuntimeVolumeSource::RuntimeVolumeSource(std::unique_ptr<audio::SampleSource> inner,
                                         SharedVolume runtime_volume)
    : inner_(std::move(inner)), runtime_volume_(std::move(runtime_volume)) {}

size_t RuntimeVolumeSource::read(std::span<float> out) {
  const size_t count = inner_->read(out);
  std::atomic<uint32_t>& volume = *runtime_volume_;
  for (size_t i = 0; i < count; ++i) {
    // Read for every sample; the factor is worked out again only when the value changed.
    const uint32_t v = volume.load(std::memory_order_relaxed);
    if (v != factor_volume_) {
      factor_volume_ = v;
      factor_ = std::min(static_cast<float>(v) / 100.0f, 1.0f);
    }
    out[i] *= factor_;
  }
  return count;
}

}  // namespace velmar
