#pragma once
// The table of remote actions: one command message from the server in, the outcome out. The
// arguments are read by tolerant readers (numbers given as text, keys under two names); the
// work is done by the player, black-list and pool operations, which this table only calls.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/app_handle.h"
#include "common/result.h"

namespace velmar {

struct RemoteCommandOutcome {
  std::optional<std::string> request_id;
  std::string action;  // as read, not trimmed; "unknown" when the message names none
  bool ok = false;
  std::optional<std::string> message;  // the error text of a failed action
  nlohmann::json result;               // null after a failure
};

// Runs the message's action and gives its outcome; never fails as a whole. None only for a
// "restart_app" whose restart went ahead: in the program it does not return (a test handle's
// does); a restart that failed is a failed action with the reason.
std::optional<RemoteCommandOutcome> handle_command(AppHandle& app, const nlohmann::json& message);

// `action`, else `event_name`, when a string (taken unchanged).
std::optional<std::string> get_action(const nlohmann::json& message);
// `payload` copied, or an empty object when absent.
nlohmann::json get_payload(const nlohmann::json& message);
// `app_region_and_player_id` (or `region_and_player_id` when that key is absent): an integer or
// a text of one, at least 1.
Result<int64_t> get_region_and_player_id(const nlohmann::json& payload);
// `volume` (or `volume_level` when that key is absent): 0 to 100.
Result<uint8_t> get_volume(const nlohmann::json& payload);
// A flag or number under the key: booleans, integers, and texts such as "on", "false", "-3";
// the fallback for anything else.
int64_t get_i64_like(const nlohmann::json& payload, std::string_view key, int64_t fallback);
// The trimmed, non-blank strings of the array, in order.
std::vector<std::string> read_file_name_list(const nlohmann::json& items);

}  // namespace velmar
