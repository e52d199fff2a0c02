#pragma once
// The desktop shell: the web context, the windows, the command bridge and the screen events.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <webkit2/webkit2.h>

#include "commands/dispatcher.h"
#include "common/app_handle.h"
#include "shell/windows.h"

namespace velmar::shell {

class Shell;

// What a special build adds to the shell (the test binary's automation); the program adds none.
class ShellExtension {
 public:
  virtual ~ShellExtension() = default;
  virtual bool views_controlled_by_automation() const { return false; }
  virtual void register_commands(CommandRegistry&) {}
  // After the web context exists, before the window main opens.
  virtual void on_context_ready(Shell&) {}
};

class Shell {
 public:
  Shell(std::vector<std::string> argv, ShellExtension* extension);
  ~Shell();

  WebKitWebContext* context() const { return context_; }
  WindowManager& windows() { return *windows_; }
  CommandRegistry& registry() { return registry_; }
  AppHandle& app() { return *app_; }
  const std::vector<std::string>& argv() const { return argv_; }

  // Delivers an event to every page of the program. Main thread only.
  void broadcast(std::string_view event, const std::string& payload_json);

 private:
  friend int run(int argc, char** argv, ShellExtension* extension);
  std::vector<std::string> argv_;
  ShellExtension* extension_;
  WebKitWebContext* context_ = nullptr;
  CommandRegistry registry_;
  std::unique_ptr<AppHandle> app_;
  std::unique_ptr<WindowManager> windows_;
};

// Builds the application and runs its event loop until the last window has closed. Returns the
// process's exit code: 101 when the shell cannot start.
int run(int argc, char** argv, ShellExtension* extension = nullptr);

}  // namespace velmar::shell
