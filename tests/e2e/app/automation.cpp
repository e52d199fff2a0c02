#include "automation.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "commands/command_args.h"
#include "common/log.h"

namespace velmar::e2e {

namespace {

inline constexpr std::string_view kEvent = "event";
inline constexpr std::string_view kMessage = "message";

struct AnyPayload {
  static constexpr std::string_view key = "payload";
  using type = nlohmann::json;
  static Result<type> read(const nlohmann::json& value) { return value; }
};

WebKitWebView* create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* shell = static_cast<shell::Shell*>(data);
  // The session's first browsing context is the window main; later ones get new windows.
  static bool main_given = false;
  if (!main_given) {
    main_given = true;
    if (WebKitWebView* main = shell->windows().view(shell::kMainWindowLabel)) return main;
  }
  static int next = 1;
  shell::WindowSpec spec;
  spec.label = fmt::format("automation-{}", next++);
  spec.title = spec.label;
  auto opened = shell->windows().open(spec, false);
  return opened ? opened.value() : nullptr;
}

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer shell) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "velmar-player-e2e");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(create_web_view), shell);
}

}  // namespace

void AutomationExtension::register_commands(CommandRegistry& registry) {
  // Sends an event from a thread of its own, as watchers and playback threads do.
  registry.add(make_command<args::Text<kEvent>, AnyPayload>(
      "e2e_emit_from_thread", RunsOn::main, [](AppHandle& app, std::string event, nlohmann::json payload) {
        std::thread([&app, event = std::move(event), payload = std::move(payload)] {
          try {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            (void)app.emit(event, payload);
          } catch (const std::exception& error) {
            velmar::log_err("[e2e] {}", error.what());
          }
        }).detach();
      }));
  // Answers from the task pool, as the three task commands do.
  registry.add(make_command<args::Text<kMessage>>(
      "e2e_task_echo", RunsOn::task, [](AppHandle&, std::string message) -> Result<std::string> {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (message.empty()) return fail("empty message");
        return message;
      }));
  // Restarts the program, as the remote link's restart does.
  registry.add(make_command<>("e2e_restart", RunsOn::main, [](AppHandle& app) -> Status {
    return app.restart();
  }));
  // A body that fails with the given text.
  registry.add(make_command<args::Text<kMessage>>(
      "e2e_fail", RunsOn::main, [](AppHandle&, std::string message) -> Status { return fail(message); }));
}

void AutomationExtension::on_context_ready(shell::Shell& shell) {
  if (!automation_) return;
  webkit_web_context_set_automation_allowed(shell.context(), TRUE);
  g_signal_connect(shell.context(), "automation-started", G_CALLBACK(automation_started), &shell);
}

}  // namespace velmar::e2e
