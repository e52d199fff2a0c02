#pragma once
// The black-list operations that the remote actions call. They belong to the music library;
// until its black-list module is part of this build, black_list_operations_pending.cpp stands in
// and refuses every call, so that the actions answer with a failure instead of pretending.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/app_handle.h"
#include "common/result.h"

namespace velmar {

// Puts the named file on the black list (the player's mode does not matter) and moves the
// player on to its next track.
Status add_file_to_black_list_by_region_id_internal(AppHandle& app, int64_t app_region_and_player_id,
                                                    const std::string& file_name, const std::string& file_path,
                                                    const nlohmann::json& user_id, const nlohmann::json& username,
                                                    const nlohmann::json& source, const nlohmann::json& description);

// Takes the entries matching any of the names off the list; the number removed.
Result<std::size_t> delete_files_to_black_list_internal(AppHandle& app, const std::vector<std::string>& file_names);

// Takes the matching entries off the list and deletes their files; the report object.
Result<nlohmann::json> delete_files_completely_internal(AppHandle& app, const std::vector<std::string>& file_names);

}  // namespace velmar
