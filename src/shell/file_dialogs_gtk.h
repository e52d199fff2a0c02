#pragma once
// The desktop's native file and folder dialogs (GtkFileChooserNative: the desktop portal where
// one runs, GTK's own dialog elsewhere), opened over the window main. Main thread only.

#include <memory>

#include "library/file_dialogs.h"
#include "shell/windows.h"

namespace velmar::shell {

std::shared_ptr<FileDialogs> make_gtk_file_dialogs(WindowManager& windows);

}  // namespace velmar::shell
