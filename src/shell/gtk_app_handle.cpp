#include "shell/gtk_app_handle.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>
#include <unistd.h>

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

void GtkAppHandle::restart() {
  std::vector<char*> args;
  for (const auto& arg : shell_.argv()) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  execv("/proc/self/exe", args.data());
  std::fprintf(stderr, "[shell] restart failed: %s\n", std::strerror(errno));
}

}  // namespace velmar::shell
