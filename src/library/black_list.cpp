/*
 * Runs each black list change as one pass: find the settings path, compute the key or name, edit
 * the list inside a modify_audio_outputs callback, then check the outcome. The callback returns a
 * Change, a value for the caller and a flag for whether the settings are to be written. Reports,
 * engine calls and screen events wait until the outcome has been checked, so they never describe
 * an edit that failed. Two matching rules live side by side: adding and the single-item commands
 * compare the stored file_name only, while the bulk removals compare normalised keys of both
 * file_name and file_path.
 */
#include "library/black_list.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "common/screen_events.h"
#include "common/text.h"
#include "library/black_list_reporter.h"
#include "library/folder_listing.h"
#include "library/listed_file_delete.h"
#include "library/player_engine.h"
#include "store/document_store.h"
#include "store/record_operations.h"

namespace velmar {

namespace {

// The lower-cased name key of a path or name.
std::string lowered_key(std::string_view text) { return to_lower_unicode(normalize_file_name(text)); }

// The adding and screen-removal rule: the stored file_name, lower-cased but not normalised.
bool stored_name_matches(const BlackListItem& entry, const std::string& lowered_name) {
  // The second argument must be lower-cased already. A stored "Song.MP3" matches "song.mp3", but a
  // stored "/music/Song.mp3" does not, because its folder part is kept in the comparison.
  return to_lower_unicode(entry.file_name) == lowered_name;
}

// Takes out every match, duplicates included, and returns how many went.
size_t remove_stored_name_matches(std::vector<BlackListItem>& list, const std::string& lowered_name) {
  const auto before = list.size();
  std::erase_if(list, [&](const BlackListItem& entry) { return stored_name_matches(entry, lowered_name); });
  return before - list.size();
}

// What a cycle that adds an entry hands back.
struct Addition {
  // Set only when no file name could be found; the other fields then mean nothing to the caller.
  std::optional<std::string> error;
  // False when the name was listed already. It decides both whether the settings are written and
  // whether a report is sent.
  bool appended = false;
  std::string name;
  std::string path;
};

// Appends {name, path} unless an entry has the name by the stored-name rule.
bool append_unless_listed(AudioOutputsConfig& config, const std::string& name, const std::string& path) {
  // The path plays no part in the check: with "/a/Song.mp3" listed as "Song.mp3", adding
  // "/b/song.mp3" under the name "song.mp3" changes nothing and returns false.
  const std::string lowered = to_lower_unicode(name);
  for (const auto& entry : config.black_lists) {
    if (stored_name_matches(entry, lowered)) return false;
  }
  // The name is stored in the case it was given; lower-casing serves comparison only.
  config.black_lists.push_back({name, path});
  return true;
}

// After an addition: the player moves on to its next track, or is applied afresh when it has no
// runtime to move on; then the screens hear of it. Failures here change no answer.
void move_player_on(AppHandle& app, const std::filesystem::path& config_path, const PlayerOutput& player) {
  const auto engine = player_engine();
  // A player whose is_played_active is not 1 is neither advanced nor applied afresh; only the
  // events go out for it. The settings are read again because the player argument was resolved
  // before the list changed. If its record is gone by then, nothing is applied.
  if (player.is_played_active == 1 && !engine->next_player_track_internal(player.id)) {
    AudioOutputsConfig config = read_audio_outputs(config_path);
    for (auto& stored : config.players) {
      if (stored.id == player.id) {
        engine->apply_player_runtime_by_current_schedule(app, config_path, std::move(stored));
        break;
      }
    }
  }
  (void)app.emit(screen_events::kPlayersConfigUpdated, nullptr);
  (void)app.emit(screen_events::kPlayerRuntimeChanged, player.id);
}

// A JSON text that trims to non-empty is passed on as it is; anything else gives the default.
nlohmann::json text_or(const nlohmann::json& value, std::string_view fallback) {
  // Null, a number or "   " gives the fallback, while " web " is passed on with its spaces, since
  // trimming only serves the test.
  if (value.is_string() && !is_blank(value.get_ref<const std::string&>())) return value;
  return std::string(fallback);
}

// This command receives no user details, so the payload carries fixed ones: user_id 0 and a null
// username.
void black_list_current_track_sync_task(const AppHandle& app, const std::string& name,
                                        const std::string& path) {
  black_list_reporter()->sync_black_list_save(app, nlohmann::json{{"file_name", name},
                                                       {"file_path", path},
                                                       {"source", "raspberry_pi"},
                                                       {"user_id", 0},
                                                       {"username", nullptr},
                                                       {"description", "Raspb. Karalisteye atıldı."}});
}

// Only source and description have fallbacks; user_id and username go out exactly as received,
// null included.
void add_file_to_black_list_sync_task(const AppHandle& app, const std::string& name, const std::string& path,
                                      const nlohmann::json& user_id, const nlohmann::json& username,
                                      const nlohmann::json& source, const nlohmann::json& description) {
  black_list_reporter()->sync_black_list_save(
      app, nlohmann::json{{"file_name", name},
                          {"file_path", path},
                          {"source", text_or(source, "raspberry_pi")},
                          {"user_id", user_id},
                          {"username", username},
                          {"description", text_or(description, "Raspberry pi içerisinden black list atandı.")}});
}

}  // namespace

// Order and duplicates are kept, so "/music/Song.MP3" and "song.mp3" give the same key twice. The
// result can be empty, which both bulk removals refuse before touching the settings.
std::vector<std::string> black_list_match_keys(const std::vector<std::string>& texts) {
  std::vector<std::string> keys;
  for (const auto& text : texts) {
    const std::string name = normalize_file_name(text);
    if (!is_blank(name)) keys.push_back(to_lower_unicode(name));
  }
  return keys;
}

// The keys must come from black_list_match_keys. As that drops blank keys, an entry with an empty
// file_path cannot match through it. An entry named "x" with path "/music/Song.MP3" matches the
// key "song.mp3" by its path.
bool black_list_entry_matches(const BlackListItem& entry, const std::vector<std::string>& keys) {
  const std::string by_name = lowered_key(entry.file_name);
  const std::string by_path = lowered_key(entry.file_path);
  for (const auto& key : keys) {
    if (key == by_name || key == by_path) return true;
  }
  return false;
}

Status black_list_current_track(AppHandle& app, int64_t app_region_and_player_id) {
  const auto config_path = audio_outputs_path(app);
  if (!config_path) return fail(config_path.error());
  const auto player = resolve_player_by_region_id(app, app_region_and_player_id);
  if (!player) return fail(player.error());
  if (player->player_mode != 0) {
    return fail("Black List sadece dizin modundaki dosyalar için kullanılabilir.");
  }
  // Taken before the cycle: the registry is never locked while CONFIG_LOCK is held.
  const std::string title = player_engine()->runtime_title(player->id);

  auto outcome = modify_audio_outputs(*config_path, [&](AudioOutputsConfig& config) {
    Addition addition;
    addition.path = title;
    // Without a runtime title, the file is taken from the record inside this cycle rather than
    // from the player resolved earlier, which may be out of date. If the record has disappeared,
    // the path stays empty and the name check below ends the cycle with an error.
    if (is_blank(title)) {
      addition.path.clear();
      for (const auto& stored : config.players) {
        if (stored.id == player->id) {
          addition.path = stored.current_file;
          break;
        }
      }
    }
    addition.name = normalize_file_name(addition.path);
    if (addition.name.empty()) {
      addition.error = "Black List'e eklenecek aktif dosya bulunamadı.";
      return Change{std::move(addition), false};
    }
    addition.appended = append_unless_listed(config, addition.name, addition.path);
    // Read before the move on the next line, which hands the whole addition over.
    const bool write = addition.appended;
    return Change{std::move(addition), write};
  });
  // The callback's own error comes first: in that case no write was asked for, and its text says
  // what was wrong.
  if (outcome.value.error) return fail(*outcome.value.error);
  if (Status written = outcome.status(); !written) return written;
  // A file that was listed already is not reported again, though the player still moves on below.
  if (outcome.value.appended) black_list_current_track_sync_task(app, outcome.value.name, outcome.value.path);

  move_player_on(app, *config_path, *player);
  return {};
}

Status add_file_to_black_list_by_region_id_internal(AppHandle& app, int64_t app_region_and_player_id,
                                                    const std::string& file_name,
                                                    const std::string& file_path,
                                                    const nlohmann::json& user_id,
                                                    const nlohmann::json& username,
                                                    const nlohmann::json& source,
                                                    const nlohmann::json& description) {
  const auto config_path = audio_outputs_path(app);
  if (!config_path) return fail(config_path.error());
  const auto player = resolve_player_by_region_id(app, app_region_and_player_id);
  if (!player) return fail(player.error());
  const std::string name = normalize_file_name(file_name);
  if (name.empty()) return fail("Black List'e eklenecek file_name boş olamaz.");
  // A blank path is replaced by the name, so the stored entry never has an empty file_path.
  const std::string path = is_blank(file_path) ? name : file_path;

  auto outcome = modify_audio_outputs(*config_path, [&](AudioOutputsConfig& config) {
    const bool appended = append_unless_listed(config, name, path);
    // One flag serves as both the answer and the write request: a name already listed leaves the
    // settings unwritten.
    return Change{appended, appended};
  });
  if (Status written = outcome.status(); !written) return written;
  if (outcome.value) {
    add_file_to_black_list_sync_task(app, name, path, user_id, username, source, description);
  }

  move_player_on(app, *config_path, *player);
  return {};
}

Result<std::vector<BlackListItem>> remove_black_list_item(AppHandle& app, const std::string& file_name) {
  const auto config_path = audio_outputs_path(app);
  if (!config_path) return fail(config_path.error());
  // A full path is accepted too: "/music/Song.mp3" is cut down to "song.mp3" before it is
  // compared.
  const std::string key = lowered_key(file_name);
  auto outcome = modify_audio_outputs(*config_path, [&](AudioOutputsConfig& config) {
    remove_stored_name_matches(config.black_lists, key);
    // The write is requested even when nothing matched. The list is copied into the answer because
    // the config still needs its own for that write.
    return Change{config.black_lists, true};
  });
  if (Status written = outcome.status(); !written) return fail(written.error());
  return std::move(outcome.value);
}

Result<std::vector<BlackListItem>> delete_black_list_item(AppHandle& app, const std::string& file_name) {
  const auto config_path = audio_outputs_path(app);
  if (!config_path) return fail(config_path.error());
  const std::string key = lowered_key(file_name);
  // The file goes inside the cycle, so that a file that stays leaves the list as it was.
  auto outcome = modify_audio_outputs(
      *config_path, [&](AudioOutputsConfig& config) -> Change<Result<std::vector<BlackListItem>>> {
        // Stays empty when no entry matches or the first match has no path; no file is touched
        // then, and the removal below still runs.
        std::string path;
        for (const auto& entry : config.black_lists) {
          if (stored_name_matches(entry, key)) {
            path = entry.file_path;
            break;
          }
        }
        if (!is_blank(path)) {
          const auto deleted = delete_listed_file(path, deletable_folders(config), *config_path);
          // Only a refusal or a system error lands here. A file that was gone already counts as
          // success, so its entry can still be cleared.
          if (!deleted) return {fail(fmt::format("Dosya silinemedi: {}", deleted.error())), false};
        }
        remove_stored_name_matches(config.black_lists, key);
        return {config.black_lists, true};
      });
  if (!outcome.value) return fail(outcome.value.error());
  if (Status written = outcome.status(); !written) return fail(written.error());
  return std::move(outcome.value).value();
}

Result<uint64_t> delete_files_to_black_list_internal(AppHandle& app,
                                                     const std::vector<std::string>& file_names) {
  const auto config_path = audio_outputs_path(app);
  if (!config_path) return fail(config_path.error());
  const auto keys = black_list_match_keys(file_names);
  if (keys.empty()) return fail("Geçerli dosya listesi gönderilmedi.");

  auto outcome = modify_audio_outputs(*config_path, [&](AudioOutputsConfig& config) {
    const auto before = config.black_lists.size();
    std::erase_if(config.black_lists, [&](const BlackListItem& entry) { return black_list_entry_matches(entry, keys); });
    const uint64_t removed = before - config.black_lists.size();
    // Zero matches is a success with the answer 0, and it causes neither a write nor, further
    // down, any event.
    return Change{removed, removed > 0};
  });
  if (Status written = outcome.status(); !written) return fail(written.error());
  if (outcome.value > 0) {
    (void)app.emit(screen_events::kPlayersConfigUpdated, nullptr);
    (void)app.emit(screen_events::kBlackListUpdated, nullptr);
  }
  return outcome.value;
}

Result<nlohmann::json> delete_files_completely_internal(AppHandle& app,
                                                       const std::vector<std::string>& file_names) {
  const auto config_path = audio_outputs_path(app);
  if (!config_path) return fail(config_path.error());
  const auto keys = black_list_match_keys(file_names);
  if (keys.empty()) return fail("Geçerli dosya listesi gönderilmedi.");

  // The counts can differ. With three matches, one deleted, one already gone and one outside the
  // permitted folders, matched is 3, removed 2, deleted_files 1, and failures has 2 elements.
  struct Removal {
    size_t matched = 0;
    uint64_t removed = 0;
    uint64_t deleted_files = 0;
    nlohmann::json failures = nlohmann::json::array();
  };
  // The files go inside the cycle: an entry leaves the list only when its file was deleted or
  // was gone already, so a file that stays is still skipped by the players.
  auto outcome = modify_audio_outputs(*config_path, [&](AudioOutputsConfig& config) {
    Removal removal;
    const auto folders = deletable_folders(config);
    std::vector<BlackListItem> kept;
    for (auto& entry : config.black_lists) {
      if (!black_list_entry_matches(entry, keys)) {
        kept.push_back(std::move(entry));
        continue;
      }
      ++removal.matched;
      // A view into entry.file_path, so it must not be used once the entry has been moved into
      // kept.
      const std::string_view trimmed = trim_unicode_whitespace(entry.file_path);
      std::optional<std::string> error;
      // Keeping the entry is the default; only the two outcomes that leave no file on disk clear
      // it.
      bool stays = true;
      if (trimmed.empty()) {
        error = "file_path boş";
      } else if (const auto deleted = delete_listed_file(std::string(trimmed), folders, *config_path); !deleted) {
        error = deleted.error();
      } else if (*deleted == ListedFileDelete::nothing_there) {
        // Reported as a failure and yet removed. Two entries with the same path show it: the first
        // deletes the file, the second finds nothing there, and both leave the list.
        error = std::system_category().message(ENOENT);
        stays = false;
      } else {
        ++removal.deleted_files;
        stays = false;
      }
      if (error) {
        // Has to come before the move below, which would empty the fields copied here.
        removal.failures.push_back({{"error", *error}, {"file_name", entry.file_name}, {"file_path", entry.file_path}});
      }
      if (stays) {
        kept.push_back(std::move(entry));
      } else {
        ++removal.removed;
      }
    }
    // The loop moved entries out of the old list, so it must be replaced even when nothing was
    // removed; kept holds the survivors in their former order.
    config.black_lists = std::move(kept);
    const bool write = removal.removed > 0;
    return Change{std::move(removal), write};
  });
  if (outcome.value.matched == 0) return fail("Silinecek black list kaydı bulunamadı.");
  if (Status written = outcome.status(); !written) return fail(written.error());

  (void)app.emit(screen_events::kPlayersConfigUpdated, nullptr);
  (void)app.emit(screen_events::kBlackListUpdated, nullptr);

  // file_names echoes the request as received, not the keys. The message and status are fixed, so
  // partial failures show only in the counts and failedDiskFiles.
  return nlohmann::json{{"deletedBlackListCount", outcome.value.removed},
                        {"deletedDiskFileCount", outcome.value.deleted_files},
                        {"failedDiskFiles", std::move(outcome.value.failures)},
                        {"file_names", file_names},
                        {"message", "Black List ve Dosya Tamamen Silindi."},
                        {"status", true}};
}

}  // namespace velmar
