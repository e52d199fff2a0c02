/*
 * Maps record members to JSON keys at compile time, so that reading and writing share one table
 * per record. A table is a tuple of Field entries, which callers unpack with std::apply or
 * std::get. Once a type has a Fields specialisation, the JsonRecord concept routes it to the
 * record overloads of the reader and the writer. Order carries meaning: it fixes the written key
 * order, the positions in array form and the bit numbers by which the reader tracks seen keys.
 */
#pragma once
// One declaration of each record's JSON fields, in declaration order. Reading (object and array
// forms) and both written forms walk these tables; a field absent on reading keeps the value the
// record's default constructor gave it, unless it is required.

#include <string_view>
#include <tuple>

#include "store/records.h"

namespace velmar::json_fields {

// Carries the member's type as well as its address, so the overload for reading or writing that
// member is chosen at compile time.
template <class R, class M>
struct Field {
  using Record = R;
  using Member = M;
  // Matched exactly on reading, case included. The tables pass string literals, so the view stays
  // valid for the whole run.
  std::string_view key;
  M R::*member;
  // Demands that the key be present, not that its value be non-null: a required std::optional
  // member still accepts null. Writing ignores the flag.
  bool required;
};

// R and M are deduced from the member pointer, so a table entry names only the key and the member.
template <class R, class M>
constexpr Field<R, M> optional(std::string_view key, M R::*member) {
  return {key, member, false};
}
template <class R, class M>
constexpr Field<R, M> required(std::string_view key, M R::*member) {
  return {key, member, true};
}

// Specialised for every record: `name` and `list`, a tuple of Field in declaration order.
template <class R>
struct Fields;

// The primary Fields template is left undefined, so for a type without a specialisation the
// concept is simply false and other overloads are considered.
template <class R>
concept JsonRecord = requires { Fields<R>::list; };

// Renaming a key makes the reader treat the old one as undeclared and skip it silently. Inserting
// an entry anywhere but at the end shifts the later fields in array form.
template <>
struct Fields<AppSettings> {
  // Appears in read errors, such as those for a missing key or a wrong array length.
  static constexpr std::string_view name = "AppSettings";
  using R = AppSettings;
  // All eight are optional, so {} and [] both read as the defaults.
  static constexpr auto list = std::make_tuple(
      optional("branch_name", &R::branch_name),
      optional("branch_connection_code", &R::branch_connection_code),
      optional("app_name", &R::app_name),
      optional("app_connection_code", &R::app_connection_code),
      optional("device_uid", &R::device_uid),
      optional("device_secret", &R::device_secret),
      optional("restart_status", &R::restart_status),
      optional("restart_time", &R::restart_time));
};

template <>
struct Fields<AudioOutput> {
  static constexpr std::string_view name = "AudioOutput";
  using R = AudioOutput;
  // Object form may leave out id. Array form may not: the last required field is the seventh, so
  // the length must be exactly 7, with id first.
  static constexpr auto list = std::make_tuple(
      optional("id", &R::id),
      required("device_key", &R::device_key),
      required("name", &R::name),
      required("channels", &R::channels),
      required("sample_rate", &R::sample_rate),
      required("is_default", &R::is_default),
      required("is_connected", &R::is_connected));
};

template <>
struct Fields<AdvertisementArea> {
  static constexpr std::string_view name = "AdvertisementArea";
  using R = AdvertisementArea;
  // None of the ten is required, so an array may hold 0 to 10 elements; a shorter one fills the
  // fields from the front.
  static constexpr auto list = std::make_tuple(
      optional("id", &R::id),
      optional("active", &R::active),
      optional("start_time", &R::start_time),
      optional("end_time", &R::end_time),
      optional("folder_path", &R::folder_path),
      optional("every_song_count", &R::every_song_count),
      optional("play_ad_count", &R::play_ad_count),
      optional("song_counter", &R::song_counter),
      optional("ad_counter", &R::ad_counter),
      optional("follow_index", &R::follow_index));
};

template <>
struct Fields<AnnouncementArea> {
  static constexpr std::string_view name = "AnnouncementArea";
  using R = AnnouncementArea;
  static constexpr auto list = std::make_tuple(
      optional("id", &R::id),
      optional("active", &R::active),
      optional("announcement_type", &R::announcement_type),
      optional("play_mode", &R::play_mode),
      optional("file_path", &R::file_path),
      optional("exact_time", &R::exact_time),
      optional("repeat_start_hour", &R::repeat_start_hour),
      optional("repeat_end_time", &R::repeat_end_time),
      optional("fired_count", &R::fired_count));
};

template <>
struct Fields<PlayerOutput> {
  static constexpr std::string_view name = "PlayerOutput";
  using R = PlayerOutput;
  // The nine required fields come first, so array form takes 9 to 42 elements. This is the longest
  // table; the reader's 64-bit seen mask leaves room for 22 more entries.
  static constexpr auto list = std::make_tuple(
      required("id", &R::id),
      required("player_name", &R::player_name),
      required("channel_mode", &R::channel_mode),
      required("device_key", &R::device_key),
      required("name", &R::name),
      required("channels", &R::channels),
      required("sample_rate", &R::sample_rate),
      required("is_default", &R::is_default),
      required("is_connected", &R::is_connected),
      optional("player_formules", &R::player_formules),
      optional("player_formules_follow", &R::player_formules_follow),
      optional("is_playing", &R::is_playing),
      optional("is_played_active", &R::is_played_active),
      optional("volume_level", &R::volume_level),
      optional("shoutcast_name", &R::shoutcast_name),
      optional("shoutcast_link", &R::shoutcast_link),
      optional("advertisiment_active", &R::advertisiment_active),
      optional("advertisiment", &R::advertisiment),
      optional("announcement_active", &R::announcement_active),
      optional("announcements", &R::announcements),
      optional("player_mode", &R::player_mode),
      optional("current_file", &R::current_file),
      optional("monday_open", &R::monday_open),
      optional("monday_close", &R::monday_close),
      optional("tuesday_open", &R::tuesday_open),
      optional("tuesday_close", &R::tuesday_close),
      optional("wednesday_open", &R::wednesday_open),
      optional("wednesday_close", &R::wednesday_close),
      optional("thursday_open", &R::thursday_open),
      optional("thursday_close", &R::thursday_close),
      optional("friday_open", &R::friday_open),
      optional("friday_close", &R::friday_close),
      optional("saturday_open", &R::saturday_open),
      optional("saturday_close", &R::saturday_close),
      optional("sunday_open", &R::sunday_open),
      optional("sunday_close", &R::sunday_close),
      optional("app_region_and_player_id", &R::app_region_and_player_id),
      optional("audio_device_channel_id", &R::audio_device_channel_id),
      optional("output_audio_device_channel_id", &R::output_audio_device_channel_id),
      optional("input_source_audio_device_channel_id", &R::input_source_audio_device_channel_id),
      optional("output_channel_mode", &R::output_channel_mode),
      optional("input_source_channel_mode", &R::input_source_channel_mode));
};

template <>
struct Fields<DirectoryItem> {
  static constexpr std::string_view name = "DirectoryItem";
  using R = DirectoryItem;
  // Both are required, so array form must have exactly two elements, formula first.
  static constexpr auto list = std::make_tuple(
      required("formula", &R::formula),
      required("path", &R::path));
};

template <>
struct Fields<BlackListItem> {
  static constexpr std::string_view name = "BlackListItem";
  using R = BlackListItem;
  static constexpr auto list = std::make_tuple(
      optional("file_name", &R::file_name),
      optional("file_path", &R::file_path));
};

template <>
struct Fields<AudioOutputsConfig> {
  static constexpr std::string_view name = "AudioOutputsConfig";
  using R = AudioOutputsConfig;
  // The root of the settings document. Each section may be missing on reading, but writing puts
  // out all five, even when they are empty.
  static constexpr auto list = std::make_tuple(
      optional("audio_outputs", &R::audio_outputs),
      optional("players", &R::players),
      optional("directories", &R::directories),
      optional("black_lists", &R::black_lists),
      optional("settings", &R::settings));
};

template <>
struct Fields<PlayerSettingUpdate> {
  static constexpr std::string_view name = "PlayerSettingUpdate";
  using R = PlayerSettingUpdate;
  // Object form may omit the four advertisiment and announcement entries. They stand before
  // required ones, so array form cannot: the last required field is number 22, and the length must
  // be 22.
  static constexpr auto list = std::make_tuple(
      required("player_mode", &R::player_mode),
      required("player_formules", &R::player_formules),
      required("shoutcast_name", &R::shoutcast_name),
      required("shoutcast_link", &R::shoutcast_link),
      optional("advertisiment_active", &R::advertisiment_active),
      optional("advertisiment", &R::advertisiment),
      optional("announcement_active", &R::announcement_active),
      optional("announcements", &R::announcements),
      required("monday_open", &R::monday_open),
      required("monday_close", &R::monday_close),
      required("tuesday_open", &R::tuesday_open),
      required("tuesday_close", &R::tuesday_close),
      required("wednesday_open", &R::wednesday_open),
      required("wednesday_close", &R::wednesday_close),
      required("thursday_open", &R::thursday_open),
      required("thursday_close", &R::thursday_close),
      required("friday_open", &R::friday_open),
      required("friday_close", &R::friday_close),
      required("saturday_open", &R::saturday_open),
      required("saturday_close", &R::saturday_close),
      required("sunday_open", &R::sunday_open),
      required("sunday_close", &R::sunday_close));
};

template <>
struct Fields<PlayerSettingConfig> {
  static constexpr std::string_view name = "PlayerSettingConfig";
  using R = PlayerSettingConfig;
  // The codec instantiates only the writing templates for this record, so the required flags have
  // no effect there.
  static constexpr auto list = std::make_tuple(
      required("player", &R::player),
      required("directories", &R::directories));
};

template <>
struct Fields<PlayerProgressResponse> {
  static constexpr std::string_view name = "PlayerProgressResponse";
  using R = PlayerProgressResponse;
  // Also instantiated only for writing, where the entries fix the key order from player_id to
  // is_playing.
  static constexpr auto list = std::make_tuple(
      required("player_id", &R::player_id),
      required("current_file", &R::current_file),
      required("duration_ms", &R::duration_ms),
      required("elapsed_ms", &R::elapsed_ms),
      required("is_playing", &R::is_playing));
};

}  // namespace velmar::json_fields
