#pragma once
// The player engine as the settings commands and the black list see it: the four things they ask
// of running players. They reach the engine only through this seam, so that the library does not
// depend on the engine that lists its folders, and so that their tests can watch what they ask
// with a fake instead of running players.
//
// It lives with the library, the lowest module that asks, because the engine sits above the
// library (it lists the library's folders). The engine module defines player_engine() and
// set_player_engine(): until a test replaces it, the engine in use is the engine itself.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/app_handle.h"
#include "common/result.h"
#include "store/records.h"

namespace velmar {

class PlayerEngine {
 public:
  virtual ~PlayerEngine() = default;

  // Removes the player's runtime and tells it to stop; nothing when it has none.
  virtual void stop_player_runtime(std::string_view id) = 0;

  // Moves a running player on to its next track; fails when it has no runtime.
  virtual Status next_player_track_internal(std::string_view id) = 0;

  // Stops the player and starts it again when its record is playable, else marks it as not
  // playing; then tells the screens. Never call it while CONFIG_LOCK is held.
  virtual void apply_player_runtime_by_current_schedule(AppHandle& app,
                                                        const std::filesystem::path& config_path,
                                                        PlayerOutput player) = 0;

  // The title of the running player's progress (the path of the file it plays); empty when it
  // has no runtime.
  virtual std::string runtime_title(std::string_view id) = 0;
};

// The engine in use.
std::shared_ptr<PlayerEngine> player_engine();
// Replaces the engine in use (tests); null puts the engine itself back.
void set_player_engine(std::shared_ptr<PlayerEngine> replacement);

}  // namespace velmar
