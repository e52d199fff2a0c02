// The engine behind the seam of library/player_engine.h.

#include "library/player_engine.h"

#include <mutex>
#include <utility>

#include "common/port_slot.h"
#include "engine/player_runtime.h"

namespace velmar {

namespace {

// Forwards the library's engine interface to the free functions of the runtime. The velmar::
// prefix on those calls is required: without it the name would resolve to the member itself, and
// stop_player_runtime, for one, would call itself without end.
class RuntimeEngine final : public PlayerEngine {
 public:
  void stop_player_runtime(std::string_view id) override { velmar::stop_player_runtime(id); }

  Status next_player_track_internal(std::string_view id) override {
    return velmar::next_player_track_internal(id);
  }

  void apply_player_runtime_by_current_schedule(AppHandle& app,
                                                const std::filesystem::path& config_path,
                                                PlayerOutput player) override {
    velmar::apply_player_runtime_by_current_schedule(app, config_path, std::move(player));
  }

  std::string runtime_title(std::string_view id) override {
    // Registry lock first, then the progress; both released before the caller takes CONFIG_LOCK.
    std::lock_guard lock(PLAYER_RUNTIMES.mutex);
    const auto entry = PLAYER_RUNTIMES.runtimes.find(id);
    // A player without a runtime gives the same empty title as one that has played nothing.
    if (entry == PLAYER_RUNTIMES.runtimes.end()) return {};
    std::lock_guard progress_lock(entry->second.progress->mutex);
    // The string is copied out while both locks are still held.
    return entry->second.progress->value.title;
  }
};

PortSlot<PlayerEngine, RuntimeEngine>& engine_slot() { return port_slot<PlayerEngine, RuntimeEngine>(); }

}  // namespace

std::shared_ptr<PlayerEngine> player_engine() { return engine_slot().get(); }

// Replaces the engine that later player_engine() calls return.
void set_player_engine(std::shared_ptr<PlayerEngine> replacement) { engine_slot().set(std::move(replacement)); }

}  // namespace velmar
