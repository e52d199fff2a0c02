#pragma once
// What a folder tree looks like from outside, without following links: for checks that an
// operation touched nothing there (no file written, removed, renamed or re-timed, no link
// followed into a deletion).

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace velmar::testing {

struct SeenEntry {
  std::string kind;     // "file", "folder", "link", "other"
  std::string content;  // a file's bytes, a link's target
  int64_t mtime_ns = 0;
  unsigned mode = 0;
  bool operator==(const SeenEntry&) const = default;
};

using TreeSnapshot = std::map<std::string, SeenEntry>;

// An entry in a failure: its kind, a file's size and a digest of its bytes (not the bytes,
// which may be a whole audio file), a link's target, mode and mtime.
inline void PrintTo(const SeenEntry& entry, std::ostream* out) {
  *out << entry.kind;
  if (entry.kind == "file") {
    *out << ", " << entry.content.size() << " bytes #" << std::hex << std::hash<std::string>{}(entry.content)
         << std::dec;
  } else if (entry.kind == "link") {
    *out << " -> " << entry.content;
  }
  *out << ", mode " << std::oct << entry.mode << std::dec << ", mtime " << entry.mtime_ns / 1'000'000'000 << "."
       << std::setfill('0') << std::setw(9) << entry.mtime_ns % 1'000'000'000 << std::setfill(' ');
}

// A snapshot in a failure: one entry a line, each named by its path, printed as a string prints
// so that gtest's line diff of two snapshots names the paths that differ. gtest's own printing
// of a map would stop after 32 entries.
inline void PrintTo(const TreeSnapshot& snapshot, std::ostream* out) {
  std::ostringstream lines;
  for (const auto& [path, entry] : snapshot) {
    if (lines.tellp() > 0) lines << "\n";
    lines << path << ": ";
    PrintTo(entry, &lines);
  }
  *out << ::testing::PrintToString(lines.str());
}

// Every object below root by its relative path; the paths in `skipped` (and what lies below
// them) are left out.
inline TreeSnapshot snapshot_tree(const std::filesystem::path& root,
                                  const std::vector<std::filesystem::path>& skipped = {}) {
  namespace fs = std::filesystem;
  TreeSnapshot seen;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path path = it->path();
    if (std::find(skipped.begin(), skipped.end(), path) != skipped.end()) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    SeenEntry entry;
    entry.mode = info.st_mode;
    entry.mtime_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    if (S_ISLNK(info.st_mode)) {
      entry.kind = "link";
      entry.content = fs::read_symlink(path).string();
    } else if (S_ISDIR(info.st_mode)) {
      entry.kind = "folder";
    } else if (S_ISREG(info.st_mode)) {
      entry.kind = "file";
      entry.content = read_file(path);
    } else {
      entry.kind = "other";
    }
    seen[path.lexically_relative(root).string()] = entry;
  }
  return seen;
}

}  // namespace velmar::testing
