#pragma once
// What the engine and the library tell the server about a player, behind a seam: the remote link
// puts in the real reporter at start-up, tests put in a recording one. Every call returns at
// once; the network work runs in a task of the reporter's own, and its failure never reaches the
// caller.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/records.h"

namespace velmar {

class AppHandle;

class Reporter {
 public:
  virtual ~Reporter() = default;

  // A track of the player has started.
  virtual void send_player_track_start_update(const AppHandle& app, const PlayerOutput& player,
                                              const std::string& file_path) = 0;
  // The player's playing state changed (0 or 1).
  virtual void send_player_is_playing_update(const AppHandle& app, const std::filesystem::path& config_path,
                                             std::string_view player_id, uint8_t is_playing) = 0;
  // One column update of a player (for example its volume).
  virtual void send_player_column_update(const AppHandle& app, const nlohmann::json& payload) = 0;
  // A file was put on the black list; the payload holds description, file_name, file_path,
  // source, user_id and username. The outcome is printed, never handed back.
  virtual void sync_black_list_save(const AppHandle& app, const nlohmann::json& payload) = 0;
};

// The reporter in use; one that drops every report until set_reporter is called.
std::shared_ptr<Reporter> reporter();
// Replaces the reporter in use (null puts back the dropping one).
void set_reporter(std::shared_ptr<Reporter> replacement);

}  // namespace velmar
