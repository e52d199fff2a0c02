#pragma once
// Path pieces taken from the text alone, with '/' as the only separator. std::filesystem differs
// (a trailing slash gives an empty file name), and names on the black list must match what
// operators and the server see.

#include <optional>
#include <string_view>

namespace velmar {

// The last component, ignoring trailing separators and "." components; none for "", "/" or a
// path ending in "..".
std::optional<std::string_view> path_file_name(std::string_view path);

// The part of the file name after its last '.'; none without a '.' or for a name that is a
// single leading '.' and nothing else with a dot.
std::optional<std::string_view> path_extension(std::string_view path);

// The path without its last component, trailing separators and "." components ignored: "/a"
// for "/a/b/", "/" for "/a", "" for "a"; none for "" and "/", which have no last component.
std::optional<std::string_view> path_parent(std::string_view path);

}  // namespace velmar
