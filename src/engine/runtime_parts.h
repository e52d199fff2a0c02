#pragma once
// The shared parts of a running player that the playback thread, the operations and the audio
// output reach: progress, the sink slot, the child slot and the announcement queue.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmar {

using MonotonicInstant = std::chrono::steady_clock::time_point;

struct PlaybackProgress {
  std::string title;
  std::optional<MonotonicInstant> started_at;
  uint64_t duration_ms = 0;
  uint64_t position_ms = 0;
  bool running = false;
};

struct ProgressPart {
  std::mutex mutex;
  PlaybackProgress value;
};

// The playback sink of the file now playing, as other threads control it.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual void stop() = 0;
  virtual void pause() = 0;
  virtual void play() = 0;
};

struct SinkPart {
  std::mutex mutex;
  std::shared_ptr<AudioSink> sink;
};

// A child process with its output pipe; killed and reaped when taken out of the slot.
struct ChildProcess {
  pid_t pid = -1;
  int output_fd = -1;
};

struct ChildPart {
  std::mutex mutex;
  std::optional<ChildProcess> child;
};

struct AnnouncementQueuePart {
  std::mutex mutex;
  std::deque<std::string> paths;
};

}  // namespace velmar
