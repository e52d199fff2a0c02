#pragma once
// Counting the writes of the settings document from outside, through inotify: every write
// replaces the document by a rename onto its name.

#include <sys/inotify.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace velmar::testing {

// Counts the renames onto the document's name in its folder. The kernel merges an event into an
// identical one still unread, so two renames in a row would count once: the creations of the
// writers' temporary files are watched too, and come between them.
class DocumentRenames {
 public:
  explicit DocumentRenames(const std::filesystem::path& document)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(document.filename().string()) {
    if (fd_ < 0 || inotify_add_watch(fd_, document.parent_path().c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
      if (fd_ >= 0) ::close(fd_);
      throw std::runtime_error("inotify");
    }
  }
  ~DocumentRenames() { ::close(fd_); }
  DocumentRenames(const DocumentRenames&) = delete;
  DocumentRenames& operator=(const DocumentRenames&) = delete;

  // Renames so far; the kernel queues each as the rename returns, so a writer's own renames are
  // all counted when it asks.
  size_t count() {
    alignas(inotify_event) char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if ((event->mask & IN_MOVED_TO) && event->len > 0 && name_ == event->name) ++renames_;
        at += sizeof(inotify_event) + event->len;
      }
    }
    return renames_;
  }

 private:
  int fd_;
  std::string name_;
  size_t renames_ = 0;
};

}  // namespace velmar::testing
