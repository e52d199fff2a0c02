#include "engine/sample_sources.h"

#include <algorithm>

namespace velmar {

ChannelModeSource::ChannelModeSource(std::string mode, std::unique_ptr<audio::SampleSource> inner)
    : mode_(std::move(mode)), inner_(std::move(inner)), channels_(inner_->channels()) {
  keep_ = mode_ == "L" ? Keep::Left : mode_ == "R" ? Keep::Right : Keep::All;
}

size_t ChannelModeSource::read(std::span<float> out) {
  const size_t count = inner_->read(out);
  if (channels_ < 2) return count;
  for (size_t i = 0; i < count; ++i) {
    // The position advances for every sample whatever the mode, so it always names the
    // sample's channel within its frame.
    const uint16_t channel = index_;
    index_ = static_cast<uint16_t>(index_ + 1 == channels_ ? 0 : index_ + 1);
    if ((keep_ == Keep::Left && channel != 0) || (keep_ == Keep::Right && channel != 1))
      out[i] = 0.0f;
  }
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
