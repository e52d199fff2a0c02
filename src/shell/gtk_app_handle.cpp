#include "shell/gtk_app_handle.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "common/log.h"
#include "common/process.h"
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

Status restart_failed(int error) {
  log_err("[shell] restart failed: {}", std::strerror(error));
  return fail(fmt::format("Uygulama yeniden başlatılamadı: {}", std::strerror(error)));
}

// Ends the children and replaces the process image; returns only when that failed. Main thread.
Status restart_here(Shell& shell) {
  // Checked before anything is ended, so that a program that cannot be started again (its file
  // no longer executable) goes on as it was.
  if (::access("/proc/self/exe", X_OK) != 0) return restart_failed(errno);

  // The new image would neither know nor reap the old children: end them first.
  const auto children = own_children();
  for (const pid_t child : children) kill(child, SIGKILL);
  for (const pid_t child : children) waitpid(child, nullptr, 0);

  std::vector<char*> args;
  for (const auto& arg : shell.argv()) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  // The new program starts with its standard streams alone: the link's socket above all must
  // close here, so that the server sees the old session end now rather than at its ping
  // time-out. Our own descriptors carry the flag already; this catches what libraries opened.
  if (auto marked = mark_close_on_exec_from(3); !marked.ok()) {
    log_err("[shell] restart: descriptors stay open in the new program: {}", marked.error());
  }
  execv("/proc/self/exe", args.data());
  const int error = errno;
  // The web processes were ended above: load the pages again so the windows work on.
  for (WebKitWebView* view : shell.windows().views()) webkit_web_view_reload(view);
  return restart_failed(error);
}

// How long another thread waits for the main thread to take up its restart.
constexpr auto kMainThreadWait = std::chrono::seconds(30);

}  // namespace

Status GtkAppHandle::restart() {
  if (on_main_thread()) return restart_here(shell_);
  // From another thread (the link's handler) the main thread does it: after an exec from any
  // other thread, WebKit in the new program fails to start its web process about every other
  // time and the program ends. This thread learns the outcome only when the restart failed.
  struct Pending {
    std::mutex mutex;
    std::condition_variable changed;
    bool taken = false;      // the main thread has begun
    bool abandoned = false;  // the waiter gave up before that
    std::optional<Status> outcome;
  };
  auto pending = std::make_shared<Pending>();
  post_to_main([&shell = shell_, pending] {
    {
      std::lock_guard lock(pending->mutex);
      if (pending->abandoned) return;
      pending->taken = true;
    }
    pending->changed.notify_all();
    Status outcome = restart_here(shell);
    {
      std::lock_guard lock(pending->mutex);
      pending->outcome = std::move(outcome);
    }
    pending->changed.notify_all();
  });
  std::unique_lock lock(pending->mutex);
  if (!pending->changed.wait_for(lock, kMainThreadWait, [&] { return pending->taken; })) {
    // A main thread held that long: answer now, and it will not restart later by surprise.
    pending->abandoned = true;
    log_err("[shell] restart failed: the main thread did not take it up");
    return fail("Uygulama yeniden başlatılamadı: ana iş parçacığı yanıt vermedi");
  }
  // Begun: it ends the process, or fails soon (its children are ended by then).
  pending->changed.wait(lock, [&] { return pending->outcome.has_value(); });
  return std::move(*pending->outcome);
}

}  // namespace velmar::shell
