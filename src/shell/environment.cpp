#include "shell/environment.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/log.h"

namespace velmar::shell {

namespace {

void set_or_die(const char* name, const char* value) {
  if (setenv(name, value, 1) != 0) {
    log_err("failed to set the environment variable {} to \"{}\": {}", name, value,
            std::strerror(errno));
    std::exit(101);
  }
}

}  // namespace

void prepare_environment(bool keep_inspector_server) {
  set_or_die("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
  set_or_die("GDK_GL", "gles");
  set_or_die("LIBGL_ALWAYS_SOFTWARE", "0");
  // The output scan opens every ALSA device, "jack" included where ALSA's plugins are installed:
  // libjack must not start a sound server that would then hold the card.
  set_or_die("JACK_NO_START_SERVER", "1");
  if (keep_inspector_server) return;
  // Either would open a remote inspector on the operator screens.
  unsetenv("WEBKIT_INSPECTOR_SERVER");
  unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
}

}  // namespace velmar::shell
