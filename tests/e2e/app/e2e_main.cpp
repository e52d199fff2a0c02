// The program with WebDriver automation, for the end-to-end suites only.

#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "automation.h"
#include "common/log.h"
#include "shell/environment.h"

// Scans every argument for --automation, prepares the environment with the answer, then runs the
// shell with the test extension.
int main(int argc, char** argv) {
  velmar::ignore_broken_pipes();
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;
  }
  velmar::shell::prepare_environment(automation);
  velmar::e2e::AutomationExtension extension(automation);
  const int code = velmar::shell::run(argc, argv, &extension);
  // _exit flushes no stdio buffers, so both streams are flushed by hand first.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}
