#include "shell/gtk_app_handle.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "common/log.h"
#include "shell/main_thread.h"
#include "shell/shell.h"

namespace velmar::shell {

Status GtkAppHandle::emit(std::string_view event, const nlohmann::json& payload) {
  std::string payload_json;
  try {
    payload_json = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception& error) {
    return fail(error.what());
  }
  if (on_main_thread()) {
    shell_.broadcast(event, payload_json);
  } else {
    post_to_main([&shell = shell_, event = std::string(event), payload_json = std::move(payload_json)] {
      shell.broadcast(event, payload_json);
    });
  }
  return {};
}

Result<std::filesystem::path> GtkAppHandle::app_data_dir() const {
  const char* base = g_get_user_data_dir();
  if (base == nullptr || *base == '\0') return fail("the user data directory cannot be resolved");
  return std::filesystem::path(base) / std::string(kAppIdentifier);
}

namespace {

// This process's children (web view processes, ffmpeg, ...), read from /proc.
std::vector<pid_t> own_children() {
  std::vector<pid_t> children;
  const pid_t self = getpid();
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 4 > text.size()) continue;
    if (std::atoi(text.c_str() + close + 4) == self) children.push_back(pid);
  }
  closedir(proc);
  return children;
}

}  // namespace

void GtkAppHandle::restart() {
  // The new image would neither know nor reap the old children: end them first.
  const auto children = own_children();
  for (const pid_t child : children) kill(child, SIGKILL);
  for (const pid_t child : children) waitpid(child, nullptr, 0);

  std::vector<char*> args;
  for (const auto& arg : shell_.argv()) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  execv("/proc/self/exe", args.data());
  log_err("[shell] restart failed: {}", std::strerror(errno));
}

}  // namespace velmar::shell
