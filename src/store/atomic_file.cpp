#include "store/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace velmar {

namespace {

Error os_error(int code) { return fail(std::system_category().message(code)); }

// mkostemp's name: the prefix and six characters of its own.
constexpr size_t kUniqueChars = 6;
// A new temporary file that a sweeper removed before its writer locked it is made again; more
// than a few in a row means something else is wrong.
constexpr int kCreateAttempts = 8;

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

// Makes the rename itself durable. Some file systems cannot sync a folder; the new file is in
// place by then, so that is not reported as a failed write.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool is_temporary_name(std::string_view name, std::string_view prefix) {
  return name.size() == prefix.size() + kUniqueChars && name.substr(0, prefix.size()) == prefix;
}

// Removes the temporary files of writers that died before their rename (a kill, a power cut).
// A writer holds an exclusive lock on its temporary file from before anyone can need it until
// after the rename, and the system drops the lock with the process: a file that can be locked
// has no writer left, in this process or another.
void sweep_abandoned_temporaries(const std::filesystem::path& folder, std::string_view prefix) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dir_fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_temporary_name(entry->d_name, prefix)) continue;
    const int fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {};
    struct stat named {};
    // The name must still be the file that was locked: never remove a newer writer's file.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(dir);
}

// A new temporary file in the folder, locked by this writer. The caller closes it.
int create_locked_temporary(std::string& name, std::string_view pattern) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    name.assign(pattern);
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    struct stat info {};
    if (locked != 0 || ::fstat(fd, &info) != 0) {
      const int code = errno;
      ::close(fd);
      ::unlink(name.c_str());
      errno = code;
      return -1;
    }
    if (info.st_nlink > 0) return fd;
    // A sweeper locked and removed it between its creation and this lock: make another.
    ::close(fd);
  }
  errno = EAGAIN;
  return -1;
}

}  // namespace

Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                               mode_t mode) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const std::string prefix = "." + target.filename().string() + ".";
  sweep_abandoned_temporaries(folder, prefix);

  // Unique per writer: two processes may write the same document at once.
  std::string temp_name;
  const int fd = create_locked_temporary(temp_name, (folder / (prefix + "XXXXXX")).string());
  if (fd < 0) return os_error(errno);

  auto discard = [&](int code) {
    ::close(fd);
    ::unlink(temp_name.c_str());
    return Status(os_error(code));
  };

  if (::fchmod(fd, mode) != 0) return discard(errno);
  if (Status written = write_all(fd, bytes); !written) {
    ::close(fd);
    ::unlink(temp_name.c_str());
    return written;
  }
  // The data must reach the device before the rename, or a power cut can leave an empty file.
  if (::fsync(fd) != 0) return discard(errno);
  // Renamed while still open and locked, so that no sweeper takes it for abandoned; after the
  // fsync a failing close has nothing left to report.
  if (::rename(temp_name.c_str(), target.c_str()) != 0) return discard(errno);
  ::close(fd);
  sync_folder(folder);
  return {};
}

}  // namespace velmar
