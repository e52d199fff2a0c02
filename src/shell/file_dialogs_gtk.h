#pragma once
// The desktop's native file and folder dialogs (GtkFileChooserNative: the desktop portal where
// GTK is told to use one, GTK's own dialog elsewhere), each modal to the window that asked for
// it. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "library/file_dialogs.h"
#include "shell/windows.h"

namespace velmar::shell {

// The dialogs open over the window named by the innermost AskingWindowScope, or over the window
// main when there is none or that window has gone.
std::shared_ptr<FileDialogs> make_gtk_file_dialogs(WindowManager& windows);

// Names the window whose command runs on the main thread, for as long as the scope lives, so
// that a dialog the command opens is modal to that window: while it is open, the page that asked
// cannot change the line the answer is meant for. Scopes nest (a dialog's own loop serves other
// windows' commands meanwhile); each puts back the one before it. Main thread only.
class AskingWindowScope {
 public:
  explicit AskingWindowScope(std::optional<std::string> label);
  ~AskingWindowScope();
  AskingWindowScope(const AskingWindowScope&) = delete;
  AskingWindowScope& operator=(const AskingWindowScope&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace velmar::shell
