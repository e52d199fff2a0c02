#pragma once
// A player in stream mode: an ffmpeg child fetches and decodes the internet stream into raw
// float samples on a pipe; a reader thread moves them into a bounded buffer that the player's
// own output drains through its volume and channel mode. The playback thread only supervises,
// and tries the stream again when it ends without being asked to (the station's server
// restarted, the network down for longer than ffmpeg's own reconnect window, the output lost):
// an unattended zone must not stay silent until someone starts it again.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/app_handle.h"
#include "common/doubling_backoff.h"
#include "engine/runtime_parts.h"
#include "engine/stream_samples.h"
#include "store/records.h"

namespace velmar {

// The handle parts that the stream player works with. The ffmpeg child lives in child_slot, so
// that a stop takes it out and ends it at once; whoever sets stop_flag calls stop_waiter->wake().
struct StreamParts {
  SharedFlag stop_flag;
  SharedVolume runtime_volume;
  ProgressSlot progress;
  ChildSlot child_slot;
  SharedStopWaiter stop_waiter;
};

// The waits between the tries of a stream that ended by itself: 5 s, doubling up to 60 s. A try
// that played for a minute starts the doubling over, so that a station that drops now and then
// comes back quickly, while one that is down for hours is asked about once a minute.
class StreamRetryBackoff {
 public:
  static constexpr std::chrono::milliseconds kFirst{5'000};
  static constexpr std::chrono::milliseconds kLast{60'000};
  static constexpr std::chrono::milliseconds kSettled{60'000};

  // The wait after a try that played for `played` (zero when no sample ever came).
  std::chrono::milliseconds after_try(std::chrono::milliseconds played) {
    if (played >= kSettled) doubling_.reset();
    return doubling_.next();
  }

 private:
  DoublingBackoff doubling_{kFirst, kLast};
};

// ffmpeg's arguments after the program name, for a link and the output's sample rate.
std::vector<std::string> shoutcast_ffmpeg_args(const std::string& link, uint32_t sample_rate);

// What one try of the stream tells its caller.
struct StreamTry {
  // Only a runtime's first try says which program it starts; later ones log only their end.
  bool first = true;
  // Called once on the playback thread when the stream's first samples have come.
  std::function<void()> on_sound;
};

// Plays the player's stream once, until a stop, the child's end, the output's loss or a failure.
// Always returns the text that says why it ended; no child and no reader thread outlive it.
// stop_flag is only read: whether the runtime goes on is its caller's choice.
std::string play_shoutcast(AppHandle& app, const PlayerOutput& player,
                           const std::filesystem::path& config_path, const std::string& id,
                           const StreamParts& parts, const StreamTry& attempt = {});

// Reads the pipe into the buffer until `stop_flag`, the pipe's end or a read error; closes fd.
void shoutcast_reader_loop(const SharedFlag& stop_flag, StreamSampleBuffer& buffer, int fd);

// The stream branch of a playback thread. Marks the player playing and plays the stream. Each
// end logs why ("SHOUTCAST PLAY ERROR: ..."), marks the player not playing, clears the progress
// and tells the screens. Unless the runtime was stopped or replaced meanwhile, or its link is
// blank, the stream is tried again after StreamRetryBackoff's wait, with the stored record read
// afresh: a player that is gone, no longer active or no longer in stream mode ends the runtime;
// an edited link or name is used. A retry that plays marks the player playing and tells the
// screens again. A stop during the wait ends it at once. On return stop_flag is set.
// `is_latest`, when given, keeps a replaced runtime's state writes off its successor's.
void run_shoutcast_player(AppHandle& app, const std::filesystem::path& config_path,
                          const std::string& id, const PlayerOutput& player,
                          const StreamParts& parts, const std::function<bool()>& is_latest = {});

}  // namespace velmar
