// The program: prepares the web view's environment and runs the desktop shell.

#include <cstdio>

#include <unistd.h>

#include "common/log.h"
#include "shell/environment.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  // A closed terminal or a log pipe without reader must cost lines, never the zones.
  velmar::ignore_broken_pipes();
  velmar::shell::prepare_environment();
  const int code = velmar::shell::run(argc, argv);
  // Threads and tasks are never joined; leave without running static destructors under them.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}
