#pragma once
// The player's own sample sources: one keeps only the player's channel, the other applies the
// runtime volume. Both run on the output thread: constant work per sample, no lock.

#include <memory>
#include <string>

#include "audio/sample_source.h"
#include "engine/runtime_parts.h"

namespace velmar {

// Silences every channel but the player's: "L" keeps channel 0 of each frame, "R" channel 1;
// any other mode (empty, "LR", lower case, blanks) passes unchanged. A file of one channel on
// "L" or "R" becomes two channels, the player's carrying the file and the other silent, when
// the device has two channels or more: the output would copy it to every channel, into the
// neighbouring zone too. On a one-channel device it passes unchanged.
class ChannelModeSource final : public audio::SampleSource {
 public:
  // device_channels: the channel count of the output that plays the source.
  ChannelModeSource(std::string mode, std::unique_ptr<audio::SampleSource> inner,
                    uint16_t device_channels);

  size_t read(std::span<float> out) override;
  uint16_t channels() const override { return channels_; }
  uint32_t sample_rate() const override { return inner_->sample_rate(); }
  std::optional<std::chrono::nanoseconds> total_duration() const override {
    return inner_->total_duration();
  }
  std::optional<uint16_t> sounding_channel() const override {
    if (channels_ < 2 || keep_ == Keep::All) return std::nullopt;
    return keep_ == Keep::Left ? 0 : 1;
  }

 private:
  enum class Keep { All, Left, Right };

  // A mono inner source spread to the player's channel of two.
  size_t read_spread(std::span<float> out);

  std::string mode_;
  std::unique_ptr<audio::SampleSource> inner_;
  uint16_t channels_;
  // Position of the next sample within its frame.
  uint16_t index_ = 0;
  Keep keep_;
  bool spread_ = false;
  // The second half of a spread frame that did not fit into the last read.
  bool has_pending_ = false;
  float pending_ = 0.0f;
};

// Multiplies every sample by min(volume / 100, 1), reading the shared volume for each sample,
// so that a change is heard within one buffer.
class RuntimeVolumeSource final : public audio::SampleSource {
 public:
  RuntimeVolumeSource(std::unique_ptr<audio::SampleSource> inner, SharedVolume runtime_volume);

  size_t read(std::span<float> out) override;
  uint16_t channels() const override { return inner_->channels(); }
  uint32_t sample_rate() const override { return inner_->sample_rate(); }
  std::optional<std::chrono::nanoseconds> total_duration() const override {
    return inner_->total_duration();
  }
  // Zero times any volume stays zero.
  std::optional<uint16_t> sounding_channel() const override { return inner_->sounding_channel(); }

 private:
  std::unique_ptr<audio::SampleSource> inner_;
  SharedVolume runtime_volume_;
  // The last volume read and its factor.
  uint32_t factor_volume_ = 100;
  float factor_ = 1.0f;
};

}  // namespace velmar
