#pragma once
// What the end-to-end test binary adds to the shell: WebDriver automation (only with
// --automation) and two commands that let the suites reach the event and failure paths.

#include "shell/shell.h"

namespace velmar::e2e {

class AutomationExtension : public shell::ShellExtension {
 public:
  explicit AutomationExtension(bool automation) : automation_(automation) {}

  bool views_controlled_by_automation() const override { return automation_; }
  void register_commands(CommandRegistry& registry) override;
  void on_context_ready(shell::Shell& shell) override;

 private:
  bool automation_;
};

}  // namespace velmar::e2e
