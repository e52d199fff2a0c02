#pragma once
// The app:// scheme: the embedded front end served from the GResource bundle.

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace velmar::shell {

inline constexpr std::string_view kAppOrigin = "app://localhost";

// True for addresses of the program's own pages (app://localhost/...).
bool is_app_uri(std::string_view uri);

// The embedded file for a request path: the file itself when the bundle has it, else index.html
// (routes of the front end). The result is a resource path.
std::string resolve_asset(std::string_view request_path);

void register_app_scheme(WebKitWebContext* context);

}  // namespace velmar::shell
