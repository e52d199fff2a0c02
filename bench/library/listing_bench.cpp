// Listing a music folder (read, filter by extension and black list, sort by lower-cased name)
// against `find FOLDER -maxdepth 1 -type f | LC_ALL=C sort` on the same folder in the same run,
// as the folder and the black list grow. Prints a table of medians and ratios, and how the
// listing's time per file grows against n log n.
//
//   library_listing_bench [rounds] [largest folder]

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "library/folder_listing.h"
#include "store/records.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A name as a music folder has them: mixed case, non-ASCII letters, blanks. One in ten is not
// playable, so the filter has something to drop.
std::string file_name(int i) {
  static const char* const kExtensions[] = {"mp3", "MP3", "flac", "wav", "mp3", "Mp3", "mp3", "flac", "mp3", "txt"};
  return fmt::format("{:05} Şarkı İsmi {} Çalan.{}", (i * 7919) % 100000, i % 13, kExtensions[i % 10]);
}

void make_folder(const fs::path& folder, int files) {
  fs::create_directories(folder);
  for (int i = 0; i < files; ++i) {
    const int fd = ::open((folder / file_name(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::perror("create");
      std::exit(1);
    }
    ::close(fd);
  }
}

// Every other name is one of the folder's even-numbered files (so at most half the folder is
// black-listed); the rest are not in the folder.
std::vector<velmar::BlackListItem> black_list(const fs::path& folder, int files, int names) {
  std::vector<velmar::BlackListItem> list;
  list.reserve(static_cast<size_t>(names));
  for (int i = 0; i < names; ++i) {
    const std::string name = i % 2 == 0 && i < files ? file_name(i) : fmt::format("Başka {} parça.mp3", i);
    list.push_back({name, (folder / name).string()});
  }
  return list;
}

double time_listing(const fs::path& folder, const std::vector<velmar::BlackListItem>& list) {
  const auto start = Clock::now();
  const auto paths = velmar::ordered_files_from_dir(folder.string(), list);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (paths.empty()) {
    std::fprintf(stderr, "listing came back empty\n");
    std::exit(1);
  }
  return seconds;
}

pid_t spawn(std::vector<std::string> args, int in, int out, const std::vector<int>& close_in_child) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  for (const int fd : close_in_child) posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  return child;
}

// find | sort as two processes joined by a pipe, timed from the first start until both ended
// and the sorted output was read.
double time_find_sort(const fs::path& folder) {
  int between[2];
  int result[2];
  if (::pipe2(between, O_CLOEXEC) != 0 || ::pipe2(result, O_CLOEXEC) != 0) std::exit(1);
  const auto start = Clock::now();
  const pid_t find = spawn({"find", folder.string(), "-maxdepth", "1", "-type", "f"}, -1, between[1], {});
  const pid_t sort = spawn({"env", "LC_ALL=C", "sort"}, between[0], result[1], {});
  ::close(between[0]);
  ::close(between[1]);
  ::close(result[1]);
  size_t bytes = 0;
  char buffer[65536];
  ssize_t got;
  while ((got = ::read(result[0], buffer, sizeof buffer)) > 0) bytes += static_cast<size_t>(got);
  ::close(result[0]);
  int status = 0;
  ::waitpid(find, &status, 0);
  ::waitpid(sort, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (bytes == 0) {
    std::fprintf(stderr, "find | sort printed nothing\n");
    std::exit(1);
  }
  return seconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  const int largest = argc > 2 ? std::atoi(argv[2]) : 50000;
  if (rounds <= 0 || largest < 100) {
    std::fprintf(stderr, "usage: %s [rounds] [largest folder, at least 100]\n", argv[0]);
    return 2;
  }
  char pattern[] = "/tmp/velmar-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path root = pattern;

  std::vector<int> sizes;
  for (const int n : {100, 1000, 10000, 50000}) {
    if (n <= largest) sizes.push_back(n);
  }
  const int black_list_sizes[] = {10, 1000, 20000};

  fmt::print("{:>7} {:>7} {:>12} {:>12} {:>7} {:>16}\n", "files", "black", "listing ms", "find|sort ms", "ratio",
             "ns / (n log2 n)");
  double worst = 0;
  for (const int files : sizes) {
    const fs::path folder = root / std::to_string(files);
    make_folder(folder, files);
    for (const int names : black_list_sizes) {
      const auto list = black_list(folder, files, names);
      time_listing(folder, list);  // warm the directory cache for both
      time_find_sort(folder);
      std::vector<double> ours;
      std::vector<double> peer;
      for (int round = 0; round < rounds; ++round) {
        // Alternated, so that both see the same load on a shared machine.
        ours.push_back(time_listing(folder, list));
        peer.push_back(time_find_sort(folder));
      }
      const double ours_s = median(ours);
      const double peer_s = median(peer);
      worst = std::max(worst, ours_s / peer_s);
      fmt::print("{:>7} {:>7} {:>12.2f} {:>12.2f} {:>7.2f} {:>16.1f}\n", files, names, ours_s * 1000, peer_s * 1000,
                 ours_s / peer_s, ours_s * 1e9 / (files * std::log2(files)));
    }
    fs::remove_all(folder);
  }
  fs::remove_all(root);
  fmt::print("worst ratio listing / find|sort: {:.2f} (medians of {} rounds)\n", worst, rounds);
  return 0;
}
