/*
 * Starts the application and passes events on to its pages. The start-up order matters: resources
 * are registered before anything is looked up in them, the context and scheme exist before
 * windows, the window manager before the file dialogs, and the main window before the
 * application's setup. One Shell object holds what these parts share, and a failure reported along
 * the way returns 101 before the event loop starts.
 */
#include "shell/shell.h"

#include <exception>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "commands/command_table.h"
#include "commands/setup_app.h"
#include "common/log.h"
#include "shell/bridge.h"
#include "shell/file_dialogs_gtk.h"
#include "shell/gtk_app_handle.h"
#include "shell/main_thread.h"
#include "shell/scheme.h"
#include "shell/web_context.h"

// C linkage keeps the name unmangled, so that it matches a definition compiled as C.
extern "C" void velmar_resources_register_resource(void);

namespace velmar::shell {

namespace {

constexpr const char* kBridgeResource = "/com/velmar/player/shell/bridge.js";

// Copies the text, so the resource's bytes can be released at once; a missing resource gives
// nullopt.
std::optional<std::string> load_resource_text(const char* path) {
  GBytes* bytes = g_resources_lookup_data(path, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data, size);
  g_bytes_unref(bytes);
  return text;
}

}  // namespace

// The extension may be null and is not owned: the caller keeps it alive.
Shell::Shell(std::vector<std::string> argv, ShellExtension* extension)
    : argv_(std::move(argv)), extension_(extension) {}

Shell::~Shell() {
  if (context_ != nullptr) g_object_unref(context_);
}

void Shell::broadcast(std::string_view event, const std::string& payload_json) {
  // Dumping the name as JSON makes it a quoted, escaped script literal; the payload goes in as it
  // is and must already be valid JSON. Event "tick" with payload 1 gives the call ("tick",1). A
  // page that has not defined the function yet skips the event, and nothing queues it.
  const std::string script = "window.__velmarDeliver&&window.__velmarDeliver(" +
                             nlohmann::json(std::string(event)).dump() + "," + payload_json + ");";
  for (WebKitWebView* view : windows_->views()) {
    const char* uri = webkit_web_view_get_uri(view);
    // The address is null before a view's first load; pages of another origin get no events.
    if (uri == nullptr || !is_app_uri(uri)) continue;
    // With no callback given, a script error in the page is not reported here.
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
}

int run(int argc, char** argv, ShellExtension* extension) {
  // First, because emit and restart compare thread ids with the one stored here.
  mark_main_thread();
  // Copied before GTK starts, since gtk_init_check removes the options it knows from argv and a
  // restart passes on this list.
  std::vector<std::string> arguments(argv, argv + argc);
  if (!gtk_init_check(&argc, &argv)) {
    log_err("running the application failed: the display cannot be opened");
    return 101;
  }

  // Heap-allocated and never freed: detached threads and tasks may still use the handle at exit.
  auto* shell = new Shell(arguments, extension);
  std::optional<std::string> bridge_script;
  try {
    velmar_resources_register_resource();
    bridge_script = load_resource_text(kBridgeResource);
    if (!bridge_script) throw std::runtime_error("the bridge script is missing from the bundle");
    register_all_commands(shell->registry_);
    // Added to the same registry, after the program's own commands.
    if (extension != nullptr) extension->register_commands(shell->registry_);
  } catch (const std::exception& error) {
    log_err("creating the application configuration failed: {}", error.what());
    return 101;
  }

  shell->app_ = std::make_unique<GtkAppHandle>(*shell);
  shell->context_ = make_web_context();
  register_app_scheme(shell->context_);
  const bool automation = extension != nullptr && extension->views_controlled_by_automation();
  // The first callback captures a copy of the script, so the manager can make a bridge for a
  // window without depending on run's local variable.
  shell->windows_ = std::make_unique<WindowManager>(
      shell->context_, automation,
      [shell, script = *bridge_script] { return make_bridge_content_manager(*shell, script); },
      [](WebKitUserContentManager* content, WebKitWebView* view) { bind_bridge_view(content, view); });
  set_file_dialogs(make_gtk_file_dialogs(*shell->windows_));
  if (extension != nullptr) extension->on_context_ready(*shell);

  WindowSpec main_window;
  main_window.label = std::string(kMainWindowLabel);
  main_window.path = "/";
  main_window.title = "Velmar Player";
  main_window.width = 1000;
  main_window.height = 480;
  main_window.resizable = false;
  main_window.size_is_minimum = true;
  auto opened = shell->windows_->open(main_window);
  if (!opened) {
    log_err("running the application failed: {}", opened.error());
    return 101;
  }

  (void)setup_app(shell->app());
  // Serves the default main context, where post_to_main queues work from other threads.
  gtk_main();
  return 0;
}

}  // namespace velmar::shell
