#pragma once
// The application handle that commands, threads and tasks receive.

#include "common/app_handle.h"

namespace velmar::shell {

class Shell;

class GtkAppHandle : public AppHandle {
 public:
  explicit GtkAppHandle(Shell& shell) : shell_(shell) {}

  // Hops to the main thread without waiting for it; on the main thread delivers at once.
  Status emit(std::string_view event, const nlohmann::json& payload) override;
  // g_get_user_data_dir()/com.velmar.player
  Result<std::filesystem::path> app_data_dir() const override;
  // Replaces this process with a fresh start of the same program and arguments; returns only
  // when that cannot be done. Always done on the main thread: a caller on another thread waits
  // for it (at most 30 s for the main thread to take it up).
  Status restart() override;

 private:
  Shell& shell_;
};

}  // namespace velmar::shell
