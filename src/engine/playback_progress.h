#pragma once
// The progress of one player's playback, as the runtime keeps it and the screens read it.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace velmar {

struct PlaybackProgress {
  // The file's path as text for a folder track, the stream's name for a stream; empty when
  // nothing has played.
  std::string title;
  // When the current run of playback began (moved back by position_ms on resume); none while
  // not advancing.
  std::optional<std::chrono::steady_clock::time_point> started_at;
  // 0 means unknown.
  uint64_t duration_ms = 0;
  // The frozen position, valid while not running.
  uint64_t position_ms = 0;
  bool running = false;
};

// Whole milliseconds since started_at while running, else the frozen position.
inline uint64_t progress_elapsed_ms(const PlaybackProgress& progress,
                                    std::chrono::steady_clock::time_point now) {
  if (progress.running && progress.started_at) {
    auto elapsed = now - *progress.started_at;
    if (elapsed.count() < 0) return 0;
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }
  return progress.position_ms;
}

// What is reported: never more than the duration, so an unknown length reports 0.
inline uint64_t reported_elapsed_ms(const PlaybackProgress& progress,
                                    std::chrono::steady_clock::time_point now) {
  return std::min(progress.duration_ms, progress_elapsed_ms(progress, now));
}

}  // namespace velmar
