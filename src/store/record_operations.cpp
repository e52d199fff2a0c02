/*
 * Player state changes run through set_player_state, which edits a configuration in memory and
 * reports whether a stored value really changed. write_player_state runs it inside a document
 * cycle and hands that answer on, and the update functions only pack their arguments for it. The
 * lookups scan config.players from the front and return pointers into it, so such a pointer lasts
 * only while the configuration lives and its vector is not resized. The functions that read the
 * document themselves move the player out of their local copy instead.
 */
#include "store/record_operations.h"

#include <exception>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "common/text.h"
#include "store/document_store.h"

namespace velmar {

namespace {

// An equal value counts as no change: volume 50 over a stored 50 returns false.
template <class V>
bool assign(V& field, const std::optional<V>& value) {
  if (!value || field == *value) return false;
  field = *value;
  return true;
}

}  // namespace

bool set_player_state(AudioOutputsConfig& config, std::string_view id, const PlayerStateChange& change,
                      const RuntimeWriteChecks& checks) {
  if (checks.is_latest && !checks.is_latest()) return false;
  // An empty optional compares unequal to 1, so a change that leaves both flags out, or sets them
  // to 0, is no start and passes the stopped check.
  const bool starts = change.is_playing == uint8_t{1} || change.is_played_active == uint8_t{1};
  // Drops the whole change, volume and file included, not just the two flags.
  if (starts && checks.stopped && checks.stopped()) return false;
  PlayerOutput* player = find_player_by_id(config, id);
  if (player == nullptr) return false;
  std::optional<uint8_t> volume_level = change.volume_level;
  // Lowered before the comparison, so 150 over a stored 100 is no change.
  if (volume_level && *volume_level > 100) volume_level = 100;
  bool changed = assign(player->is_playing, change.is_playing);
  // Uses |= because || would skip the remaining assignments once one field had changed.
  changed |= assign(player->is_played_active, change.is_played_active);
  changed |= assign(player->volume_level, volume_level);
  changed |= assign(player->current_file, change.current_file);
  return changed;
}

void write_player_state(const std::filesystem::path& path, std::string_view id,
                        const PlayerStateChange& change, const RuntimeWriteChecks& checks) {
  try {
    (void)modify_audio_outputs(path, [&](AudioOutputsConfig& config) {
      return set_player_state(config, id, change, checks);
    });
  } catch (const std::exception&) {
    // Callers go on whatever happens to a state field.
  }
}

void update_player_field(const std::filesystem::path& path, std::string_view id,
                         std::optional<uint8_t> is_playing, std::optional<uint8_t> is_played_active,
                         std::optional<uint8_t> volume_level,
                         std::optional<std::string> current_file) {
  write_player_state(path, id,
                     PlayerStateChange{is_playing, is_played_active, volume_level, std::move(current_file)});
}

void update_player_playing_flag(const std::filesystem::path& path, std::string_view id,
                                uint8_t is_playing) {
  update_player_field(path, id, is_playing, std::nullopt, std::nullopt, std::nullopt);
}

PlayerOutput* find_player_by_id(AudioOutputsConfig& config, std::string_view id) {
  for (PlayerOutput& player : config.players) {
    if (player.id == id) return &player;
  }
  return nullptr;
}

std::optional<PlayerOutput> reread_player(const std::filesystem::path& path, std::string_view id) {
  AudioOutputsConfig config = read_audio_outputs(path);
  PlayerOutput* player = find_player_by_id(config, id);
  if (player == nullptr) return std::nullopt;
  // The configuration is a local about to be destroyed, so the record can be moved out of it.
  return std::move(*player);
}

PlayerOutput* find_player_by_region_id(AudioOutputsConfig& config, int64_t app_region_and_player_id) {
  for (PlayerOutput& player : config.players) {
    // Searching for 0 therefore also stops at a player that has no region id.
    if (player.app_region_and_player_id.value_or(0) == app_region_and_player_id) return &player;
  }
  return nullptr;
}

const PlayerOutput* find_player_by_region_id(const AudioOutputsConfig& config,
                                             int64_t app_region_and_player_id) {
  // The cast only shares the search: the other overload modifies nothing, and the result is const
  // again on return.
  return find_player_by_region_id(const_cast<AudioOutputsConfig&>(config), app_region_and_player_id);
}

Result<PlayerOutput> resolve_player_by_region_id(const AppHandle& app,
                                                 int64_t region_and_player_id) {
  Result<std::filesystem::path> path = audio_outputs_path(app);
  if (!path) return fail(path.error());
  AudioOutputsConfig config = read_audio_outputs(*path);
  if (PlayerOutput* player = find_player_by_region_id(config, region_and_player_id)) {
    return std::move(*player);
  }
  return fail(
      fmt::format("Player bulunamadı. app_region_and_player_id={}", region_and_player_id));
}

std::vector<std::string> split_formula_tokens(std::string_view formules) {
  std::vector<std::string> tokens;
  size_t start = 0;
  for (;;) {
    const size_t comma = formules.find(',', start);
    const std::string_view part = trim_unicode_whitespace(
        formules.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                : comma - start));
    // " a, ,b," yields "a" and "b"; the blank part and the one after the last comma are dropped.
    if (!part.empty()) tokens.emplace_back(part);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return tokens;
}

void sync_player_formules_follow(PlayerOutput& player) {
  // Built beside the old map, which is still being read: "A,C" with {A:3, B:5} gives {A:3, C:0}.
  std::map<std::string, uint64_t> follow;
  for (std::string& token : split_formula_tokens(player.player_formules)) {
    const auto old = player.player_formules_follow.find(token);
    const uint64_t index = old == player.player_formules_follow.end() ? 0 : old->second;
    // A repeated token finds its key taken and changes nothing; both copies looked up the same old
    // index.
    follow.emplace(std::move(token), index);
  }
  player.player_formules_follow = std::move(follow);
}

}  // namespace velmar
