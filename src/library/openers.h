#pragma once
// Showing folders in the desktop's file manager through the desktop opener (`xdg-open`, found on
// PATH): a folder as given, the folder of a file, and the folder of the settings document.

#include <string>

#include "common/app_handle.h"
#include "common/result.h"

namespace velmar {

// Runs the opener on the target and waits for it; fails with how it ended or why it did not
// start.
Status run_desktop_opener(const std::string& target);

// Starts the opener on the target without waiting; the finished child is still reaped, by a
// thread of its own. Fails when it cannot start.
Status start_desktop_opener(const std::string& target);

// Command open_directory: opens the path as received, waits for the opener and ignores how it
// went.
void open_directory(AppHandle& app, const std::string& path);

// Command show_file_in_folder: opens the folder that holds the path (a folder's own parent for a
// folder); the file is not selected.
Status show_file_in_folder(AppHandle& app, const std::string& file_path);

// Command open_config_directory: writes the default document when there is none, then starts the
// opener on its folder.
Status open_config_directory(AppHandle& app);

}  // namespace velmar
