#pragma once
// The shared parts of a running player's handle. Each part is allocated on its own and shared
// by reference: the registry, the playback thread and the sample sources each hold one.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "audio/sink.h"
#include "common/process.h"
#include "engine/playback_progress.h"
#include "engine/stop_waiter.h"

namespace velmar {

// A value behind its own lock.
template <class T>
struct Guarded {
  std::mutex mutex;
  T value{};
};

// stop_flag, skip_flag, announcement_interrupt: release on store, acquire on load.
using SharedFlag = std::shared_ptr<std::atomic<bool>>;
inline bool is_set(const SharedFlag& flag) { return flag->load(std::memory_order_acquire); }
// runtime_volume, 0 to 100, read for every sample with relaxed ordering.
using SharedVolume = std::shared_ptr<std::atomic<uint32_t>>;
// current_sink: the sink of the folder track now playing; null when none.
using SinkSlot = std::shared_ptr<Guarded<std::shared_ptr<audio::Sink>>>;
// progress.
using ProgressSlot = std::shared_ptr<Guarded<PlaybackProgress>>;
// child_slot: the stream's ffmpeg while it runs. Whoever takes it out owns it, and letting it go
// kills and reaps it (Subprocess), so a stop ends the child at once and only one party reaps it.
using ChildSlot = std::shared_ptr<Guarded<std::optional<Subprocess>>>;
// stop_waiter: wakes the playback thread's sleeps when stop_flag is set.
using SharedStopWaiter = std::shared_ptr<StopWaiter>;

inline SharedFlag make_flag() { return std::make_shared<std::atomic<bool>>(false); }
inline SharedVolume make_volume(uint32_t volume) {
  return std::make_shared<std::atomic<uint32_t>>(volume);
}
inline SinkSlot make_sink_slot() { return std::make_shared<Guarded<std::shared_ptr<audio::Sink>>>(); }
inline ProgressSlot make_progress_slot() { return std::make_shared<Guarded<PlaybackProgress>>(); }
inline ChildSlot make_child_slot() { return std::make_shared<Guarded<std::optional<Subprocess>>>(); }
inline SharedStopWaiter make_stop_waiter() { return std::make_shared<StopWaiter>(); }

// Takes the child out of its slot; the caller lets it go once it holds no lock, since that waits
// for the child's end.
inline std::optional<Subprocess> take_child(const ChildSlot& slot) {
  std::lock_guard lock(slot->mutex);
  return std::exchange(slot->value, std::nullopt);
}

}  // namespace velmar
