#pragma once
// Announcements: a background thread that, every second, finds the announcements due in the
// seconds of the local day since its previous look, for the players that play folders now,
// counts them, and queues their files on the players' runtimes; an immediate one also cuts the
// current file.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/app_handle.h"
#include "engine/time_of_day.h"
#include "store/document_store.h"
#include "store/records.h"

namespace velmar {

// The keys of the firings so far, so that the many scans of one second fire once. Emptied when it
// reaches 10001 keys. Lock order: CONFIG_LOCK before this lock.
struct AnnouncementFiredKeys {
  static constexpr size_t kLimit = 10001;
  std::mutex mutex;
  std::unordered_set<std::string> keys;
};
// Never destroyed: the watcher thread may outlive static destruction.
extern AnnouncementFiredKeys& ANNOUNCEMENT_FIRED_KEYS;

// False when the key has fired already; otherwise remembers it (emptying the set at the limit).
bool remember_fired_announcement(std::string key);

// "{day}:{player id}:{announcement id}:{second}".
std::string announcement_key(uint64_t day, std::string_view player_id, std::string_view announcement_id,
                             uint32_t second_of_day);

// Whether the announcement is due at this second: a "single" one at its exact time; any other
// type every hour from repeat_start_hour through the hour of repeat_end_time, at that time's
// minute and second.
bool announcement_due(const AnnouncementArea& announcement, const LocalTime& now);

struct AnnouncementFiring {
  std::string player_id;
  std::string file_path;
  bool immediate = false;
};

// The seconds that one scan looks at: every second of the local day since the previous scan, so
// that the time a scan takes never hides a due second. Within one day only, never a second twice
// and never more than a minute back; the first scan, and a scan after the clock was set back,
// look at their own second alone.
class AnnouncementScanWindow {
 public:
  static constexpr uint32_t kMaxSeconds = 60;

  // The moments to look at for a scan at `now`, oldest first (possibly none).
  std::vector<LocalTime> next(const LocalTime& now);

 private:
  std::optional<LocalTime> last_;
};

// Inside a document cycle: the announcements that fire at the given moments, moment by moment
// and in document order within one, with their fired_count raised.
std::vector<AnnouncementFiring> collect_due_announcements(AudioOutputsConfig& config,
                                                          const std::vector<LocalTime>& moments);

// Queues the file on the player's running runtime; without one the announcement is dropped.
void enqueue_announcement_for_player(std::string_view id, const std::string& file_path, bool immediate);

// One look at the document and the clock, firing what is due in the seconds the window gives.
// The document is read and parsed only when it changed since the cache last saw it.
void announcement_watcher_scan(AppHandle& app, const std::filesystem::path& config_path,
                               AnnouncementScanWindow& window, CachedDocument& document);

// Scans every second, forever.
[[noreturn]] void announcement_watcher_loop(AppHandle& app);

// Starts announcement_watcher_loop on a detached thread; `app` must outlive the process's work.
void start_announcement_watcher(AppHandle& app);

}  // namespace velmar
