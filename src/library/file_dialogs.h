#pragma once
// Choosing a file or a folder with the desktop's native dialogs. The dialogs belong to the window
// shell, which puts its own in place at start; the core only says what to ask for and answers.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/app_handle.h"

namespace velmar {

// One named filter of a file dialog: the extensions it admits, without the dot.
struct FileDialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // Blocks until the operator has chosen one existing file (its path's bytes) or cancelled
  // (none). No title, no starting folder.
  virtual std::optional<std::string> pick_file(const std::vector<FileDialogFilter>& filters) = 0;
  // The same for one folder.
  virtual std::optional<std::string> pick_directory() = 0;
};

// The dialogs in use; until the shell sets its own, every dialog answers as cancelled.
std::shared_ptr<FileDialogs> file_dialogs();
// Replaces the dialogs in use (null puts back the ones that answer as cancelled).
void set_file_dialogs(std::shared_ptr<FileDialogs> replacement);

// The one filter of select_file: "Audio" with mp3, wav and flac.
const std::vector<FileDialogFilter>& audio_file_filters();

// Command select_file: the chosen file's path (bytes that are not UTF-8 replaced by U+FFFD), or
// none when the dialog was cancelled.
std::optional<std::string> select_file(AppHandle& app);

// Command select_directory: the same for a folder, without a filter.
std::optional<std::string> select_directory(AppHandle& app);

}  // namespace velmar
