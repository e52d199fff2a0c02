#pragma once
// What this process holds at one moment, read from /proc: the figures a long run compares
// between an early sample and the end to find leaks.

#include <cstdint>
#include <string>
#include <vector>

namespace velmar::testing {

struct ProcessFigures {
  long threads = 0;
  long fds = 0;
  // Direct children, zombies included: a child that is never reaped stays here.
  long children = 0;
  long rss_kib = 0;
  // Of the resident set: anonymous pages (heap, stacks), and the heap as the allocator sees it,
  // in use and held free (all arenas), to tell a leak from memory the allocator keeps.
  long rss_anon_kib = 0;
  long heap_used_kib = 0;
  long heap_free_kib = 0;
};

ProcessFigures sample_process();

// Several samples taken a moment apart, as one figure per kind: players open and close their
// devices between files, so a single sample can catch a thread or a descriptor in passing.
struct FigureRange {
  ProcessFigures low;
  ProcessFigures high;
};
FigureRange sample_process_range(int samples, int interval_ms);

std::string describe(const FigureRange& range);

}  // namespace velmar::testing
