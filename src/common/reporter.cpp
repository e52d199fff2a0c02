/*
 * Holds the process-wide reporter behind a mutex, starting with one whose methods do nothing.
 * Callers copy the shared pointer under the lock and report after it is released, so a replacement
 * neither waits for a running report nor destroys the object it uses.
 */
#include "common/reporter.h"

#include <mutex>
#include <utility>

namespace velmar {

namespace {

class DroppingReporter final : public Reporter {
 public:
  void send_player_track_start_update(const AppHandle&, const PlayerOutput&, const std::string&) override {}
  void send_player_is_playing_update(const AppHandle&, const std::filesystem::path&, std::string_view,
                                     uint8_t) override {}
  void send_player_column_update(const AppHandle&, const nlohmann::json&) override {}
  void sync_black_list_save(const AppHandle&, const nlohmann::json&) override {}
};

// The mutex guards current, which is never null.
struct Slot {
  std::mutex mutex;
  std::shared_ptr<Reporter> current = std::make_shared<DroppingReporter>();
};

// Never destroyed: detached playback threads may still report while the process exits.
Slot& slot() {
  static Slot* const instance = new Slot;
  return *instance;
}

}  // namespace

std::shared_ptr<Reporter> reporter() {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  return s.current;
}

void set_reporter(std::shared_ptr<Reporter> replacement) {
  // Null is replaced before the lock is taken, so callers of reporter() need no null check.
  if (!replacement) replacement = std::make_shared<DroppingReporter>();
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  s.current = std::move(replacement);
}

}  // namespace velmar
