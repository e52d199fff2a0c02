#pragma once
// The registry of running players and the operations that start, stop and re-apply them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_handle.h"
#include "common/result.h"
#include "engine/playback_progress.h"
#include "engine/runtime_parts.h"
#include "store/records.h"

namespace velmar {

using MonotonicInstant = std::chrono::steady_clock::time_point;

// Tells a runtime whether it is still the latest one started for its player id, so that a
// replaced runtime's late writes never land over its successor's state.
class RuntimeTicket {
 public:
  RuntimeTicket(std::shared_ptr<std::atomic<uint64_t>> latest, uint64_t generation)
      : latest_(std::move(latest)), generation_(generation) {}
  bool is_latest() const { return latest_->load(std::memory_order_acquire) == generation_; }

 private:
  std::shared_ptr<std::atomic<uint64_t>> latest_;
  uint64_t generation_;
};

// The shared controls of one running player. Copying a handle copies the references.
struct PlayerRuntimeHandle {
  SharedFlag stop_flag;
  SharedFlag skip_flag;
  SinkSlot current_sink;
  ChildSlot child_slot;
  SharedVolume runtime_volume;
  ProgressSlot progress;
  std::shared_ptr<Guarded<std::deque<std::string>>> announcement_queue;
  SharedFlag announcement_interrupt;
  // Wakes the playback thread's sleeps when stop_flag is set.
  SharedStopWaiter stop_waiter;
  std::shared_ptr<const RuntimeTicket> ticket;
};

struct PlayerRuntimes {
  // The registry lock: taken before any lock of a runtime's parts, never while CONFIG_LOCK is held.
  std::mutex mutex;
  std::map<std::string, PlayerRuntimeHandle, std::less<>> runtimes;
  // Per player id, the generation of the latest start; entries stay.
  std::map<std::string, std::shared_ptr<std::atomic<uint64_t>>, std::less<>> latest_start;
};

// What an operation on a player that has no runtime answers.
inline constexpr const char* kPlayerNotRunning = "Player çalışmıyor.";

// Never destroyed: detached playback threads may outlive static destruction.
extern PlayerRuntimes& PLAYER_RUNTIMES;

// Stops any earlier runtime of the player and starts a new one with its own detached playback
// thread, which keeps a reference to `app`: the handle must outlive every playback thread.
void start_player_runtime(AppHandle& app, const std::filesystem::path& config_path,
                          const std::string& id);

// Removes the player's runtime and tells it to stop; does not wait for its thread.
void stop_player_runtime(std::string_view id);

// Stops the player's runtime, and starts it again when the record is playable; otherwise marks
// it as not playing. Then tells the screens.
void apply_player_runtime_by_current_schedule(AppHandle& app,
                                              const std::filesystem::path& config_path,
                                              PlayerOutput player);

// Tells the screens that a player's state changed: "players-config-updated", then
// "player-runtime-changed" with its id. An event that cannot be sent is dropped.
void emit_player_events(AppHandle& app, const std::string& id);

// Command: (re)starts every playable player of the document.
Status start_all_active_players(AppHandle& app);

// Ends the current track of a running player; the loop goes on with the next one.
Status next_player_track_internal(std::string_view id);

// Command: the progress of the player's runtime, or an empty one when it is not running.
Result<PlayerProgressResponse> get_player_progress(AppHandle& app, int64_t app_region_and_player_id);

// The body of a playback thread.
void player_thread_entry(AppHandle& app, std::filesystem::path config_path, std::string id,
                         PlayerRuntimeHandle parts);

// Progress changes (reported_elapsed_ms is in playback_progress.h).
void reset_progress(PlaybackProgress& progress);
void freeze_progress(PlaybackProgress& progress, MonotonicInstant now);
void resume_progress(PlaybackProgress& progress, MonotonicInstant now);

// Playback threads of this player id that have not ended yet (tests and diagnostics).
int live_playback_threads(std::string_view id);
int live_playback_threads();

}  // namespace velmar
