#pragma once
// The window shell as the core sees it: every command, thread and task gets one.
// The production implementation lives in the shell; tests use their own.

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace velmar {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends a named event to every open window. Callable from any thread; never waits for the
  // main thread. Fails only when the event cannot be queued.
  virtual Status emit(std::string_view event, const nlohmann::json& payload) = 0;

  // The per-user application data directory (not created here).
  virtual Result<std::filesystem::path> app_data_dir() const = 0;

  // Ends this process and starts the program again. Returns only when that could not be done,
  // with the reason; the program then goes on as it was.
  virtual Status restart() = 0;
};

// Application identifier; names the data directory.
inline constexpr std::string_view kAppIdentifier = "com.velmar.player";

}  // namespace velmar
