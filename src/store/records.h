/*
 * These aggregates carry the settings data between the document and the code that works on it.
 * AudioOutputsConfig nests the stored records, PlayerSettingUpdate brings in the part of a player
 * that a settings save may set, and the two result types carry data out. Initial values live in
 * the member initialisers, so a default-constructed record is already filled. Where equality is
 * defaulted it compares each field, runtime counters and flags included, and a newly added field
 * joins the comparison by itself.
 */
#pragma once
// The records of the settings document and of the commands' payloads. Plain values: copying a
// record copies all of it. Fields stand in declaration order, which is the order of their keys
// when written and of the elements in a record's array form.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmar {

// Hours and minutes, for the opening hours and advertisement times; the announcement times use the
// form with seconds below.
inline const char* default_schedule_time() { return "00:00"; }
inline const char* default_schedule_time_seconds() { return "00:00:00"; }
inline const char* default_announcement_type() { return "single"; }
inline const char* default_announcement_play_mode() { return "after_track"; }

struct AppSettings {
  std::string branch_name;
  std::string branch_connection_code;
  std::string app_name;
  std::string app_connection_code;
  std::string device_uid;
  std::string device_secret;
  uint8_t restart_status = 0;
  // Starts empty, not at "00:00" like the schedule times of the other records.
  std::string restart_time;

  bool operator==(const AppSettings&) const = default;
};

// PlayerOutput repeats the device fields as its own copy, so a change to an entry here does not
// reach a player using the same device_key.
struct AudioOutput {
  int64_t id = 0;
  std::string device_key;  // required
  std::string name;        // required
  uint16_t channels = 0;   // required
  uint32_t sample_rate = 0;  // required
  bool is_default = false;   // required
  bool is_connected = false;  // required

  bool operator==(const AudioOutput&) const = default;
};

struct AdvertisementArea {
  std::string id;
  bool active = false;
  std::string start_time = default_schedule_time();
  std::string end_time = default_schedule_time();
  std::string folder_path;
  // The two settings start at 1, the counters below at 0. Equality includes the counters, so areas
  // with the same settings but song_counter 3 and 0 are unequal.
  uint32_t every_song_count = 1;
  uint32_t play_ad_count = 1;
  uint32_t song_counter = 0;
  uint32_t ad_counter = 0;
  uint64_t follow_index = 0;

  bool operator==(const AdvertisementArea&) const = default;
};

struct AnnouncementArea {
  std::string id;
  bool active = false;
  std::string announcement_type = default_announcement_type();
  std::string play_mode = default_announcement_play_mode();
  std::string file_path;
  std::string exact_time = default_schedule_time_seconds();
  // A plain number, while the matching end is text with hours, minutes and seconds.
  uint32_t repeat_start_hour = 0;
  std::string repeat_end_time = default_schedule_time_seconds();
  uint32_t fired_count = 0;

  bool operator==(const AnnouncementArea&) const = default;
};

struct PlayerOutput {
  std::string id;            // required
  std::string player_name;   // required
  std::string channel_mode;  // required
  std::string device_key;    // required
  std::string name;          // required
  uint16_t channels = 0;     // required
  uint32_t sample_rate = 0;  // required
  bool is_default = false;   // required
  bool is_connected = false;  // required
  std::string player_formules;
  // Keyed by the trimmed tokens of player_formules. After that list changes,
  // sync_player_formules_follow must run, or removed formulas keep their entries and new ones have
  // none.
  std::map<std::string, uint64_t> player_formules_follow;
  // A number, not a bool: set_player_state treats exactly 1 in this flag or the next as a start.
  uint8_t is_playing = 0;
  uint8_t is_played_active = 0;
  // The type holds up to 255; the limit of 100 is applied by set_player_state, not by the record.
  uint8_t volume_level = 50;
  std::string shoutcast_name;
  std::string shoutcast_link;
  bool advertisiment_active = false;
  std::vector<AdvertisementArea> advertisiment;
  bool announcement_active = false;
  std::vector<AnnouncementArea> announcements;
  uint8_t player_mode = 1;
  std::string current_file;
  // Opening and closing both start at "00:00", here and for the other days.
  std::string monday_open = default_schedule_time();
  std::string monday_close = default_schedule_time();
  std::string tuesday_open = default_schedule_time();
  std::string tuesday_close = default_schedule_time();
  std::string wednesday_open = default_schedule_time();
  std::string wednesday_close = default_schedule_time();
  std::string thursday_open = default_schedule_time();
  std::string thursday_close = default_schedule_time();
  std::string friday_open = default_schedule_time();
  std::string friday_close = default_schedule_time();
  std::string saturday_open = default_schedule_time();
  std::string saturday_close = default_schedule_time();
  std::string sunday_open = default_schedule_time();
  std::string sunday_close = default_schedule_time();
  // Empty and 0 differ under equality, yet find_player_by_region_id treats them alike.
  std::optional<int64_t> app_region_and_player_id;
  std::optional<uint64_t> audio_device_channel_id;
  std::optional<uint64_t> output_audio_device_channel_id;
  std::optional<uint64_t> input_source_audio_device_channel_id;
  std::string output_channel_mode;
  // Can tell an absent mode from an empty one, which output_channel_mode above cannot.
  std::optional<std::string> input_source_channel_mode;

  bool operator==(const PlayerOutput&) const = default;
};

struct DirectoryItem {
  std::string formula;  // required
  std::string path;     // required

  bool operator==(const DirectoryItem&) const = default;
};

struct BlackListItem {
  std::string file_name;
  std::string file_path;

  bool operator==(const BlackListItem&) const = default;
};

// The whole settings document.
struct AudioOutputsConfig {
  std::vector<AudioOutput> audio_outputs;
  // Order matters when ids repeat: the lookups return the earliest match, so a later duplicate is
  // never reached through them.
  std::vector<PlayerOutput> players;
  std::vector<DirectoryItem> directories;
  std::vector<BlackListItem> black_lists;
  AppSettings settings;

  bool operator==(const AudioOutputsConfig&) const = default;
};

// Argument of the per-player settings save; only ever read.
struct PlayerSettingUpdate {
  // PlayerOutput starts at 1 instead; the 0 here only stands until the required value is filled
  // in.
  uint8_t player_mode = 0;      // required
  // Comes without a follow map; sync_player_formules_follow can derive one once the list is in a
  // PlayerOutput.
  std::string player_formules;  // required
  std::string shoutcast_name;   // required
  std::string shoutcast_link;   // required
  bool advertisiment_active = false;
  // Whole areas, so their counters and follow_index travel with the settings.
  std::vector<AdvertisementArea> advertisiment;
  bool announcement_active = false;
  std::vector<AnnouncementArea> announcements;
  // No "00:00" default here: a day left unset is an empty string.
  std::string monday_open;  // required, as are all day keys
  std::string monday_close;
  std::string tuesday_open;
  std::string tuesday_close;
  std::string wednesday_open;
  std::string wednesday_close;
  std::string thursday_open;
  std::string thursday_close;
  std::string friday_open;
  std::string friday_close;
  std::string saturday_open;
  std::string saturday_close;
  std::string sunday_open;
  std::string sunday_close;

  bool operator==(const PlayerSettingUpdate&) const = default;
};

// Result of the per-player settings commands; only ever written.
struct PlayerSettingConfig {
  // A full copy, so later changes to the stored player do not show in it.
  PlayerOutput player;
  std::vector<DirectoryItem> directories;
};

// Result of the progress command; only ever written.
struct PlayerProgressResponse {
  std::string player_id;
  std::string current_file;
  uint64_t duration_ms = 0;
  // Both times are unsigned, so subtracting an elapsed time larger than the duration would wrap
  // around.
  uint64_t elapsed_ms = 0;
  bool is_playing = false;
};

}  // namespace velmar
