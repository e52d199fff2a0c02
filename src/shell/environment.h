#pragma once
// The process environment that the web view reads when it starts.

namespace velmar::shell {

// Sets the rendering variables and JACK_NO_START_SERVER (replacing any value) and, unless told
// to keep them (WebDriver reaches the test binary through them), removes the inspector's server
// variables. A variable that cannot be set ends the process with exit code 101. Called first
// thing, before anything touches ALSA or the web view.
void prepare_environment(bool keep_inspector_server = false);

}  // namespace velmar::shell
