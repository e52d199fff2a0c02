/*
 * Counts this process's threads, descriptors and direct children from /proc, and takes its memory
 * from /proc/self/status and the C library's allocator. One sample reads these sources one after
 * another, so its figures are close in time but not one atomic snapshot. A range folds several
 * samples into a lowest and a highest value per figure, and describe() turns that range into one
 * line of text.
 */
#include "process_figures.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <malloc.h>
#include <unistd.h>

namespace velmar::testing {

namespace {

// Errors go to the error code instead of being thrown: a folder that cannot be opened counts as 0,
// and a failure midway ends the count.
long count_entries(const std::filesystem::path& folder) {
  long count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(folder, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

// A "Key:   N kB" line of /proc/self/status.
long status_kib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon must follow the key at once, so a key that is only the start of a longer name does
    // not match.
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == ':') {
      // stol skips the blanks before the number and stops at the unit: "VmRSS:   5120 kB" gives
      // 5120.
      return std::stol(line.substr(key.size() + 1));
    }
  }
  // No such line, or no readable file, gives -1, which a real size cannot be.
  return -1;
}

// The parent pid is the fourth field of /proc/PID/stat; the name before it may hold spaces
// and parentheses, so the fields are read after the last ')'.
long count_children() {
  const pid_t self = ::getpid();
  long count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Only the folders named by a pid are processes; entries such as "self" or "meminfo" are
    // passed over.
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream stat(it->path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    // A process may end between the listing and this read; its text is then empty and it is not
    // counted.
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 1));
    std::string state;
    long parent = 0;
    // For "77 (a) b) S 4242 ..." the text after the last parenthesis gives state S and parent
    // 4242. Grandchildren have another parent and do not count.
    if (fields >> state >> parent && parent == self) ++count;
  }
  return count;
}

}  // namespace

ProcessFigures sample_process() {
  ProcessFigures figures;
  figures.threads = count_entries("/proc/self/task");
  // The listing itself holds one descriptor while it runs.
  figures.fds = count_entries("/proc/self/fd") - 1;
  figures.children = count_children();
  figures.rss_kib = status_kib("VmRSS");
  figures.rss_anon_kib = status_kib("RssAnon");
  const struct mallinfo2 heap = ::mallinfo2();
  // Large blocks that the allocator maps on their own are counted in hblkhd and not in uordblks,
  // so both are needed for the heap in use.
  figures.heap_used_kib = static_cast<long>((heap.uordblks + heap.hblkhd) / 1024);
  figures.heap_free_kib = static_cast<long>(heap.fordblks / 1024);
  return figures;
}

// Sleeps only between samples: 6 samples 400 ms apart take about 2 s. With zero samples or fewer,
// every figure stays 0.
FigureRange sample_process_range(int samples, int interval_ms) {
  FigureRange range;
  for (int i = 0; i < samples; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
    const ProcessFigures now = sample_process();
    if (i == 0) {
      // The first sample sets both ends; against the default zeros, the minimum could not rise
      // above 0.
      range.low = range.high = now;
      continue;
    }
    // Each figure is folded by itself, so low and high may mix values of different samples: 41, 43
    // and 42 threads give 41 and 43. A new figure needs a line in both halves.
    range.low.threads = std::min(range.low.threads, now.threads);
    range.low.fds = std::min(range.low.fds, now.fds);
    range.low.children = std::min(range.low.children, now.children);
    range.low.rss_kib = std::min(range.low.rss_kib, now.rss_kib);
    range.low.rss_anon_kib = std::min(range.low.rss_anon_kib, now.rss_anon_kib);
    range.low.heap_used_kib = std::min(range.low.heap_used_kib, now.heap_used_kib);
    range.low.heap_free_kib = std::min(range.low.heap_free_kib, now.heap_free_kib);
    range.high.threads = std::max(range.high.threads, now.threads);
    range.high.fds = std::max(range.high.fds, now.fds);
    range.high.children = std::max(range.high.children, now.children);
    range.high.rss_kib = std::max(range.high.rss_kib, now.rss_kib);
    range.high.rss_anon_kib = std::max(range.high.rss_anon_kib, now.rss_anon_kib);
    range.high.heap_used_kib = std::max(range.high.heap_used_kib, now.heap_used_kib);
    range.high.heap_free_kib = std::max(range.high.heap_free_kib, now.heap_free_kib);
  }
  return range;
}

std::string describe(const FigureRange& range) {
  // A figure that did not move prints as one number, "41", and otherwise as "41-43"; a range of
  // one sample therefore shows single numbers.
  const auto span = [](long low, long high) {
    return low == high ? fmt::format("{}", low) : fmt::format("{}-{}", low, high);
  };
  return fmt::format(
      "threads {}, fds {}, children {}, RSS {} KiB (anonymous {} KiB; heap in use {} KiB, held free {} KiB)",
      span(range.low.threads, range.high.threads), span(range.low.fds, range.high.fds),
      span(range.low.children, range.high.children), span(range.low.rss_kib, range.high.rss_kib),
      span(range.low.rss_anon_kib, range.high.rss_anon_kib), span(range.low.heap_used_kib, range.high.heap_used_kib),
      span(range.low.heap_free_kib, range.high.heap_free_kib));
}

}  // namespace velmar::testing
