#pragma once
// The command bridge: the script message handler behind window.velmar.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "common/result.h"

namespace velmar::shell {

class Shell;

// The largest message a page may send: as large as the remote link takes from the server, far
// above the largest settings document the screens save.
inline constexpr std::size_t kMaxBridgeMessageBytes = 16u << 20;

// One message of a page: a JSON object, at most kMaxBridgeMessageBytes long and nested no deeper
// than the remote link accepts. Otherwise why it was refused.
Result<nlohmann::json> read_bridge_message(std::string_view text);

// A content manager carrying the bridge script (the program's pages only) and the handler.
WebKitUserContentManager* make_bridge_content_manager(Shell& shell, const std::string& bridge_script);

// Ties the handler of a content manager to the view that uses it, so messages name their sender.
void bind_bridge_view(WebKitUserContentManager* content, WebKitWebView* view);

}  // namespace velmar::shell
