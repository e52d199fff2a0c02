/*
 * Opens labelled GTK windows that each hold one WebKit view, and keeps them in a map until GTK
 * destroys them. open checks the WindowSpec, builds the view and its window, registers the pair,
 * tells view_created_ and only then loads the page. The signal handlers connected there govern
 * what a page can do afterwards: navigate, ask for another view or close its window. When a window
 * is destroyed, on_destroy removes its entry and quits the main loop once the map is empty. That
 * handler gets the manager as a raw pointer, so the manager must outlive its windows.
 */
#include "shell/windows.h"


#include <fmt/format.h>

#include "common/log.h"
#include "shell/scheme.h"

namespace velmar::shell {

namespace {

// Accepts only ASCII letters, digits and the four signs - _ / : so main/2 passes, while an empty
// label, a space or an accented letter is refused. The explicit ranges do not depend on the
// locale.
bool valid_label(std::string_view label) {
  if (label.empty()) return false;
  for (const char c : label) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '/' || c == ':';
    if (!ok) return false;
  }
  return true;
}

// Only the program's own pages may be shown; everything else is refused, including windows a
// page tries to open by itself.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = webkit_uri_request_get_uri(request);
      if (uri != nullptr && is_app_uri(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        log_err("[shell] navigation refused: {}", uri ? uri : "(none)");
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    // Other kinds, such as response decisions, are left to WebKit's own handling; TRUE above means
    // that the decision has been made here.
    default:
      return FALSE;
  }
}

// A fixed-size window put back to its size: without a window manager nothing else stops a
// resize that bypasses GTK's own constraints.
gboolean keep_fixed_size(GtkWidget* widget, GdkEventConfigure* event, gpointer) {
  GdkGeometry* fixed = static_cast<GdkGeometry*>(g_object_get_data(G_OBJECT(widget), "velmar-fixed-size"));
  if (fixed != nullptr && (event->width != fixed->min_width || event->height != fixed->min_height)) {
    gdk_window_resize(event->window, fixed->min_width, fixed->min_height);
  }
  return FALSE;
}

// A null answer to the create signal means that no new view is made for the page.
GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void close_window(WebKitWebView* view, gpointer) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // For a view outside a window gtk_widget_get_toplevel returns the topmost widget, perhaps the
  // view itself, hence the type check. Destroying the window leads to on_destroy, which drops its
  // entry.
  if (GTK_IS_WINDOW(toplevel)) gtk_widget_destroy(toplevel);
}

}  // namespace

WindowManager::WindowManager(WebKitWebContext* context, bool controlled_by_automation,
                             ContentManagerFactory make_content_manager, ViewCreated view_created)
    : context_(context),
      controlled_by_automation_(controlled_by_automation),
      make_content_manager_(std::move(make_content_manager)),
      view_created_(std::move(view_created)) {}

Result<WebKitWebView*> WindowManager::open(const WindowSpec& spec, bool load) {
  if (!valid_label(spec.label)) return fail(fmt::format("invalid window label: {}", spec.label));
  if (windows_.count(spec.label) != 0) {
    return fail(fmt::format("a window with the label {} already exists", spec.label));
  }
  if (spec.width <= 0 || spec.height <= 0) return fail("window size must be positive");

  WebKitUserContentManager* content = make_content_manager_();
  // These three properties can only be set while the view is constructed, so they go into
  // g_object_new and not into setters afterwards.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                             "user-content-manager", content,
                                             "is-controlled-by-automation", controlled_by_automation_,
                                             nullptr));
  // The view keeps its own reference to the content manager; this gives back the one held here.
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_view), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(close_window), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
  if (spec.size_is_minimum) gtk_widget_set_size_request(GTK_WIDGET(view), spec.width, spec.height);
  gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
  if (!spec.resizable && spec.size_is_minimum) {
    // The hints tell a window manager; the size check covers resizes that bypass them.
    auto* fixed = g_new0(GdkGeometry, 1);
    // Equal minimum and maximum leave one allowed size: an 800 by 600 spec gives 800 for both
    // widths and 600 for both heights. keep_fixed_size reads this same block, which g_free
    // releases along with the window.
    fixed->min_width = fixed->max_width = spec.width;
    fixed->min_height = fixed->max_height = spec.height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, fixed,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    g_object_set_data_full(G_OBJECT(window), "velmar-fixed-size", fixed, g_free);
    g_signal_connect(window, "configure-event", G_CALLBACK(keep_fixed_size), nullptr);
  }
  if (spec.x && spec.y) gtk_window_move(GTK_WINDOW(window), *spec.x, *spec.y);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  // Registered before view_created_ runs, so that the callback can already find the view through
  // label_of. The entry only borrows its pointers; GTK owns the widgets.
  windows_.emplace(spec.label, Entry{GTK_WINDOW(window), view});
  // on_destroy receives just the widget and the manager, so the window carries its own copy of the
  // label.
  g_object_set_data_full(G_OBJECT(window), "velmar-label", g_strdup(spec.label.c_str()), g_free);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);

  if (view_created_) view_created_(webkit_web_view_get_user_content_manager(view), view);
  if (load) {
    // The path is appended directly to the origin and needs a leading slash: settings becomes
    // /settings, and an empty path becomes /.
    std::string path = spec.path.empty() || spec.path.front() != '/' ? "/" + spec.path : spec.path;
    webkit_web_view_load_uri(view, (std::string(kAppOrigin) + path).c_str());
  }
  gtk_widget_show_all(window);
  return view;
}

void WindowManager::on_destroy(GtkWidget* widget, gpointer self) {
  auto* manager = static_cast<WindowManager*>(self);
  const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "velmar-label"));
  if (label != nullptr) manager->windows_.erase(std::string(label));
  if (manager->windows_.empty()) gtk_main_quit();
}

GtkWindow* WindowManager::find(std::string_view label) const {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.window;
}

WebKitWebView* WindowManager::view(std::string_view label) const {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.view;
}

std::optional<std::string> WindowManager::label_of(WebKitWebView* view) const {
  // The map is keyed by label, so the reverse lookup walks it and compares pointers; a view whose
  // window is gone gives nullopt.
  for (const auto& [label, entry] : windows_) {
    if (entry.view == view) return label;
  }
  return std::nullopt;
}

std::vector<WebKitWebView*> WindowManager::views() const {
  std::vector<WebKitWebView*> all;
  for (const auto& [label, entry] : windows_) all.push_back(entry.view);
  return all;
}

}  // namespace velmar::shell
