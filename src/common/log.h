#pragma once
// The program's one way to print a line. A device that plays unattended must keep playing when
// its standard output or error cannot be written (a full disk, a closed terminal, a pipe whose
// reader is gone or stuck), so printing never throws and never waits:
//   - the line is formatted into a local buffer and written with one call, so that lines of
//     different threads do not mix; no stdio buffer and no lock is shared between threads, so a
//     slow writer never holds up another thread;
//   - the write does not wait: a pipe or socket that cannot take the line now (its reader is
//     stuck) and a terminal that is stopped lose the line, and so does a descriptor that refuses
//     it (ENOSPC, EPIPE, EBADF); nothing else happens;
//   - a failing format or allocation loses the line too.
// So a playback thread can print from its error path and go on.
//
//   log_err("PLAY ERROR: {}", text);   // one line on standard error; the '\n' is added
//   log_out("FFMPEG PATH: \"{}\"", p); // one line on standard output

#include <unistd.h>

#include <cstddef>
#include <iterator>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace velmar {

namespace log_detail {

// Writes the bytes to fd if it can take them without waiting; drops what it cannot.
void write_now(int fd, const char* data, std::size_t size) noexcept;

template <class... Args>
void print_line(int fd, fmt::format_string<Args...> format, Args&&... args) noexcept {
  try {
    fmt::memory_buffer line;
    fmt::format_to(std::back_inserter(line), format, std::forward<Args>(args)...);
    line.push_back('\n');
    write_now(fd, line.data(), line.size());
  } catch (...) {
    // A line that cannot be built is not worth a zone's silence.
  }
}

}  // namespace log_detail

// One line on standard error.
template <class... Args>
void log_err(fmt::format_string<Args...> format, Args&&... args) noexcept {
  log_detail::print_line(STDERR_FILENO, format, std::forward<Args>(args)...);
}

// One line on standard output.
template <class... Args>
void log_out(fmt::format_string<Args...> format, Args&&... args) noexcept {
  log_detail::print_line(STDOUT_FILENO, format, std::forward<Args>(args)...);
}

// A block of lines on standard output in one write, so that other threads' lines do not cut into
// it; a final line feed of the block is not doubled.
inline void log_out_block(std::string_view text) noexcept {
  if (text.ends_with('\n')) text.remove_suffix(1);
  log_out("{}", text);
}

// Makes a write to a pipe without reader fail with EPIPE instead of ending the process. Called
// first thing in main; children started by spawn_with_stdout_pipe get the default back.
void ignore_broken_pipes() noexcept;

}  // namespace velmar
