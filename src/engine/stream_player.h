#pragma once
// A player in stream mode: an ffmpeg child fetches and decodes the internet stream into raw
// float samples on a pipe; a reader thread moves them into a bounded buffer that the player's
// own output drains through its volume and channel mode. The playback thread only supervises.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/app_handle.h"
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

// ffmpeg's arguments after the program name, for a link and the output's sample rate.
std::vector<std::string> shoutcast_ffmpeg_args(const std::string& link, uint32_t sample_rate);

// Plays the player's stream until a stop, the child's end, the output's loss or a failure.
// Always returns the text that says why it ended; no child and no reader thread outlive it, and
// stop_flag is set.
std::string play_shoutcast(AppHandle& app, const PlayerOutput& player,
                           const std::filesystem::path& config_path, const std::string& id,
                           const StreamParts& parts);

// Reads the pipe into the buffer until stop_flag, the pipe's end or a read error; closes fd.
void shoutcast_reader_loop(const SharedFlag& stop_flag, StreamSampleBuffer& buffer, int fd);

// The stream branch of a playback thread: marks the player playing, plays the stream, logs why
// it ended, marks it not playing, clears the progress and tells the screens. It never plays the
// stream again: ffmpeg reconnects by itself, and anything else is a new start of the runtime.
// `is_latest`, when given, keeps a replaced runtime's closing state writes off its successor's.
void run_shoutcast_player(AppHandle& app, const std::filesystem::path& config_path,
                          const std::string& id, const PlayerOutput& player,
                          const StreamParts& parts, const std::function<bool()>& is_latest = {});

}  // namespace velmar
