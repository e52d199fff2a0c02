#pragma once
// Every change of the black list: putting a player's current track or a named file on it, taking
// entries off it by name, and deleting listed files from disk with their entries. Each change is
// one cycle of the settings store; the engine calls, the events and the reports come after it.
//
// The screen commands run on the main thread; the remote operations (the *_internal ones and
// delete_files_*) are called by the remote command table on the task pool. Every operation
// answers with its error text on failure, which the caller shows or sends unchanged.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/app_handle.h"
#include "common/result.h"
#include "store/records.h"

namespace velmar {

// Each text's name key (normalize_file_name), lower-cased; texts whose key is blank are dropped.
std::vector<std::string> black_list_match_keys(const std::vector<std::string>& texts);

// The remote removals' rule: the entry's file_name or file_path, as a lower-cased name key, is
// one of the keys.
bool black_list_entry_matches(const BlackListItem& entry, const std::vector<std::string>& keys);

// Screen command: puts the file that the player (folder mode only) is playing on the list, or
// the file its record names when it has no runtime, and moves the player on. Also moves it on
// when the file was listed already.
Status black_list_current_track(AppHandle& app, int64_t app_region_and_player_id);

// Remote action add_files_to_black_list: puts the named file on the list (the player's mode
// plays no part) and moves the player on. user_id, username, source and description are any JSON
// values, passed to the report.
Status add_file_to_black_list_by_region_id_internal(AppHandle& app, int64_t app_region_and_player_id,
                                                    const std::string& file_name,
                                                    const std::string& file_path,
                                                    const nlohmann::json& user_id,
                                                    const nlohmann::json& username,
                                                    const nlohmann::json& source,
                                                    const nlohmann::json& description);

// Screen command: removes the entries whose stored file_name is the name (lower-cased); the list
// as written.
Result<std::vector<BlackListItem>> remove_black_list_item(AppHandle& app, const std::string& file_name);

// Screen command: deletes the file of the first matching entry, then removes the matching
// entries; the list as written. A file that may not or cannot be deleted fails the command with
// "Dosya silinemedi: {}" and leaves the list as it was.
Result<std::vector<BlackListItem>> delete_black_list_item(AppHandle& app, const std::string& file_name);

// Remote action delete_files_to_black_list: removes every entry matching one of the names by the
// remote rule; the number removed. Deletes no file.
Result<uint64_t> delete_files_to_black_list_internal(AppHandle& app,
                                                     const std::vector<std::string>& file_names);

// Remote action delete_files_completely: deletes the files of the matching entries and removes
// each entry whose file was deleted or was gone already; the report object
// {deletedBlackListCount, deletedDiskFileCount, failedDiskFiles, file_names, message, status}.
// A file that is not deleted is an entry of failedDiskFiles; one that may not or cannot be
// deleted, or has no path, keeps its entry.
Result<nlohmann::json> delete_files_completely_internal(AppHandle& app,
                                                       const std::vector<std::string>& file_names);

}  // namespace velmar
