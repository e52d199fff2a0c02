#pragma once
// What a program started by exec from this process would inherit: the descriptors without
// close-on-exec, read from /proc/self/fd.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace velmar::testing {

// "fd N: TARGET" of each descriptor from `first` up whose target starts with `kind` ("socket:",
// "pipe:", "/", or "" for any) and that lacks close-on-exec.
inline std::vector<std::string> inheritable_descriptors(const std::string& kind, int first = 3) {
  std::vector<std::string> found;
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return {"cannot list /proc/self/fd"};
  const int own = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd < first || fd == own) continue;
    char target[512] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
    if (size < 0) continue;
    const std::string text(target, static_cast<size_t>(size));
    if (text.rfind(kind, 0) != 0) continue;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) found.push_back("fd " + std::to_string(fd) + ": " + text);
  }
  ::closedir(listing);
  return found;
}

// The TCP and UDP sockets among `descriptors` (as inheritable_descriptors gives them): those
// whose inode the kernel lists in /proc/net/{tcp,tcp6,udp,udp6}.
inline std::vector<std::string> network_sockets(const std::vector<std::string>& descriptors) {
  std::set<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6", "/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string field;
      for (int i = 0; i < 10 && fields >> field; ++i) {
      }
      inodes.insert(field);  // the tenth column
    }
  }
  std::vector<std::string> found;
  for (const auto& descriptor : descriptors) {
    const auto open = descriptor.find("socket:[");
    if (open == std::string::npos) continue;
    const std::string inode = descriptor.substr(open + 8, descriptor.size() - open - 9);
    if (inodes.count(inode)) found.push_back(descriptor);
  }
  return found;
}

}  // namespace velmar::testing
