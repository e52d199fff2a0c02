#pragma once
// The audio device layer as the rest of the program sees it: a host lists output devices,
// names the default one and opens output streams. ALSA is the production host; tests bring fakes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace velmar::audio {

enum class SampleFormat { F32, S16, U16, Other };

const char* sample_format_text(SampleFormat format);

struct OutputConfig {
  uint16_t channels = 2;
  uint32_t sample_rate = 48000;
  SampleFormat format = SampleFormat::F32;
  // The layer's own name of the format ("FLOAT_LE", ...); names an unsupported one.
  std::string format_name;
};

// One buffer of interleaved samples that the output thread hands to the data callback, whole
// frames, in the stream's sample format.
struct OutputBuffer {
  SampleFormat format = SampleFormat::F32;
  void* data = nullptr;
  size_t samples = 0;

  float* f32() const { return static_cast<float*>(data); }
  int16_t* s16() const { return static_cast<int16_t*>(data); }
  uint16_t* u16() const { return static_cast<uint16_t*>(data); }
};

// What a data callback put into its buffer. Silence lets the output thread pace itself on a
// device that never blocks; Discard also throws away what the device still holds.
enum class FillResult { Sound, Silence, Discard };

using DataCallback = std::function<FillResult(const OutputBuffer&)>;
// Called from the output thread. After a fatal error the stream stays silent for good.
using ErrorCallback = std::function<void(const std::string& message, bool fatal)>;

// An open output stream. One output thread per stream calls the data callback; destroying the
// stream lets what the device still holds play out (bounded by its buffer) and joins the thread.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Starts calling the data callback.
  virtual Status play() = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // The name that opens the device again; an error when the layer cannot tell it.
  virtual Result<std::string> name() const = 0;
  // True when the device can be opened for playback right now, or answers that it is busy:
  // a device held by another stream is still there.
  virtual bool can_play() const = 0;
  // True when the device is there but another stream holds it now: an output that cannot be
  // opened for that reason is waited for, not taken as broken. A layer that cannot tell says no.
  virtual bool busy() const { return false; }
  // For a device that a stream of this program holds, the configuration it was opened with.
  virtual Result<OutputConfig> default_output_config() const = 0;
  virtual Result<std::unique_ptr<OutputStream>> build_output_stream(const OutputConfig& config,
                                                                    DataCallback data,
                                                                    ErrorCallback error) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // Every output device in a stable order, playable or not.
  virtual Result<std::vector<std::shared_ptr<AudioDevice>>> output_devices() = 0;
  // The device that the host plays on by default; none when there is no such device.
  virtual std::shared_ptr<AudioDevice> default_output_device() = 0;
};

// A fresh handle on the production host (ALSA).
std::unique_ptr<AudioHost> default_audio_host();

}  // namespace velmar::audio
