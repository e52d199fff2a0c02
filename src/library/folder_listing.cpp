#include "library/folder_listing.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include "common/path_text.h"
#include "common/text.h"

namespace velmar {

namespace {

// Lower-cased file name; empty when there is none or it is not valid UTF-8.
std::string name_key(std::string_view path) {
  const auto name = path_file_name(path);
  if (!name || !is_valid_utf8(*name)) return {};
  return to_lower_unicode(*name);
}

bool has_playable_extension(std::string_view path) {
  const auto extension = path_extension(path);
  if (!extension || !is_valid_utf8(*extension)) return false;
  const auto lowered = to_lower_unicode(*extension);
  return lowered == "mp3" || lowered == "wav" || lowered == "flac";
}

// The black list's names, lower-cased once per listing so each entry is one hashed look-up.
class BlackListNames {
 public:
  explicit BlackListNames(const std::vector<BlackListItem>& black_list) {
    names_.reserve(black_list.size());
    for (const auto& item : black_list) names_.insert(to_lower_unicode(item.file_name));
  }
  bool contains(const std::string& lowered_name) const { return names_.count(lowered_name) > 0; }

 private:
  std::unordered_set<std::string> names_;
};

bool passes(std::string_view path, const BlackListNames& names) {
  return has_playable_extension(path) && !names.contains(name_key(path));
}

// A failed read of the folder is tried again this many times in a row before the listing ends
// with what it has: a flaky card or network share fails a read now and then, and one bad read
// must not empty a music folder. The stream has not moved on after a failure, so a read that
// keeps failing would fail for ever.
constexpr int kReadAttempts = 8;

std::string join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

std::vector<std::string> ordered_files_from_dir(std::string_view folder,
                                                const std::vector<BlackListItem>& black_list) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(std::string(folder).c_str()), closedir);
  if (!dir) return {};

  const BlackListNames names(black_list);
  std::vector<std::pair<std::string, std::string>> keyed;  // (sort key, full path)
  for (int failed = 0;;) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (!entry) {
      if (errno == 0 || ++failed >= kReadAttempts) break;
      continue;
    }
    failed = 0;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    auto path = join(folder, name);
    if (!passes(path, names)) continue;
    keyed.emplace_back(name_key(path), std::move(path));
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<std::string> paths;
  paths.reserve(keyed.size());
  for (auto& [key, path] : keyed) paths.push_back(std::move(path));
  return paths;
}

bool audio_file_filter(std::string_view path, const std::vector<BlackListItem>& black_list) {
  return passes(path, BlackListNames(black_list));
}

bool file_name_order(std::string_view first, std::string_view second) {
  return name_key(first) < name_key(second);
}

std::string normalize_file_name(std::string_view text) {
  const auto name = path_file_name(text).value_or(text);
  return std::string(trim_unicode_whitespace(name));
}

}  // namespace velmar
