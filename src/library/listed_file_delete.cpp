#include "library/listed_file_delete.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "common/text.h"

namespace velmar {

namespace {

constexpr std::string_view kNotARegularFile = "normal bir dosya değil";
constexpr std::string_view kOutsideFolders = "ayarlardaki klasörlerin dışında";
constexpr std::string_view kSettingsDocument = "ayar dosyası silinemez";

std::string os_error_text(int code) { return std::system_category().message(code); }

std::optional<std::string> real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), ::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// Whether the folder (an absolute path without symbolic links) is the other or lies below it,
// compared component by component, so that /music2 is not inside /music.
bool is_within(const std::filesystem::path& folder, const std::filesystem::path& ancestor) {
  auto here = folder.begin();
  for (auto part = ancestor.begin(); part != ancestor.end(); ++part, ++here) {
    // A trailing separator gives an empty last part; it constrains nothing.
    if (part->empty() && std::next(part) == ancestor.end()) return true;
    if (here == folder.end() || *here != *part) return false;
  }
  return true;
}

bool within_any(const std::filesystem::path& folder, const std::vector<std::string>& folders) {
  for (const auto& named : folders) {
    const auto resolved = real_path(named);
    if (resolved && is_within(folder, *resolved)) return true;
  }
  return false;
}

// A trailing slash on a file's path ("song.mp3/") finds nothing on disk, yet the file is there
// and would play again once its entry left the list: not a deletable file, not a file gone.
bool names_file_as_folder(std::string_view path) {
  const size_t last = path.find_last_not_of('/');
  if (last == std::string_view::npos || last + 1 == path.size()) return false;
  const std::string file(path.substr(0, last + 1));
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Where an open folder really is now, whatever was renamed or swapped since it was named.
std::optional<std::string> folder_of(const Descriptor& dir) {
  char buffer[PATH_MAX];
  const std::string link = fmt::format("/proc/self/fd/{}", dir.get());
  const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(length));
}

}  // namespace

std::vector<std::string> deletable_folders(const AudioOutputsConfig& config) {
  std::vector<std::string> folders;
  auto add = [&](const std::string& folder) {
    if (!is_blank(folder)) folders.push_back(folder);
  };
  for (const auto& directory : config.directories) add(directory.path);
  for (const auto& player : config.players) {
    for (const auto& rule : player.advertisiment) add(rule.folder_path);
    for (const auto& rule : player.announcements) {
      if (is_blank(rule.file_path)) continue;
      add(std::filesystem::path(rule.file_path).parent_path().string());
    }
  }
  return folders;
}

Result<ListedFileDelete> delete_listed_file(const std::string& path,
                                            const std::vector<std::string>& folders,
                                            const std::filesystem::path& config_path) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) {
    const int code = errno;
    if (code == ENOTDIR && names_file_as_folder(path)) return fail(std::string(kNotARegularFile));
    if (code == ENOENT || code == ENOTDIR) return ListedFileDelete::nothing_there;
    return fail(os_error_text(code));
  }

  // The folder to hold open and the name to delete in it. A link as the last component is
  // itself the thing to delete, dangling or not: its own folder is checked, never its target's.
  std::filesystem::path folder_path;
  std::string name;
  if (S_ISLNK(named.st_mode)) {
    const std::filesystem::path link(path);
    folder_path = link.has_parent_path() ? link.parent_path() : std::filesystem::path(".");
    name = link.filename().string();
  } else {
    const auto resolved = real_path(path);
    if (!resolved) {
      const int code = errno;
      if (code == ENOENT || code == ENOTDIR) return ListedFileDelete::nothing_there;
      return fail(os_error_text(code));
    }
    const std::filesystem::path file(*resolved);
    folder_path = file.parent_path();
    name = file.filename().string();
  }
  if (name.empty() || name == "." || name == "..") return fail(std::string(kNotARegularFile));

  // From here on the folder is held open and the file is named relative to it, so that a
  // folder swapped for a link after the checks cannot send the deletion elsewhere.
  const Descriptor dir(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return fail(os_error_text(errno));

  struct stat info {};
  if (::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    const int code = errno;
    if (code == ENOENT) return ListedFileDelete::nothing_there;
    return fail(os_error_text(code));
  }
  if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) return fail(std::string(kNotARegularFile));

  const auto folder = folder_of(dir);
  if (!folder || !within_any(*folder, folders)) return fail(std::string(kOutsideFolders));

  // Neither the document nor, should the document's name be a link, that link.
  struct stat document {};
  auto is_this = [&](const struct stat& other) {
    return other.st_dev == info.st_dev && other.st_ino == info.st_ino;
  };
  if ((::stat(config_path.c_str(), &document) == 0 && is_this(document)) ||
      (::lstat(config_path.c_str(), &document) == 0 && is_this(document))) {
    return fail(std::string(kSettingsDocument));
  }

  // Flag 0: a folder put at the name since the check is refused by the system (EISDIR); a link
  // is removed itself, never followed.
  if (::unlinkat(dir.get(), name.c_str(), 0) != 0) return fail(os_error_text(errno));
  return ListedFileDelete::deleted;
}

}  // namespace velmar
