#pragma once
// The reporter that the application installs: the engine's and the library's reports go to the
// server.

#include <memory>

#include "common/reporter.h"

namespace velmar {

std::shared_ptr<Reporter> make_remote_reporter();

}  // namespace velmar
