#pragma once
// The reporter that the application installs: the engine's and the library's reports go to the
// server.

namespace velmar {

// Puts the remote reporter behind both seams (player_reporter and black_list_reporter).
void install_remote_reporter();
// Puts back the reporters that drop every report (tests).
void remove_remote_reporter();

}  // namespace velmar
