#pragma once
// The web context that every window of the program shares, and what its web and network
// processes are told when they start.

#include <webkit2/webkit2.h>

namespace velmar::shell {

// How often the web and network processes measure their own memory.
inline constexpr double kMemoryCheckSeconds = 300;

// An ephemeral context (nothing of the pages is kept on disk) whose web processes, and the
// network processes started from now on, check their memory every kMemoryCheckSeconds. The
// caller owns the returned reference.
WebKitWebContext* make_web_context();

}  // namespace velmar::shell
