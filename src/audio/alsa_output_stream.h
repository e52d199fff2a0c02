#pragma once
// An ALSA playback stream driven by one output thread of its own.

#include <memory>
#include <optional>
#include <string>

#include "audio/audio_host.h"

namespace velmar::audio {

// Opens the named PCM with the given configuration (buffer about 150 ms in periods of about
// 30 ms) and starts its output thread, which calls data once play() has been called.
Result<std::unique_ptr<OutputStream>> open_alsa_output_stream(const std::string& name,
                                                              const OutputConfig& config,
                                                              DataCallback data,
                                                              ErrorCallback error);

// The configuration of a stream that this program holds open on the named PCM now, or is
// opening. A device that answers "busy" may be held by one of our own players (the L and R
// zones of one card); its configuration is then the one that player opened it with.
std::optional<OutputConfig> config_held_open(const std::string& name);

}  // namespace velmar::audio
