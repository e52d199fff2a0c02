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
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

}  // namespace velmar
