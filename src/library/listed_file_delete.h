#pragma once
// Deleting a black-listed file from disk, and only such a file. The black list's paths come from
// operators and from the server; a path must not be able to delete a folder, a file elsewhere on
// the device or the settings document. So a regular file is deleted only when its real location
// lies inside one of the folders that the settings document names, and it is not the document
// itself. A symbolic link named by the path is deleted as the link: the folder that holds the link
// must be a named one, and nothing is resolved or deleted through the link.

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "store/records.h"

namespace velmar {

// The folders of the document that black-listed files may be deleted from: the music folders,
// every player's advertisement folders and the folders of its announcement files. Blank ones are
// left out.
std::vector<std::string> deletable_folders(const AudioOutputsConfig& config);

enum class ListedFileDelete { deleted, nothing_there };

// Deletes the file or link at the path when the rules above allow it. nothing_there when no file
// system object is at the path; otherwise a refusal or the system's error text. A file's path
// with a trailing slash is refused, not nothing_there: the file is still there.
Result<ListedFileDelete> delete_listed_file(const std::string& path,
                                            const std::vector<std::string>& folders,
                                            const std::filesystem::path& config_path);

}  // namespace velmar
