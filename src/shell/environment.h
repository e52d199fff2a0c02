#pragma once
// The process environment that the web view reads when it starts.

namespace velmar::shell {

// Sets the rendering variables (replacing any value) and removes the inspector's server
// variables. A variable that cannot be set ends the process with exit code 101.
void prepare_environment();

}  // namespace velmar::shell
