#pragma once
// Replacing a file as a whole, so that a reader, a crash or a power cut leaves either the old
// bytes or the new ones, never a mix or an empty file.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace velmar {

// Writes bytes to a temporary file of its own in the target's folder, flushes it to the storage
// device, renames it over the target and flushes the folder. The new file gets the given mode.
// On failure the temporary file is removed, the target stays as it was, and the error is the
// operating system's text. Temporary files that killed writers left behind are removed first, so
// they never pile up; a live writer's, in any process, is left alone.
Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                               mode_t mode);

}  // namespace velmar
