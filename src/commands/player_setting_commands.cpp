/*
 * Reads one player's settings for a form and saves the form back. A save finds the player inside
 * one store cycle, writes the form over it while keeping the stored rule counters, rebinds the
 * players and remembers the place and id of the one it changed. After the cycle it reads the
 * document again, lets the engine apply or stop that player, emits two events and queues a report
 * to the server. The normalizing functions repair unusable rule values instead of refusing the
 * form.
 */
#include "commands/player_setting_commands.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "commands/report_lines.h"
#include "commands/stored_pairing.h"
#include "common/log.h"
#include "common/screen_events.h"
#include "common/text.h"
#include "engine/time_of_day.h"
#include "library/player_engine.h"
#include "outputs/audio_output_scan.h"
#include "socket/report_task.h"
#include "socket/socket_sync.h"
#include "store/document_store.h"
#include "store/record_operations.h"

namespace velmar {

namespace {

// Milliseconds since 1970 on the plain UTC clock; 0 before 1970.
int64_t unix_milliseconds() {
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return since.count() < 0 ? 0 : since.count();
}

std::string not_found_text(int64_t app_region_and_player_id) {
  return fmt::format("Player bulunamadı. app_region_and_player_id={}", app_region_and_player_id);
}

// The form carries its rules' counters as the screen read them when it opened; playback and
// the announcement watcher have counted on since. A sent rule takes the counters of the stored
// rule with its id (rules of one id in order, each stored rule once); a rule without one is new
// and starts from zero.
template <class Rule, class CopyCounters>
std::vector<Rule> with_stored_counters(std::vector<Rule> sent, const std::vector<Rule>& stored,
                                       CopyCounters copy_counters) {
  // Two sent rules with one id, against two stored ones whose song_counter is 3 and 7, get 3 and 7
  // in that order; a third sent one finds none left and starts from zero.
  StoredPairing pairing(stored.size());
  for (Rule& rule : sent) {
    std::optional<size_t> match;
    // A blank id skips the search, since it would otherwise equal the blank id of some unrelated
    // stored rule.
    if (!is_blank(rule.id)) match = pairing.take_first([&](size_t at) { return stored[at].id == rule.id; });
    copy_counters(rule, match ? stored[*match] : Rule{});
  }
  return sent;
}

std::vector<AdvertisementArea> advertisements_to_store(const PlayerSettingUpdate& form,
                                                       const PlayerOutput& stored) {
  auto counters = [](AdvertisementArea& rule, const AdvertisementArea& from) {
    rule.song_counter = from.song_counter;
    rule.ad_counter = from.ad_counter;
    rule.follow_index = from.follow_index;
  };
  // Counters are matched on the ids as sent, so normalizing, which makes up ids for blank ones,
  // has to come second.
  return normalize_advertisement_areas(with_stored_counters(form.advertisiment, stored.advertisiment, counters));
}

std::vector<AnnouncementArea> announcements_to_store(const PlayerSettingUpdate& form, const PlayerOutput& stored) {
  // Only fired_count comes from the stored rule; the other fields stay as the form sent them until
  // they are normalized.
  auto counters = [](AnnouncementArea& rule, const AnnouncementArea& from) { rule.fired_count = from.fired_count; };
  return normalize_announcements(with_stored_counters(form.announcements, stored.announcements, counters));
}

// Writes the form over the player without keeping stored values for blanks, unlike
// merge_audio_outputs: an empty shoutcast_name clears the stored one.
void apply_form(PlayerOutput& player, const PlayerSettingUpdate& form) {
  player.player_mode = form.player_mode;
  player.player_formules = std::string(trim_unicode_whitespace(form.player_formules));
  sync_player_formules_follow(player);
  player.shoutcast_name = std::string(trim_unicode_whitespace(form.shoutcast_name));
  player.shoutcast_link = std::string(trim_unicode_whitespace(form.shoutcast_link));
  player.advertisiment_active = form.advertisiment_active;
  // The player still holds its old rules while the call reads their counters; they are replaced
  // only when the result is assigned.
  player.advertisiment = advertisements_to_store(form, player);
  player.announcement_active = form.announcement_active;
  player.announcements = announcements_to_store(form, player);
  player.monday_open = form.monday_open;
  player.monday_close = form.monday_close;
  player.tuesday_open = form.tuesday_open;
  player.tuesday_close = form.tuesday_close;
  player.wednesday_open = form.wednesday_open;
  player.wednesday_close = form.wednesday_close;
  player.thursday_open = form.thursday_open;
  player.thursday_close = form.thursday_close;
  player.friday_open = form.friday_open;
  player.friday_close = form.friday_close;
  player.saturday_open = form.saturday_open;
  player.saturday_close = form.saturday_close;
  player.sunday_open = form.sunday_open;
  player.sunday_close = form.sunday_close;
}

// Which player the cycle saved: its place and its id.
struct Saved {
  size_t index = 0;
  std::string id;
};

}  // namespace

// Repairs each rule in place and keeps the list's order and length. A time that does not parse
// becomes the default, and a count of 0 becomes 1: every_song_count 0 with play_ad_count 3 is
// stored as 1 and 3.
std::vector<AdvertisementArea> normalize_advertisement_areas(std::vector<AdvertisementArea> areas) {
  for (auto& area : areas) {
    // The rule needs an id of its own so that a later save can match it to its stored counters.
    if (is_blank(area.id)) area.id = fmt::format("adv-{}", unix_milliseconds());
    if (!parse_hh_mm(area.start_time)) area.start_time = default_schedule_time();
    if (!parse_hh_mm(area.end_time)) area.end_time = default_schedule_time();
    if (area.every_song_count == 0) area.every_song_count = 1;
    if (area.play_ad_count == 0) area.play_ad_count = 1;
  }
  return areas;
}

std::vector<AnnouncementArea> normalize_announcements(std::vector<AnnouncementArea> announcements) {
  for (auto& announcement : announcements) {
    if (is_blank(announcement.id)) announcement.id = fmt::format("ann-{}", unix_milliseconds());
    // The comparison is exact, so Repeat with a capital letter also falls back to the default
    // type. play_mode is treated the same way.
    if (announcement.announcement_type != "repeat") announcement.announcement_type = default_announcement_type();
    if (announcement.play_mode != "immediate") announcement.play_mode = default_announcement_play_mode();
    if (!parse_hh_mm_ss(announcement.exact_time)) announcement.exact_time = default_schedule_time_seconds();
    if (!parse_hh_mm_ss(announcement.repeat_end_time)) {
      announcement.repeat_end_time = default_schedule_time_seconds();
    }
    // The hour is capped rather than replaced by a default: 24 becomes 23, not 0.
    if (announcement.repeat_start_hour > 23) announcement.repeat_start_hour = 23;
  }
  return announcements;
}

// Works on a local copy of the document and writes nothing, which is why the player and the
// directories can be moved out of it into the answer.
Result<PlayerSettingConfig> get_player_setting_config(AppHandle& app, int64_t app_region_and_player_id) {
  const auto config_path = audio_outputs_path(app);
  if (!config_path) return fail(config_path.error());
  AudioOutputsConfig config = read_audio_outputs(*config_path);
  PlayerOutput* player = find_player_by_region_id(config, app_region_and_player_id);
  if (player == nullptr) return fail(not_found_text(app_region_and_player_id));
  return PlayerSettingConfig{std::move(*player), std::move(config.directories)};
}

// A player_key that is sent decides alone: if it finds no player the save fails, without falling
// back to the player id, which may name another player by now. The error text quotes the player id
// in either case.
Result<PlayerSettingConfig> save_player_setting(AppHandle& app, int64_t app_region_and_player_id,
                                                const PlayerSettingUpdate& form,
                                                const std::optional<std::string>& player_key) {
  const auto config_path = audio_outputs_path(app);
  if (!config_path) return fail(config_path.error());

  auto outcome = modify_audio_outputs(*config_path, [&](AudioOutputsConfig& config) {
    PlayerOutput* player = player_key ? find_player_by_id(config, *player_key)
                                      : find_player_by_region_id(config, app_region_and_player_id);
    // Nothing was changed, and the empty value is what the check after the cycle turns into the
    // not-found error.
    if (player == nullptr) return Change{std::optional<Saved>(), false};
    apply_form(*player, form);
    // The place is the distance from the first element, so the third player gives 2. Place and id
    // are copied out because the pointer means nothing once the cycle's document is gone.
    const Saved saved{static_cast<size_t>(player - config.players.data()), player->id};
    // May give this player another player id (its output is gone, say): it is found again by
    // its id below, which the binding never changes, and the answer carries its new player id.
    sync_player_device_info(config);
    return Change{std::optional<Saved>(saved), true};
  });
  // Tested before the status, so a missing player gets its own message and not one about the
  // write.
  if (!outcome.value) return fail(not_found_text(app_region_and_player_id));
  if (Status written = outcome.status(); !written) return fail(written.error());

  // A fresh read gives the engine and the answer what the file holds now, including a player id
  // that the binding replaced.
  AudioOutputsConfig config = read_audio_outputs(*config_path);
  const Saved& saved = *outcome.value;
  PlayerOutput* player = nullptr;
  // Two players on one output and channel share an id, so the place is tried first and accepted
  // only if the id there still matches. With index 2 and a list since cut to two players, the
  // range check fails and the search by id decides.
  if (saved.index < config.players.size() && config.players[saved.index].id == saved.id) {
    player = &config.players[saved.index];
  } else {
    player = find_player_by_id(config, saved.id);
  }
  if (player == nullptr) return fail("Player kayıt sonrası bulunamadı.");
  const PlayerOutput copy = *player;

  // The cycle has ended: the engine reads and writes the document itself.
  const auto engine = player_engine();
  // Only the value 1 means that the player is to run; with any other, the runtime under its id is
  // stopped.
  if (copy.is_played_active == 1) {
    engine->apply_player_runtime_by_current_schedule(app, *config_path, copy);
  } else {
    engine->stop_player_runtime(copy.id);
  }

  // By now the settings are stored and the engine has acted, so a failed emit does not undo the
  // save; it rejects the call and leaves the sync below unqueued.
  if (Status sent = app.emit(screen_events::kPlayersConfigUpdated, nullptr); !sent) {
    return fail(fmt::format("players-config-updated emit hatası: {}", sent.error()));
  }
  if (Status sent = app.emit(screen_events::kPlayerRuntimeChanged, copy.id); !sent) {
    return fail(fmt::format("player-runtime-changed emit hatası: {}", sent.error()));
  }
  save_player_setting_sync_task(app);
  return PlayerSettingConfig{copy, std::move(config.directories)};
}

void save_player_setting_sync_task(const AppHandle& app) {
  // The save does not wait for this task, so its outcome goes to the log only. It holds app by
  // reference, and the handle must outlive it.
  spawn_report_task([&app] {
    const auto result = sync_region_and_player_pools(app, nlohmann::json::object());
    if (result) {
      log_out("[region_and_player_pools_sync] sync başarılı: {}", log_json(*result));
    } else {
      log_err("[region_and_player_pools_sync] sync hatası: {}", result.error());
    }
  });
}

}  // namespace velmar
