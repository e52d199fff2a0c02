#include "socket/remote_reporter.h"

#include "socket/socket_sync.h"

namespace velmar {

namespace {

class RemoteReporter final : public Reporter {
 public:
  void send_player_track_start_update(const AppHandle& app, const PlayerOutput& player,
                                      const std::string& file_path) override {
    velmar::send_player_track_start_update(app, player, file_path);
  }
  void send_player_is_playing_update(const AppHandle& app, const std::filesystem::path& config_path,
                                     std::string_view player_id, uint8_t is_playing) override {
    velmar::send_player_is_playing_update(app, config_path, player_id, is_playing);
  }
  void send_player_column_update(const AppHandle& app, const nlohmann::json& payload) override {
    velmar::send_player_column_update(app, payload);
  }
};

}  // namespace

std::shared_ptr<Reporter> make_remote_reporter() { return std::make_shared<RemoteReporter>(); }

}  // namespace velmar
