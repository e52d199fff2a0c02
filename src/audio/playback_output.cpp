/*
 * Ties a sink to a device: prepare builds the sink from the device's default channels and rate,
 * and open starts a stream whose callbacks render that sink or mark it failed.
 */
#include "audio/playback_output.h"

#include <fmt/format.h>

namespace velmar::audio {

PlaybackOutput::PlaybackOutput(std::shared_ptr<AudioDevice> device, const OutputConfig& config)
    : device_(std::move(device)),
      config_(config),
      sink_(std::make_shared<Sink>(config.channels, config.sample_rate)) {}

PlaybackOutput::~PlaybackOutput() = default;

Result<std::unique_ptr<PlaybackOutput>> PlaybackOutput::prepare(std::shared_ptr<AudioDevice> device) {
  auto config = device->default_output_config();
  if (!config) return fail(config.error());
  if (config->format == SampleFormat::Other)
    return fail(fmt::format("desteklenmeyen örnek biçimi: {}", config->format_name));
  return std::unique_ptr<PlaybackOutput>(new PlaybackOutput(std::move(device), *config));
}

Status PlaybackOutput::open() {
  if (stream_) return {};
  // The callbacks hold their own reference to the sink, so it lives as long as they do.
  auto sink = sink_;
  auto stream = device_->build_output_stream(
      config_, [sink](const OutputBuffer& buffer) { return sink->render(buffer); },
      [sink](const std::string& message, bool fatal) {
        if (fatal) sink->mark_failed(message);
      });
  if (!stream) return fail(stream.error());
  if (auto started = (*stream)->play(); !started) return started;
  // Kept only once playing has started: after a failure stream_ stays empty and open can be called
  // again.
  stream_ = std::move(stream).value();
  return {};
}

}  // namespace velmar::audio
