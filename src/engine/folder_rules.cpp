/*
 * Decides, on a configuration held in memory, which file plays next and which advertisements are
 * due. Formula labels and advertisement rules both lead to a folder, whose listing is made afresh
 * on each call with the black lists applied. The position reached is kept in the configuration
 * itself, so a pick that sets write is lost unless the caller saves it. After a song,
 * count_advertisement_songs names the due rules by id, and pick_advertisement_file looks each one
 * up again by that id.
 */
#include "engine/folder_rules.h"

#include <limits>

#include "common/text.h"
#include "engine/time_of_day.h"
#include "library/folder_listing.h"
#include "store/record_operations.h"

namespace velmar {

namespace {

// Stops at the type's maximum, where a plain increment of an unsigned counter would wrap to 0.
template <class T>
void saturating_increment(T& value) {
  if (value < std::numeric_limits<T>::max()) ++value;
}

// The folder of the first DirectoryItem whose trimmed formula is the token.
const DirectoryItem* formula_folder(const AudioOutputsConfig& config, std::string_view token) {
  for (const auto& item : config.directories) {
    if (trim_unicode_whitespace(item.formula) == token) return &item;
  }
  return nullptr;
}

}  // namespace

bool is_playable(const PlayerOutput& player) {
  return player.is_played_active == 1 && (player.player_mode != 0 || !is_blank(player.player_formules));
}

PickedFile pick_formula_file(AudioOutputsConfig& config, std::string_view id,
                             std::string_view token) {
  const DirectoryItem* folder = formula_folder(config, token);
  if (folder == nullptr) return {};
  PlayerOutput* player = find_player_by_id(config, id);
  if (player == nullptr) return {};
  const auto files = ordered_files_from_dir(folder->path, config.black_lists);
  if (files.empty()) return {};

  // Reached only with a non-empty list, so an empty folder leaves the stored position alone. A new
  // label starts at 0 and gets files[0]. With 3 files, a stored 2 becomes 3 and returns files[2];
  // the next call finds 3 and goes back to 1.
  auto [entry, added] = player->player_formules_follow.try_emplace(std::string(token), 0);
  // A stored position at or past the end (the folder shrank) starts again at the first file.
  const uint64_t next = entry->second >= files.size() ? 1 : entry->second + 1;
  entry->second = next;
  return {files[next - 1], true};
}

bool formula_has_file(const AudioOutputsConfig& config, std::string_view token) {
  const DirectoryItem* folder = formula_folder(config, token);
  return folder != nullptr && !ordered_files_from_dir(folder->path, config.black_lists).empty();
}

bool advertisement_window_holds(uint32_t minute_of_day, std::string_view start_time,
                                std::string_view end_time) {
  // A start that cannot be parsed counts as midnight.
  const uint32_t start = parse_hh_mm(start_time).value_or(0);
  const auto end = parse_hh_mm(end_time);
  const uint32_t n = minute_of_day;
  if (!end) return start == 0 || n >= start || n == 0;
  if (start == 0 && *end == 0) return true;
  if (start <= *end) return start <= n && n <= *end;
  // The window crosses midnight here. For 22:00 to 06:00, start is 1320 and end 360: minute 1380
  // passes the first test, 120 the second, and 720 neither.
  return n >= start || n <= *end;
}

AdvertisementCount count_advertisement_songs(AudioOutputsConfig& config, std::string_view id,
                                             uint32_t minute_of_day) {
  AdvertisementCount count;
  PlayerOutput* player = find_player_by_id(config, id);
  if (player == nullptr || player->player_mode != 0 || !player->advertisiment_active) return count;
  count.write = true;
  for (auto& rule : player->advertisiment) {
    if (!rule.active || is_blank(rule.folder_path)) continue;
    if (!advertisement_window_holds(minute_of_day, rule.start_time, rule.end_time)) continue;
    if (rule.every_song_count == 0) rule.every_song_count = 1;
    if (rule.play_ad_count == 0) rule.play_ad_count = 1;
    saturating_increment(rule.song_counter);
    // With every_song_count 3, the counter goes to 1 and 2 and stops here; the third song makes it
    // 3, resets it to 0 and makes the rule due.
    if (rule.song_counter < rule.every_song_count) continue;
    rule.song_counter = 0;
    count.due.push_back({rule.id, rule.play_ad_count});
  }
  return count;
}

PickedFile pick_advertisement_file(AudioOutputsConfig& config, std::string_view id,
                                   std::string_view rule_id) {
  PlayerOutput* player = find_player_by_id(config, id);
  if (player == nullptr) return {};
  AdvertisementArea* rule = nullptr;
  for (auto& candidate : player->advertisiment) {
    if (candidate.id == rule_id) {
      rule = &candidate;
      break;
    }
  }
  if (rule == nullptr || !rule->active || is_blank(rule->folder_path)) return {};
  const auto files = ordered_files_from_dir(rule->folder_path, config.black_lists);
  if (files.empty()) return {};

  // An index left past the end of a shrunken folder restarts at 0. With 3 files, index 2 plays
  // files[2] and stores 0, while index 5 plays files[0] and stores 1.
  const uint64_t k = rule->follow_index < files.size() ? rule->follow_index : 0;
  rule->follow_index = k + 1 < files.size() ? k + 1 : 0;
  saturating_increment(rule->ad_counter);
  return {files[k], true};
}

}  // namespace velmar
