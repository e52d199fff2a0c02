/*
 * Shows a native file or folder chooser and hands back the chosen path, or nothing when the
 * operator gives no answer. Both picks share one routine, which looks up the window to sit over in
 * a main-thread slot, blocks in the dialog and copies the result out. The scope class at the end
 * fills that slot, so a scope has to be alive before a command asks for a dialog.
 */
#include "shell/file_dialogs_gtk.h"

#include <gtk/gtk.h>

#include <cctype>
#include <string>
#include <utility>

namespace velmar::shell {

namespace {

// The label of the window whose main-thread command runs now; touched on the main thread only.
std::optional<std::string>& asking_window() {
  // Never deleted, so the slot has no destructor at exit and a scope that ends late still finds
  // it.
  static auto* const label = new std::optional<std::string>;
  return *label;
}

// "*.[mM][pP]3": GTK 3 matches patterns case by case, and SONG.MP3 plays like song.mp3.
std::string any_case_pattern(const std::string& extension) {
  // The extension comes without its dot: ".mp3" would give a pattern with two dots.
  std::string pattern = "*.";
  for (const char c : extension) {
    // isalpha is undefined for negative values, which a plain char may hold for bytes above 127.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

class GtkFileDialogs final : public FileDialogs {
 public:
  explicit GtkFileDialogs(WindowManager& windows) : windows_(windows) {}

  std::optional<std::string> pick_file(const std::vector<FileDialogFilter>& filters) override {
    return run(GTK_FILE_CHOOSER_ACTION_OPEN, filters);
  }
  std::optional<std::string> pick_directory() override {
    return run(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {});
  }

 private:
  std::optional<std::string> run(GtkFileChooserAction action, const std::vector<FileDialogFilter>& filters) {
    // Read before the dialog's loop starts, because commands served inside that loop put their own
    // labels here.
    const std::optional<std::string>& asking = asking_window();
    GtkWindow* parent = asking ? windows_.find(*asking) : nullptr;
    if (parent == nullptr) parent = windows_.find(kMainWindowLabel);
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, parent, action, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    // Only a local file has a path for the filename call below to return.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    for (const FileDialogFilter& wanted : filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, wanted.name.c_str());
      for (const std::string& extension : wanted.extensions)
        gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
      gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the floating reference
    }

    // Runs a nested main loop until the operator answers; the command waits here, as specified.
    const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog));
    std::optional<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
      // An accepted answer can still have no filename; that counts as no choice.
      if (gchar* filename = gtk_file_chooser_get_filename(chooser)) {
        chosen.emplace(filename);
        g_free(filename);
      }
    }
    // Destroying takes the dialog off the screen but leaves our reference, which the unref then
    // drops.
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
    g_object_unref(dialog);
    return chosen;
  }

  WindowManager& windows_;
};

}  // namespace

std::shared_ptr<FileDialogs> make_gtk_file_dialogs(WindowManager& windows) {
  return std::make_shared<GtkFileDialogs>(windows);
}

// With "a" in the slot, a scope for "b" stores "b" and keeps "a". An empty label replaces it too,
// which sends dialogs to the main window.
AskingWindowScope::AskingWindowScope(std::optional<std::string> label)
    : previous_(std::exchange(asking_window(), std::move(label))) {}

AskingWindowScope::~AskingWindowScope() { asking_window() = std::move(previous_); }

}  // namespace velmar::shell
