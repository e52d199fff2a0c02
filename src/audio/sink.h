#pragma once
// A playback sink: a queue of sources that one output plays in turn. Other threads append,
// stop, pause and resume; the output thread renders without taking a lock per sample.

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_host.h"
#include "audio/sample_source.h"
#include "common/result.h"

namespace velmar::audio {

class Sink {
 public:
  // channels and rate: those of the output that renders this sink.
  Sink(uint16_t channels, uint32_t rate);
  ~Sink();
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  // Queues a source behind those already queued; it is resampled to the output's rate when
  // its own differs, and fitted to the output's channels.
  Status append(std::unique_ptr<SampleSource> source);
  // Drops everything queued and what is playing; the output goes silent at once.
  void stop();
  void pause();
  void play();
  // Nothing left to play: every source has ended or was stopped, or the output has failed.
  bool empty() const;
  // The output's fatal error, once it has had one.
  std::optional<std::string> device_error() const;

  // Output thread: fills one buffer.
  FillResult render(const OutputBuffer& buffer);
  // Output thread: the device is gone; nothing more will play.
  void mark_failed(const std::string& message);

 private:
  struct Voice;
  // Fills frames of mix_ from the queue; returns the frames that carry sound.
  size_t fill(size_t frames);
  bool take_next_voice();

  const uint16_t channels_;
  const uint32_t rate_;

  mutable std::mutex queue_mutex_;
  std::deque<std::unique_ptr<Voice>> queue_;
  std::atomic<bool> has_queued_{false};
  // Sources appended and not yet finished or dropped, the playing one included.
  std::atomic<size_t> count_{0};
  std::atomic<bool> paused_{false};
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> failed_{false};
  mutable std::mutex error_mutex_;
  std::string error_;

  // Output thread only.
  std::unique_ptr<Voice> current_;
  std::vector<float> mix_;
};

}  // namespace velmar::audio
