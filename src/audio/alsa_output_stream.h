#pragma once
// An ALSA playback stream driven by one output thread of its own.

#include <memory>
#include <string>

#include "audio/audio_host.h"

namespace velmar::audio {

// Opens the named PCM with the given configuration (buffer about 150 ms in periods of about
// 30 ms) and starts its output thread, which calls data once play() has been called.
Result<std::unique_ptr<OutputStream>> open_alsa_output_stream(const std::string& name,
                                                              const OutputConfig& config,
                                                              DataCallback data,
                                                              ErrorCallback error);

}  // namespace velmar::audio
