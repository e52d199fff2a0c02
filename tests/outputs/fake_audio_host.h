/*
 * Stands in for the audio system in tests: a test fills the host's fields and the code under test
 * asks it for devices. Each request builds new devices from copies of the specs, so a later change
 * to the fields affects the next request and not the devices already handed out. An absent
 * optional turns into a failed Result or, for the default device, a null pointer.
 */
#pragma once
// A scripted audio host: devices with fixed names, playability and default configurations.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_host.h"

namespace velmar::testing {

// Tests fill this by position as name, playability, configuration, so the order of the fields
// matters.
struct FakeDeviceSpec {
  std::optional<std::string> name;  // none: the name cannot be read
  bool can_play = true;
  std::optional<audio::OutputConfig> config;  // none: no default configuration
};

class FakeDevice final : public audio::AudioDevice {
 public:
  explicit FakeDevice(FakeDeviceSpec spec) : spec_(std::move(spec)) {}
  Result<std::string> name() const override {
    if (!spec_.name) return fail("name unavailable");
    return *spec_.name;
  }
  bool can_play() const override { return spec_.can_play; }
  Result<audio::OutputConfig> default_output_config() const override {
    if (!spec_.config) return fail("no default config");
    return *spec_.config;
  }
  // Fails for every configuration and never calls either callback; these devices serve listing and
  // lookup only.
  Result<std::unique_ptr<audio::OutputStream>> build_output_stream(const audio::OutputConfig&,
                                                                   audio::DataCallback,
                                                                   audio::ErrorCallback) override {
    return fail("fake devices do not play");
  }
  const FakeDeviceSpec& spec() const { return spec_; }

 private:
  FakeDeviceSpec spec_;
};

class FakeAudioHost final : public audio::AudioHost {
 public:
  std::vector<FakeDeviceSpec> devices;
  std::optional<std::string> list_error;
  // Name of the default device; none: the host has no default device.
  std::optional<FakeDeviceSpec> default_device;

  Result<std::vector<std::shared_ptr<audio::AudioDevice>>> output_devices() override {
    // A set error wins over the devices, which may stay filled in.
    if (list_error) return fail(*list_error);
    std::vector<std::shared_ptr<audio::AudioDevice>> list;
    for (const auto& spec : devices) list.push_back(std::make_shared<FakeDevice>(spec));
    return list;
  }
  // Built from its own spec and not taken from the list, so it is a separate object even when a
  // listed device has the same name.
  std::shared_ptr<audio::AudioDevice> default_output_device() override {
    if (!default_device) return nullptr;
    return std::make_shared<FakeDevice>(*default_device);
  }
};

// Just channels and rate vary; the sample format is the same for all fake devices.
inline audio::OutputConfig config(uint16_t channels, uint32_t rate) {
  return audio::OutputConfig{channels, rate, audio::SampleFormat::F32, "FLOAT_LE"};
}

}  // namespace velmar::testing
