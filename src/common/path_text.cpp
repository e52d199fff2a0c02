/*
 * Picks components out of a path as text alone, without asking the file system. The results are
 * views into the caller's characters and stay valid only as long as those do; path_extension
 * builds on path_file_name.
 */
#include "common/path_text.h"

namespace velmar {

std::optional<std::string_view> path_file_name(std::string_view path) {
  std::optional<std::string_view> last;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const auto component = path.substr(start, slash - start);
    if (!component.empty() && component != ".") last = component;
    start = slash + 1;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

std::optional<std::string_view> path_extension(std::string_view path) {
  const auto name = path_file_name(path);
  if (!name) return std::nullopt;
  const size_t dot = name->rfind('.');
  // "x.tar.gz" gives "gz", "a." gives an empty extension, and ".profile" gives none because its
  // only dot is at 0.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

namespace {

// Drops trailing separators and "." components, keeping a lone root.
std::string_view strip_trailing(std::string_view path) {
  while (true) {
    if (path.size() > 1 && path.ends_with('/')) {
      path.remove_suffix(1);
    } else if (path.ends_with("/.")) {
      // Only the dot goes; the next round takes the slash: "/a/." becomes "/a/", then "/a".
      path.remove_suffix(1);
    } else {
      return path;
    }
  }
}

}  // namespace

std::optional<std::string_view> path_parent(std::string_view path) {
  const std::string_view rest = strip_trailing(path);
  if (rest.empty() || rest == "/") return std::nullopt;
  const size_t slash = rest.rfind('/');
  if (slash == std::string_view::npos) return rest.substr(0, 0);
  if (slash == 0) return rest.substr(0, 1);
  // The slash stays in the cut so that a root survives: "//b" is cut to "//", then stripped to
  // "/".
  return strip_trailing(rest.substr(0, slash + 1));
}

}  // namespace velmar
