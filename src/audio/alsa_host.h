#pragma once
// ALSA as the audio device layer: devices are the PCM name hints for playback.

#include <memory>
#include <optional>
#include <string>

#include "audio/audio_host.h"

namespace velmar::audio {

class AlsaDevice final : public AudioDevice {
 public:
  // name: the hint's NAME; none when the hint carries no readable name.
  explicit AlsaDevice(std::optional<std::string> name) : name_(std::move(name)) {}

  Result<std::string> name() const override;
  bool can_play() const override;
  bool busy() const override;
  Result<OutputConfig> default_output_config() const override;
  Result<std::unique_ptr<OutputStream>> build_output_stream(const OutputConfig& config,
                                                            DataCallback data,
                                                            ErrorCallback error) override;

 private:
  std::optional<std::string> name_;
};

class AlsaHost final : public AudioHost {
 public:
  AlsaHost();
  Result<std::vector<std::shared_ptr<AudioDevice>>> output_devices() override;
  std::shared_ptr<AudioDevice> default_output_device() override;
};

}  // namespace velmar::audio
