#pragma once
// The setup hook: brings the back end to life once the window exists, before the event loop
// serves any command.

#include "common/app_handle.h"
#include "common/result.h"

namespace velmar {

// Runs on the main thread; always succeeds (a failing step is reported and start-up goes on).
Status setup_app(AppHandle& app);

}  // namespace velmar
