#pragma once
// What the engine tells the server about a player, behind a seam: the remote link (a module above
// the engine) puts in the real reporter at start-up, tests put in a recording one. Every call
// takes the values that the engine already holds, so no report reads the settings document again.
// Every call returns at once; the network work runs in a task of the reporter's own, and its
// failure never reaches the caller.

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "store/records.h"

namespace velmar {

class AppHandle;

class PlayerReporter {
 public:
  virtual ~PlayerReporter() = default;

  // A track of the player has started.
  virtual void send_player_track_start_update(const AppHandle& app, const PlayerOutput& player,
                                              const std::string& file_path) = 0;
  // The player's playing state changed (0 or 1); nothing is sent for a player without a region id.
  virtual void send_player_is_playing_update(const AppHandle& app, const PlayerOutput& player,
                                             uint8_t is_playing) = 0;
  // One column update of a player (for example its volume).
  virtual void send_player_column_update(const AppHandle& app, const nlohmann::json& payload) = 0;
};

// The reporter in use; one that drops every report until set_player_reporter is called.
std::shared_ptr<PlayerReporter> player_reporter();
// Replaces the reporter in use (null puts back the dropping one).
void set_player_reporter(std::shared_ptr<PlayerReporter> replacement);

}  // namespace velmar
