#pragma once
// A music folder's playable files in play order, without black-listed names.

#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"

namespace velmar {

// Full paths (folder joined with each entry name) of the .mp3, .wav and .flac entries one level
// deep whose names are not black-listed, sorted by lower-cased name. Empty when the folder cannot
// be read.
std::vector<std::string> ordered_files_from_dir(std::string_view folder,
                                                const std::vector<BlackListItem>& black_list);

// True when the path has a playable extension and its name is not black-listed.
bool audio_file_filter(std::string_view path, const std::vector<BlackListItem>& black_list);

// True when the first path's lower-cased file name sorts before the second's, byte by byte.
bool file_name_order(std::string_view first, std::string_view second);

// The black list's name key of a path or name: its file name (or the whole text when it has
// none), trimmed.
std::string normalize_file_name(std::string_view text);

}  // namespace velmar
