#pragma once
// One output of the playback pipeline on a device: prepared with the device's default
// configuration, opened as an output stream, played through its sink.

#include <memory>

#include "audio/audio_host.h"
#include "audio/sink.h"

namespace velmar::audio {

class PlaybackOutput {
 public:
  // Reads the device's default output configuration; fails with the layer's error text.
  static Result<std::unique_ptr<PlaybackOutput>> prepare(std::shared_ptr<AudioDevice> device);

  ~PlaybackOutput();
  PlaybackOutput(const PlaybackOutput&) = delete;
  PlaybackOutput& operator=(const PlaybackOutput&) = delete;

  // Opens the output stream and starts it; its thread plays what the sink holds.
  Status open();

  const std::shared_ptr<Sink>& sink() const { return sink_; }
  const OutputConfig& config() const { return config_; }

 private:
  PlaybackOutput(std::shared_ptr<AudioDevice> device, const OutputConfig& config);

  std::shared_ptr<AudioDevice> device_;
  OutputConfig config_;
  std::shared_ptr<Sink> sink_;
  // Last: the stream and its thread go before the sink they read.
  std::unique_ptr<OutputStream> stream_;
};

}  // namespace velmar::audio
