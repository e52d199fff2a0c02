#include "shell/scheme.h"

#include <array>
#include <utility>

#include <gio/gio.h>
#include <libsoup/soup.h>

namespace velmar::shell {

namespace {

// No slash at the end: the paths appended to it bring their own.
constexpr const char* kUiRoot = "/com/velmar/player/ui";

// Asks the bundle's index only, without loading the data; size and flags are filled in but not
// used.
bool resource_exists(const std::string& path) {
  gsize size = 0;
  guint32 flags = 0;
  return g_resources_get_info(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &size, &flags, nullptr);
}

// Compares the end of the path, case-sensitively. The order of the table does not matter:
// "app.mjs" ends in "mjs", which is not ".js". Other suffixes go to GLib's guess.
std::string content_type_for(const std::string& path) {
  // Module scripts load only with a JavaScript type; name the web types here.
  static const std::array<std::pair<const char*, const char*>, 12> known = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".map", "application/json"},
  }};
  for (const auto& [suffix, type] : known) {
    const std::string_view s(suffix);
    // The length test comes first because the subtraction is unsigned: a 3-character path against
    // ".html" would wrap around.
    if (path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0) return type;
  }
  gboolean uncertain = FALSE;
  // Guesses from the name alone, as no data is passed. Either step may give null, which ends as
  // application/octet-stream.
  gchar* guessed = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
  gchar* mime = guessed ? g_content_type_get_mime_type(guessed) : nullptr;
  std::string type = mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(guessed);
  return type;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr || !is_app_uri(uri)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  const std::string asset = resolve_asset(path ? path : "/");
  GError* error = nullptr;
  GBytes* bytes = g_resources_lookup_data(asset.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  // Reached when index.html itself is not in the bundle, since resolve_asset returns that fallback
  // without looking it up.
  if (bytes == nullptr) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream keeps its own reference to the bytes, so the unrefs at the end do not cut off a
  // read still going on.
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  // Typed by the resolved file, not the requested path: a front-end route without a suffix is
  // served as index.html and must be text/html.
  const std::string content_type = content_type_for(asset);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  // The page's own fetches see the headers, not the response's content type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  // The response takes ownership of the headers, so they are not released here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

bool is_app_uri(std::string_view uri) {
  if (uri.substr(0, kAppOrigin.size()) != kAppOrigin) return false;
  const std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string resolve_asset(std::string_view request_path) {
  const std::string index = std::string(kUiRoot) + "/index.html";
  // Decoded before the checks, so that "/a/%2e%2e/b" is seen as "/a/../b" and gets the index. A
  // malformed escape or "%00" gives null.
  gchar* decoded = g_uri_unescape_string(std::string(request_path).c_str(), nullptr);
  if (decoded == nullptr) return index;
  std::string path = decoded;
  g_free(decoded);
  if (path.empty() || path.back() == '/' || path.find("/../") != std::string::npos ||
      path.find('\0') != std::string::npos) {
    return index;
  }
  if (path.front() != '/') path.insert(path.begin(), '/');
  const std::string candidate = kUiRoot + path;
  return resource_exists(candidate) ? candidate : index;
}

void register_app_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
}

}  // namespace velmar::shell
