/*
 * Carries out one remote command: handle_command takes the action name and the payload out of a
 * JSON message, finds the handler in action_table and turns its Result into a
 * RemoteCommandOutcome. The handlers share a set of tolerant readers, so that ids, volumes and
 * flags may come as JSON numbers or as text. A handler that needs input checks it before it calls
 * the player or library operation, and a failure's message goes into the outcome. restart_app
 * stays outside the table, because a restart that works gives no outcome at all.
 */
#include "socket/socket_command.h"

#include <charconv>
#include <functional>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"
#include "engine/player_operations.h"
#include "library/black_list.h"
#include "socket/socket_io_packet.h"
#include "socket/socket_sync.h"

namespace velmar {

namespace {

using nlohmann::json;

constexpr std::string_view kPlayerIdRequired = "app_region_and_player_id zorunlu.";
constexpr std::string_view kVolumeRequired = "volume zorunlu.";
constexpr std::string_view kVolumeRange = "volume 0-100 arasında olmalıdır.";
constexpr std::string_view kNoFileList = "Geçerli dosya listesi gönderilmedi.";

std::string compact(const json& value) { return sio::compact_json(value); }

// The member under key, or null when the value is not an object or lacks it.
const json* member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  // A member that is present with the value null gives a pointer to that null, not nullptr.
  // Callers that fall back to a second key therefore do so only when the first is absent.
  return found == value.end() ? nullptr : &*found;
}

// An optional sign (the minus only where allowed) and at least one ASCII digit, nothing else.
template <class Int>
std::optional<Int> parse_decimal(std::string_view text, bool minus_allowed) {
  bool negative = false;
  // from_chars takes no plus sign, so the sign is removed here: +7 becomes 7. A minus that is not
  // allowed stays in the text and is refused by the digit check below.
  if (!text.empty() && (text[0] == '+' || (minus_allowed && text[0] == '-'))) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Reached with nothing left both for empty text and for a lone sign.
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  if constexpr (std::is_signed_v<Int>) {
    // Read with the sign so that the lowest value still fits.
    std::string signed_text = negative ? "-" + std::string(text) : std::string(text);
    Int value{};
    const auto [ptr, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
    // Only digits are left at this point, so what can still fail is the range: 9223372036854775808
    // does not fit an int64_t and gives nullopt, while the same digits with a minus do fit.
    if (ec != std::errc() || ptr != signed_text.data() + signed_text.size()) return std::nullopt;
    return value;
  } else {
    Int value{};
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
  }
}

// The JSON library keeps signed and unsigned integers apart, and is_number_integer is true for
// both, hence the two cases. An unsigned value above the int64_t maximum gives nullopt where a
// plain cast would turn it negative. A floating-point number such as 5.0 gives nullopt too.
std::optional<int64_t> json_i64(const json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned() && value.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max())) {
    return static_cast<int64_t>(value.get<uint64_t>());
  }
  return std::nullopt;
}

std::string trimmed_string_or_empty(const json* value) {
  if (!value || !value->is_string()) return "";
  return std::string(trim_unicode_whitespace(value->get_ref<const std::string&>()));
}

// Black-list actions read their file data from the payload's own `payload` when it has one.
const json& inner_payload(const json& payload) {
  const json* inner = member(payload, "payload");
  // An inner payload wins whatever its type; when it is not an object, the lookups in it find
  // nothing. The result refers into the argument and must not outlive it.
  return inner ? *inner : payload;
}

// Reads file_names first and turns to the single file_name only when the list yields no usable
// name: a list holding just a blank string together with file_name a.mp3 gives one name, a.mp3. On
// success the result has at least one entry.
Result<std::vector<std::string>> file_name_list(const json& payload) {
  const json& inner = inner_payload(payload);
  std::vector<std::string> names;
  if (const json* list = member(inner, "file_names"); list && list->is_array()) names = read_file_name_list(*list);
  if (names.empty()) {
    std::string single = trimmed_string_or_empty(member(inner, "file_name"));
    if (!single.empty()) names.push_back(std::move(single));
  }
  if (names.empty()) return fail(std::string(kNoFileList));
  return names;
}

using Action = std::function<Result<json>(AppHandle&, const json& payload)>;

// The player actions that take only the player id and answer it with their status.
Action player_action(Status (*operation)(AppHandle&, int64_t), bool skipped) {
  // The operation and the flag are captured by value, because the returned handler is kept in
  // action_table long after this call. The operation runs only with a valid id, and its error is
  // passed on unchanged.
  return [operation, skipped](AppHandle& app, const json& payload) -> Result<json> {
    const auto id = get_region_and_player_id(payload);
    if (!id.ok()) return fail(id.error());
    if (auto done = operation(app, *id); !done.ok()) return fail(done.error());
    json result{{"app_region_and_player_id", *id}, {"status", true}};
    if (skipped) result["skipped"] = true;
    return result;
  };
}

// Logs the request and then refuses it; the action has an entry in the table so that the sender
// gets this message and not the one for an unknown action.
Result<json> player_prev(AppHandle&, const json& payload) {
  log_out_block(fmt::format("\n========== PLAYER PREV ==========\n[player_prev] payload => {}\n", compact(payload)));
  return fail("Bu Raspberry sürümünde player_prev yok.");
}

// The number 1 pauses and is answered with is_playing 0; another number, such as 0, resumes and is
// answered with 1. A missing or unreadable value counts as 1 and so pauses.
Result<json> player_pause(AppHandle& app, const json& payload) {
  const auto id = get_region_and_player_id(payload);
  if (!id.ok()) return fail(id.error());
  const bool pause = get_i64_like(payload, "is_playing", 1) == 1;
  const Status done = pause ? pause_player_by_region_id_internal(app, *id) : resume_player_by_region_id_internal(app, *id);
  if (!done.ok()) return fail(done.error());
  return json{{"app_region_and_player_id", *id}, {"is_playing", pause ? 0 : 1}, {"status", true}};
}

Result<json> player_power_off(AppHandle& app, const json& payload) {
  log_out_block(fmt::format("\n========== PLAYER POWER OFF / ON ==========\n[player_power_off] payload => {}\n",
                            compact(payload)));
  const auto id = get_region_and_player_id(payload);
  if (!id.ok()) return fail(id.error());
  // Only 1 activates the player. Another number shuts it down, and so does a missing or unreadable
  // value through the fallback 0. The answer repeats the number as it was read here.
  const int64_t is_active = get_i64_like(payload, "is_active", 0);
  const Status done = is_active == 1 ? activate_player_by_region_id_internal(app, *id)
                                     : shutdown_player_by_region_id_internal(app, *id);
  if (!done.ok()) return fail(done.error());
  return json{{"app_region_and_player_id", *id}, {"is_active", is_active}, {"status", true}};
}

Result<json> player_set_volume(AppHandle& app, const json& payload) {
  const auto id = get_region_and_player_id(payload);
  const auto volume = get_volume(payload);
  // Both values have been read by now, but the id is checked first: a payload that lacks both is
  // answered with the message about the id.
  if (!id.ok()) return fail(id.error());
  if (!volume.ok()) return fail(volume.error());
  if (auto done = set_player_volume_by_region_id_internal(app, *id, *volume); !done.ok()) return fail(done.error());
  return json{{"app_region_and_player_id", *id}, {"status", true}, {"volume", *volume}};
}

Result<json> get_audio_device_pools(AppHandle& app, const json&) {
  log_out_block("[socket_command] get_audio_device_pools çalıştı\n");
  return sync_audio_device_pools(app);
}

Result<json> get_device_region_and_player(AppHandle& app, const json&) {
  log_out_block("[socket_command] get_device_region_and_player çalıştı\n");
  // The sync function gets an empty object, as the request's own payload plays no part in this
  // action.
  return sync_region_and_player_pools(app, json::object());
}

Result<json> add_files_to_black_list(AppHandle& app, const json& payload) {
  // The id is taken from the outer payload, while the file data below comes from the inner one
  // when there is one.
  const auto id = get_region_and_player_id(payload);
  if (!id.ok()) return fail(id.error());
  const json& inner = inner_payload(payload);
  const std::string file_name = trimmed_string_or_empty(member(inner, "file_name"));
  // `path` stands in only when `file_path` is absent, not when it is unusable.
  const json* path_value = member(inner, "file_path");
  if (!path_value) path_value = member(inner, "path");
  const std::string file_path = trimmed_string_or_empty(path_value);
  // Copies the member as it is, whatever its type. The fallback serves only for an absent key, so
  // an explicit null in source stays null and does not become web.
  auto found_or = [&](std::string_view key, json fallback) {
    const json* value = member(inner, key);
    return value ? *value : fallback;
  };
  const json user_id = found_or("user_id", 0);
  const json username = found_or("username", nullptr);
  const json source = found_or("source", "web");
  const json description = found_or("description", "");
  // The name is the one file field that must be there; an empty file_path is passed on to the
  // operation.
  if (file_name.empty()) return fail("file_name zorunlu.");

  if (auto done = add_file_to_black_list_by_region_id_internal(app, *id, file_name, file_path, user_id, username,
                                                               source, description);
      !done.ok()) {
    return fail(done.error());
  }
  return json{
      {"app_region_and_player_id", *id},
      {"description", description},
      {"file_name", file_name},
      {"file_path", file_path},
      {"message", "Dosya black list'e eklendi ve player sonraki şarkıya geçirildi."},
      {"source", source},
      {"status", true},
      {"user_id", user_id},
      {"username", username},
  };
}

Result<json> delete_files_completely(AppHandle& app, const json& payload) {
  auto names = file_name_list(payload);
  if (!names.ok()) return fail(names.error());
  // The operation's report object is the answer as it stands, with no fields added here.
  return delete_files_completely_internal(app, *names);
}

Result<json> delete_files_to_black_list(AppHandle& app, const json& payload) {
  auto names = file_name_list(payload);
  if (!names.ok()) return fail(names.error());
  auto removed = delete_files_to_black_list_internal(app, *names);
  if (!removed.ok()) return fail(removed.error());
  // file_names repeats the trimmed names that were asked for, while deleted_count is the number
  // reported by the operation.
  return json{
      {"deleted_count", *removed},
      {"file_names", *names},
      {"message", "Seçilen dosyalar black list'ten çıkarıldı."},
      {"status", true},
  };
}

// Maps each action name to its handler. The table is built at the first call and never destroyed,
// so a command that runs while the process exits can still use it. The flag passed to
// player_action adds skipped to the answer, which only player_next asks for.
const std::map<std::string, Action, std::less<>>& action_table() {
  static const auto* const table = new std::map<std::string, Action, std::less<>>{
      {"player_next", player_action(next_player_track_by_region_id_internal, true)},
      {"player_prev", player_prev},
      {"stop_player", player_action(stop_player_by_region_id_internal, false)},
      {"player_pause", player_pause},
      {"restart_player", player_action(restart_player_by_region_id_internal, false)},
      {"player_power_off", player_power_off},
      {"player_set_volume", player_set_volume},
      {"get_audio_device_pools", get_audio_device_pools},
      {"get_device_region_and_player", get_device_region_and_player},
      {"add_files_to_black_list", add_files_to_black_list},
      {"delete_files_completely", delete_files_completely},
      {"delete_files_to_black_list", delete_files_to_black_list},
  };
  return *table;
}

}  // namespace

// action comes before event_name, but a value that is not a string is passed over: with action 5
// and event_name player_next the result is player_next. Without a string under either key it is
// nullopt.
std::optional<std::string> get_action(const json& message) {
  for (const char* key : {"action", "event_name"}) {
    if (const json* value = member(message, key); value && value->is_string()) return value->get<std::string>();
  }
  return std::nullopt;
}

json get_payload(const json& message) {
  const json* payload = member(message, "payload");
  // An absent payload becomes an empty object, so that a handler reports the field it lacks. One
  // that is present is copied whatever its type.
  return payload ? *payload : json::object();
}

// Accepts a number or trimmed text, so 12 and " 12 " both give 12. Values below 1, fractions and
// other types fail with the same message as a missing id. region_and_player_id is read only when
// the first key is absent.
Result<int64_t> get_region_and_player_id(const json& payload) {
  const json* value = member(payload, "app_region_and_player_id");
  if (!value) value = member(payload, "region_and_player_id");
  std::optional<int64_t> id;
  if (value && value->is_string()) {
    id = parse_decimal<int64_t>(trim_unicode_whitespace(value->get_ref<const std::string&>()), true);
  } else if (value) {
    id = json_i64(*value);
  }
  if (!id || *id < 1) return fail(std::string(kPlayerIdRequired));
  return *id;
}

// Reads the volume at 64 bits and narrows it only after the range check; otherwise 300 would wrap
// to 44 in a uint8_t and pass. Negative or fractional values count as missing and get the message
// for a required volume, while 101 gets the one for the range.
Result<uint8_t> get_volume(const json& payload) {
  const json* value = member(payload, "volume");
  if (!value) value = member(payload, "volume_level");
  std::optional<uint64_t> volume;
  if (value && value->is_string()) {
    volume = parse_decimal<uint64_t>(trim_unicode_whitespace(value->get_ref<const std::string&>()), false);
  } else if (value && value->is_number_unsigned()) {
    volume = value->get<uint64_t>();
  } else if (value && value->is_number_integer() && value->get<int64_t>() >= 0) {
    volume = static_cast<uint64_t>(value->get<int64_t>());
  }
  if (!volume) return fail(std::string(kVolumeRequired));
  if (*volume > 100) return fail(std::string(kVolumeRange));
  return static_cast<uint8_t>(*volume);
}

// Reads a flag or number leniently: true and text such as " ON " give 1, false and off give 0, and
// "7" gives 7. A missing key, null, a fraction or other text gives the fallback, so the caller's
// choice of fallback decides what an unreadable value does.
int64_t get_i64_like(const json& payload, std::string_view key, int64_t fallback) {
  const json* value = member(payload, key);
  if (!value) return fallback;
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  if (value->is_string()) {
    const std::string text = to_lower_unicode(trim_unicode_whitespace(value->get_ref<const std::string&>()));
    if (text == "on" || text == "true") return 1;
    if (text == "off" || text == "false") return 0;
    return parse_decimal<int64_t>(text, true).value_or(fallback);
  }
  return json_i64(*value).value_or(fallback);
}

// Keeps the order and any duplicates, and drops what is not a string or is blank: " a.mp3 ", 5, ""
// and b.mp3 give a.mp3 and b.mp3. A value that is not an array gives an empty list, not an error.
std::vector<std::string> read_file_name_list(const json& items) {
  std::vector<std::string> names;
  if (!items.is_array()) return names;
  for (const auto& item : items) {
    if (!item.is_string()) continue;
    const auto name = trim_unicode_whitespace(item.get_ref<const std::string&>());
    if (!name.empty()) names.emplace_back(name);
  }
  return names;
}

std::optional<RemoteCommandOutcome> handle_command(AppHandle& app, const json& message) {
  RemoteCommandOutcome outcome;
  // Read before anything can fail, so that the outcome for a message without an action still
  // carries the id. An id that is not a string is left out.
  if (const json* id = member(message, "request_id"); id && id->is_string()) outcome.request_id = id->get<std::string>();

  log_out_block(fmt::format("\n================ SOCKET COMMAND START ================\n"
                            "[socket_command] RAW MESSAGE => {}\n",
                            compact(message)));
  const auto action = get_action(message);
  if (!action) {
    log_out_block("[socket_command] ERROR => action yok\n");
    outcome.action = "unknown";
    outcome.message = "Action bilgisi yok.";
    outcome.result = nullptr;
    return outcome;
  }
  outcome.action = *action;
  const json payload = get_payload(message);
  log_out_block(fmt::format("[socket_command] ACTION => {}\n[socket_command] PAYLOAD => {}\n{}\n\n", *action,
                            compact(payload), std::string(53, '=')));

  // A starting value only; each branch below replaces it or leaves the function.
  Result<json> done = fail("");
  if (*action == "restart_app") {
    log_out_block("\n========== RESTART APP ==========\n");
    // A restart that worked does not return in the program: the process is replaced and no
    // reply goes out. One that failed is answered as a failed action, so the server knows.
    const Status restarted = app.restart();
    if (restarted.ok()) return std::nullopt;
    done = fail(restarted.error());
  } else if (const auto entry = action_table().find(*action); entry != action_table().end()) {
    // A std::exception thrown by a handler, for instance by the JSON library, becomes a failed
    // answer and does not reach the caller.
    try {
      done = entry->second(app, payload);
    } catch (const std::exception& error) {
      done = fail(error.what());
    }
  } else {
    log_out_block(fmt::format("[socket_command] BİLİNMEYEN ACTION => {}\n", *action));
    done = fail(fmt::format("Bilinmeyen action: {}", *action));
  }

  if (done.ok()) {
    // Logged before the move in this block, which takes the result out of done.
    log_out_block(fmt::format("[socket_command] SUCCESS action={} result={}\n", *action, compact(*done)));
    outcome.ok = true;
    outcome.result = std::move(*done);
  } else {
    log_out_block(fmt::format("[socket_command] ERROR action={} message={}\n", *action, done.error()));
    outcome.message = done.error();
    outcome.result = nullptr;
  }
  return outcome;
}

}  // namespace velmar
