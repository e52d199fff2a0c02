/*
 * Connects the reporter interfaces of the engine and the library to the functions that send to the
 * server. One RemoteReporter serves both interfaces: player updates are passed straight on, while
 * a black-list save runs as a report task and logs its outcome.
 */
#include "socket/remote_reporter.h"

#include <memory>

#include "common/log.h"
#include "engine/player_reporter.h"
#include "library/black_list_reporter.h"
#include "socket/report_task.h"
#include "socket/socket_sync.h"

namespace velmar {

namespace {

class RemoteReporter final : public PlayerReporter, public BlackListReporter {
 public:
  void send_player_track_start_update(const AppHandle& app, const PlayerOutput& player,
                                      const std::string& file_path) override {
    // The velmar:: is needed: inside the class the bare name finds this member, which would then
    // call itself without end.
    velmar::send_player_track_start_update(app, player, file_path);
  }
  void send_player_is_playing_update(const AppHandle& app, const PlayerOutput& player,
                                     uint8_t is_playing) override {
    velmar::send_player_is_playing_update(app, player, is_playing);
  }
  void send_player_column_update(const AppHandle& app, const nlohmann::json& payload) override {
    velmar::send_player_column_update(app, payload);
  }
  void sync_black_list_save(const AppHandle& app, const nlohmann::json& payload) override {
    // The payload is copied into the task, but app is held by reference and has to outlive it;
    // wait_for_report_tasks lets an owner wait for that.
    spawn_report_task([&app, payload] {
      const Result<nlohmann::json> result = velmar::sync_black_list_save(app, payload);
      if (result) {
        // With its default error handler dump throws on invalid UTF-8; replace keeps the log line
        // possible.
        log_out("[black_list_create] sync başarılı: {}",
                result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      } else {
        log_err("[black_list_create] sync hatası: {}", result.error());
      }
    });
  }
};

}  // namespace

void install_remote_reporter() {
  const auto remote = std::make_shared<RemoteReporter>();
  set_player_reporter(remote);
  set_black_list_reporter(remote);
}

void remove_remote_reporter() {
  set_player_reporter(nullptr);
  set_black_list_reporter(nullptr);
}

}  // namespace velmar
