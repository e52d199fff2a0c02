#pragma once
// The application's windows, each a GTK window holding one web view, known by label. The event
// loop ends when the last one closes.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/result.h"

namespace velmar::shell {

inline constexpr std::string_view kMainWindowLabel = "main";

struct WindowSpec {
  std::string label;
  std::string path = "/";  // the page, a path of the front end
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> x;
  std::optional<int> y;
  bool resizable = true;
  bool size_is_minimum = false;
};

class WindowManager {
 public:
  // Gives each new view its own content manager, so that a script message names its sender.
  using ContentManagerFactory = std::function<WebKitUserContentManager*()>;
  // Told of each new view (after it exists, before it loads anything).
  using ViewCreated = std::function<void(WebKitUserContentManager*, WebKitWebView*)>;

  WindowManager(WebKitWebContext* context, bool controlled_by_automation,
                ContentManagerFactory make_content_manager, ViewCreated view_created);

  // Creates and shows the window and loads spec.path (unless load is false). Fails when the
  // label is taken or invalid.
  Result<WebKitWebView*> open(const WindowSpec& spec, bool load = true);

  GtkWindow* find(std::string_view label) const;
  WebKitWebView* view(std::string_view label) const;
  std::optional<std::string> label_of(WebKitWebView* view) const;
  std::vector<WebKitWebView*> views() const;

 private:
  struct Entry {
    GtkWindow* window;
    WebKitWebView* view;
  };
  static void on_destroy(GtkWidget* widget, gpointer self);

  WebKitWebContext* context_;
  bool controlled_by_automation_;
  ContentManagerFactory make_content_manager_;
  ViewCreated view_created_;
  std::map<std::string, Entry, std::less<>> windows_;
};

}  // namespace velmar::shell
