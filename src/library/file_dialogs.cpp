/*
 * Keeps the dialogs in use in one mutex-guarded slot and runs both select commands through them.
 * Callers get a shared_ptr copy, so an open dialog's object stays alive if set_file_dialogs swaps
 * in another.
 */
#include "library/file_dialogs.h"

#include <mutex>
#include <utility>

#include "common/text.h"

namespace velmar {

namespace {

class NoDialogs final : public FileDialogs {
 public:
  std::optional<std::string> pick_file(const std::vector<FileDialogFilter>&) override { return std::nullopt; }
  std::optional<std::string> pick_directory() override { return std::nullopt; }
};

struct Slot {
  std::mutex mutex;
  std::shared_ptr<FileDialogs> current = std::make_shared<NoDialogs>();
};

Slot& slot() {
  // Never deleted, so the slot stays usable while other statics are being destroyed at exit.
  static Slot* const instance = new Slot;
  return *instance;
}

std::optional<std::string> as_text(std::optional<std::string> path) {
  if (!path) return std::nullopt;
  return utf8_lossy(*path);
}

}  // namespace

std::shared_ptr<FileDialogs> file_dialogs() {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  return s.current;
}

void set_file_dialogs(std::shared_ptr<FileDialogs> replacement) {
  // Keeps current from ever being null, which the select commands rely on when they call through
  // it unchecked.
  if (!replacement) replacement = std::make_shared<NoDialogs>();
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  s.current = std::move(replacement);
}

const std::vector<FileDialogFilter>& audio_file_filters() {
  static const std::vector<FileDialogFilter> filters = {{"Audio", {"mp3", "wav", "flac"}}};
  return filters;
}

std::optional<std::string> select_file(AppHandle&) {
  // The lock is not held while the dialog is open: it waits on the operator.
  return as_text(file_dialogs()->pick_file(audio_file_filters()));
}

std::optional<std::string> select_directory(AppHandle&) {
  return as_text(file_dialogs()->pick_directory());
}

}  // namespace velmar
