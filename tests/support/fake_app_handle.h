#pragma once
// An AppHandle for tests: records every emitted event, names $XDG_DATA_HOME/com.velmar.player as
// the data directory (or fails with a given text), and counts restart requests (which return, as
// the program's do only when the restart failed; fail_restart makes them fail).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/app_handle.h"

namespace velmar::testing {

struct EmittedEvent {
  std::string name;
  nlohmann::json payload;
};

class FakeAppHandle : public AppHandle {
 public:
  Status emit(std::string_view event, const nlohmann::json& payload) override;
  Result<std::filesystem::path> app_data_dir() const override;
  Status restart() override;

  // From now on emitting this event fails with the text, and it is not recorded.
  void fail_emit(std::string event, std::string error);

  // From now on app_data_dir fails with this text; clear_data_dir_error undoes it.
  void fail_data_dir(std::string error);
  void clear_data_dir_error();

  // From now on restart fails with this text (still counted).
  void fail_restart(std::string error);

  // $XDG_DATA_HOME/com.velmar.player and the document in it, whatever fail_data_dir says.
  static std::filesystem::path data_dir();
  static std::filesystem::path config_path();

  std::vector<EmittedEvent> events() const;
  std::vector<std::string> event_names() const;
  size_t count(std::string_view name) const;
  void clear_events();
  int restarts() const;

  // Waits until at least `times` events of this name were emitted; false on time-out.
  bool wait_for(std::string_view name, size_t times, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable emitted_;
  std::vector<EmittedEvent> events_;
  std::optional<std::string> data_dir_error_;
  std::map<std::string, std::string> failing_events_;
  std::optional<std::string> restart_error_;
  int restarts_ = 0;
};

}  // namespace velmar::testing
