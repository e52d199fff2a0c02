#pragma once
// An ALSA playback stream driven by one output thread of its own.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "audio/audio_host.h"

namespace velmar::audio {

// The device buffer asked for, and its periods. The output thread wakes when half the buffer
// is free and fills it again, so sound changes (volume, stop) reach the device within one
// buffer while the thread wakes only a few times a second.
constexpr std::chrono::microseconds kOutputBufferTime{200000};
constexpr std::chrono::microseconds kOutputPeriodTime{50000};

// Opens the named PCM with the given configuration (buffer and periods near the times above)
// and starts its output thread, which calls data once play() has been called.
Result<std::unique_ptr<OutputStream>> open_alsa_output_stream(const std::string& name,
                                                              const OutputConfig& config,
                                                              DataCallback data,
                                                              ErrorCallback error);

// The configuration of a stream that this program holds open on the named PCM now, or is
// opening. A device that answers "busy" may be held by one of our own players (the L and R
// zones of one card); its configuration is then the one that player opened it with.
std::optional<OutputConfig> config_held_open(const std::string& name);

}  // namespace velmar::audio
