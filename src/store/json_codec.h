#pragma once
// Reading records from JSON by one set of strict rules, and writing them in the pretty form (the
// settings document on disk) and the compact form (command results).

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "store/records.h"

namespace velmar {

// The settings document from its whole text: one JSON value (object or array form), only
// whitespace around it, no byte-order mark. The error names what went wrong, with line and column.
Result<AudioOutputsConfig> read_document(std::string_view text);

// The pretty form: two-space indent, keys in declaration order, no final line feed.
std::string write_document(const AudioOutputsConfig& config);

// A record, or a list of records, from an already parsed JSON value (command arguments).
// Defined for AudioOutputsConfig, AppSettings, AudioOutput, PlayerOutput, AdvertisementArea,
// AnnouncementArea, DirectoryItem, BlackListItem, PlayerSettingUpdate and std::vector of each.
template <class T>
Result<T> read_record(const nlohmann::json& value);

// The compact form of a record or a list of records (no whitespace, declaration order).
// Defined for every record but PlayerSettingUpdate, and std::vector of each.
template <class T>
std::string write_compact(const T& record);

// The record as an ordered JSON value in declaration order, for callers that embed it.
template <class T>
nlohmann::ordered_json to_ordered_json(const T& record);

}  // namespace velmar
