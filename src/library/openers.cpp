#include "library/openers.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "common/path_text.h"
#include "common/process.h"
#include "store/document_store.h"

namespace velmar {

namespace {

constexpr const char* kOpener = "xdg-open";

// The opener takes a leading '-' as an option of its own; "./" keeps the same relative path.
std::string as_operand(const std::string& target) {
  return target.starts_with('-') ? "./" + target : target;
}

Result<Subprocess> spawn_opener(const std::string& target) {
  // Standard input stays ours alone; what the opener prints goes to our log.
  return spawn_process({kOpener, as_operand(target)}, ChildStdio::Null, ChildStdio::Inherit,
                       ChildStdio::Inherit);
}

}  // namespace

Status run_desktop_opener(const std::string& target) {
  auto child = spawn_opener(target);
  if (!child) return fail(child.error());
  auto status = child->wait_status();
  if (!status) return fail(status.error());
  if (!exit_status_success(*status)) return fail(exit_status_text(*status));
  return {};
}

Status start_desktop_opener(const std::string& target) {
  auto child = spawn_opener(target);
  if (!child) return fail(child.error());
  auto running = std::make_shared<Subprocess>(std::move(child).value());
  try {
    std::thread([running] {
      try {
        running->wait();
      } catch (...) {
        // Nothing may escape a detached thread.
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to wait with: wait here rather than leave a zombie behind.
    running->wait();
  }
  return {};
}

void open_directory(AppHandle&, const std::string& path) { (void)run_desktop_opener(path); }

Status show_file_in_folder(AppHandle&, const std::string& file_path) {
  std::error_code error;
  if (!std::filesystem::exists(file_path, error)) return fail("Dosya bulunamadı.");
  const auto parent = path_parent(file_path);
  if (!parent) return fail("Dosya dizini bulunamadı.");
  if (auto opened = run_desktop_opener(std::string(*parent)); !opened) {
    return fail(fmt::format("Dizin açılamadı: {}", opened.error()));
  }
  return {};
}

Status open_config_directory(AppHandle& app) {
  const auto path = audio_outputs_path(app);
  if (!path) return fail(path.error());

  // Testing for the document and writing the default one are one step under the store's lock,
  // so that a document written meanwhile is never replaced.
  const auto created = modify_audio_outputs(*path, [&](AudioOutputsConfig&) {
    std::error_code error;
    return std::filesystem::symlink_status(*path, error).type() == std::filesystem::file_type::not_found;
  });
  if (auto written = created.status(); !written) return fail(written.error());

  const std::string path_text = path->string();
  const auto parent = path_parent(path_text);
  if (!parent || parent->empty()) return fail("Klasör bulunamadı");
  // The folder is opened by its own bytes; only a shown text would need them as UTF-8.
  const std::string folder(*parent);

  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    return fail(fmt::format("Klasör açılamadı: {}", std::strerror(errno)));
  }
  if (auto started = start_desktop_opener(folder); !started) {
    return fail(fmt::format("Klasör açılamadı: {}", started.error()));
  }
  return {};
}

}  // namespace velmar
