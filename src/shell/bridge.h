#pragma once
// The command bridge: the script message handler behind window.velmar.

#include <string>

#include <webkit2/webkit2.h>

namespace velmar::shell {

class Shell;

// A content manager carrying the bridge script (the program's pages only) and the handler.
WebKitUserContentManager* make_bridge_content_manager(Shell& shell, const std::string& bridge_script);

// Ties the handler of a content manager to the view that uses it, so messages name their sender.
void bind_bridge_view(WebKitUserContentManager* content, WebKitWebView* view);

}  // namespace velmar::shell
