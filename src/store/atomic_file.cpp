#include "store/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace velmar {

namespace {

Error os_error(int code) { return fail(std::system_category().message(code)); }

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

}  // namespace

Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                               mode_t mode) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // Unique per writer: two processes may write the same document at once.
  std::string temp_name = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp_name.data(), O_CLOEXEC);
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
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(temp_name.c_str());
    return os_error(code);
  }
  if (::rename(temp_name.c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp_name.c_str());
    return os_error(code);
  }
  sync_folder(folder);
  return {};
}

}  // namespace velmar
