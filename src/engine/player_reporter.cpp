/*
 * Keeps the one reporter the process uses in a port slot, with a dropping reporter as its
 * fallback, so callers can report without testing for null.
 */
#include "engine/player_reporter.h"

#include "common/port_slot.h"

namespace velmar {

namespace {

class DroppingReporter final : public PlayerReporter {
 public:
  void send_player_track_start_update(const AppHandle&, const PlayerOutput&, const std::string&) override {}
  void send_player_is_playing_update(const AppHandle&, const PlayerOutput&, uint8_t) override {}
  void send_player_column_update(const AppHandle&, const nlohmann::json&) override {}
};

PortSlot<PlayerReporter, DroppingReporter>& reporter_slot() { return port_slot<PlayerReporter, DroppingReporter>(); }

}  // namespace

// The caller's own share keeps a reporter alive through its call even when another replaces it
// meanwhile.
std::shared_ptr<PlayerReporter> player_reporter() { return reporter_slot().get(); }

void set_player_reporter(std::shared_ptr<PlayerReporter> replacement) { reporter_slot().set(std::move(replacement)); }

}  // namespace velmar
