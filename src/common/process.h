#pragma once
// Running an external program found on PATH, with an argument vector (never a shell).

#include <cstddef>
#include <string>
#include <vector>

#include "common/result.h"

namespace velmar {

// Runs argv[0] with the given arguments, standard input and standard error on /dev/null, and
// returns everything it wrote to standard output (at most max_bytes; the rest is read and
// dropped) once it has ended. The exit status is not looked at. Fails only when the program
// cannot be started.
Result<std::string> run_capture_stdout(const std::vector<std::string>& argv,
                                       std::size_t max_bytes = 1 << 20);

}  // namespace velmar
