// The schedule and announcement watchers with the local clock placed at chosen seconds of chosen
// weekdays, against the real runtime registry and folder loop (with the recording file player).
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>

#include <fmt/format.h>

#include "engine/announcement_watcher.h"
#include "engine/engine_fixture.h"
#include "engine/schedule_watcher.h"
#include "support/document_renames.h"

namespace velmar::testing {
namespace {

// Local day 20003 since 1970-01-01 is a Monday (day 0 was a Thursday).
constexpr uint64_t kMonday = 20003;

void set_local(uint64_t day, uint32_t hour, uint32_t minute, uint32_t second = 0) {
  const auto utc = std::chrono::system_clock::time_point(std::chrono::seconds(
      static_cast<int64_t>(day) * 86400 + hour * 3600 + minute * 60 + second - LOCAL_UTC_OFFSET_SECS));
  set_utc_clock([utc] { return utc; });
}

LocalTime at(uint32_t second_of_day) { return LocalTime{kMonday, second_of_day, 1}; }

// An edit from outside that a file stamp could miss: the same file rewritten in place, with its
// modification time put back before the old one.
void rewrite_in_place_with_older_time(const std::filesystem::path& path, const std::string& text) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  timespec times[2] = {before.st_atim, before.st_mtim};
  times[1].tv_sec -= 3600;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(ScheduleActionDue, DayPairsAndTheirEdgeCases) {
  struct Case {
    std::string name;
    std::string open, close;
    uint32_t weekday, minute;
    std::optional<ScheduleAction> due;
  };
  const Case cases[] = {
      {"opening minute", "08:00", "22:00", 1, 480, ScheduleAction::Open},
      {"closing minute", "08:00", "22:00", 1, 1320, ScheduleAction::Close},
      {"minute between", "08:00", "22:00", 1, 481, std::nullopt},
      {"other weekday", "08:00", "22:00", 2, 480, std::nullopt},
      {"both midnight", "00:00", "00:00", 1, 0, std::nullopt},
      {"open at midnight", "00:00", "18:00", 1, 0, ScheduleAction::Open},
      {"rejected opening counts as midnight", "24:00", "18:00", 1, 0, ScheduleAction::Open},
      {"rejected pair", "x", "", 1, 0, std::nullopt},
      {"same minute opens", "10:00", "10:00", 1, 600, ScheduleAction::Open},
      {"extra fields ignored", " 09:30:59 ", "18:00", 1, 570, ScheduleAction::Open},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerOutput player;
    player.monday_open = c.open;
    player.monday_close = c.close;
    player.tuesday_open = "00:00";
    player.tuesday_close = "00:00";
    EXPECT_EQ(schedule_action_due(player, c.weekday, c.minute), c.due);
  }
  // Every weekday reads its own pair.
  PlayerOutput week;
  std::string* opens[] = {&week.sunday_open, &week.monday_open, &week.tuesday_open, &week.wednesday_open,
                          &week.thursday_open, &week.friday_open, &week.saturday_open};
  for (uint32_t day = 0; day < 7; ++day) *opens[day] = fmt::format("0{}:00", day + 1);
  for (uint32_t day = 0; day < 7; ++day) {
    EXPECT_EQ(schedule_action_due(week, day, (day + 1) * 60), ScheduleAction::Open) << day;
    EXPECT_EQ(schedule_action_due(week, day, (day + 2) * 60), std::nullopt) << day;
  }
}

TEST(RecentScheduleKeys, RemembersTheLatestTwoHundred) {
  RecentScheduleKeys keys;
  EXPECT_EQ(schedule_key("dev-1", ScheduleAction::Open, 19730, 480), "dev-1:open:19730:480");
  EXPECT_TRUE(keys.remember("k0"));
  EXPECT_FALSE(keys.remember("k0"));
  for (int i = 1; i < 200; ++i) ASSERT_TRUE(keys.remember(fmt::format("k{}", i)));
  EXPECT_FALSE(keys.remember("k0"));
  EXPECT_TRUE(keys.remember("k200"));  // pushes k0 out
  EXPECT_TRUE(keys.remember("k0"));
  EXPECT_FALSE(keys.remember("k199"));
}

std::vector<uint32_t> due_seconds(const AnnouncementArea& announcement) {
  std::vector<uint32_t> seconds;
  for (uint32_t s = 0; s < 86400; ++s)
    if (announcement_due(announcement, at(s))) seconds.push_back(s);
  return seconds;
}

TEST(AnnouncementDue, SingleAndRepeatSecondsOfADay) {
  struct Case {
    std::string name;
    std::string type;
    std::string exact_time;
    uint32_t start_hour;
    std::string end_time;
    std::vector<uint32_t> due;
  };
  std::vector<uint32_t> half_past;
  for (uint32_t hour = 9; hour <= 17; ++hour) half_past.push_back(hour * 3600 + 30 * 60);
  const Case cases[] = {
      {"single", "single", "09:15:30", 0, "00:00:00", {9 * 3600 + 15 * 60 + 30}},
      {"single without seconds", "single", "09:15", 0, "00:00:00", {}},
      {"repeat 9 to 17:30", "repeat", "00:00:00", 9, "17:30:00", half_past},
      {"other type repeats", "hourly?", "00:00:00", 9, "17:30:00", half_past},
      {"rejected end, start 0", "repeat", "", 0, "17:30", {0}},
      {"rejected end, start 1", "repeat", "", 1, "bad", {}},
      {"start after end", "repeat", "", 18, "17:30:00", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnnouncementArea announcement;
    announcement.announcement_type = c.type;
    announcement.exact_time = c.exact_time;
    announcement.repeat_start_hour = c.start_hour;
    announcement.repeat_end_time = c.end_time;
    EXPECT_EQ(due_seconds(announcement), c.due);
  }
}

TEST(AnnouncementFiredKeys, TheKeyThatReachesTheLimitEmptiesTheSet) {
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(remember_fired_announcement(fmt::format("key{}", i)));
  EXPECT_FALSE(remember_fired_announcement("key0"));
  EXPECT_TRUE(remember_fired_announcement("key10000"));
  EXPECT_TRUE(remember_fired_announcement("key0"));
  EXPECT_TRUE(remember_fired_announcement("key10000"));
  EXPECT_EQ(announcement_key(19730, "p", "a1", 33330), "19730:p:a1:33330");
}

TEST(AnnouncementScanWindow, EverySecondSinceThePreviousScanOnceWithinADayAndAMinute) {
  struct Step {
    uint64_t day;
    uint32_t second;
    std::vector<uint32_t> looked_at;
  };
  const auto range = [](uint32_t first, uint32_t last) {
    std::vector<uint32_t> seconds;
    for (uint32_t s = first; s <= last; ++s) seconds.push_back(s);
    return seconds;
  };
  const Step steps[] = {
      {kMonday, 1000, {1000}},                          // the first scan: its own second
      {kMonday, 1001, {1001}},                          // a scan a second later
      {kMonday, 1001, {}},                              // the same second again: nothing twice
      {kMonday, 1004, {1002, 1003, 1004}},              // a slow scan: the seconds it took
      {kMonday, 1200, range(1141, 1200)},               // never more than a minute back
      {kMonday, 900, {900}},                            // a clock set back: its own second
      {kMonday, 901, {901}},
      {kMonday + 1, 3, {0, 1, 2, 3}},                   // a new day: only that day's seconds
      {kMonday + 2, 86399, range(86340, 86399)},        // a day later: a minute at most
      {kMonday + 1, 50, {50}},                          // a day set back
  };
  AnnouncementScanWindow window;
  for (const auto& step : steps) {
    std::vector<uint32_t> seconds;
    for (const LocalTime& moment : window.next(LocalTime{step.day, step.second, 1})) {
      EXPECT_EQ(moment.day, step.day);
      seconds.push_back(moment.second_of_day);
    }
    EXPECT_EQ(seconds, step.looked_at) << "day " << step.day << " second " << step.second;
  }
}

class WatcherTest : public EngineTest {
 protected:
  AnnouncementArea announcement(std::string id, std::string exact_time, std::string mode,
                                std::string file) {
    AnnouncementArea a;
    a.id = std::move(id);
    a.active = true;
    a.announcement_type = "single";
    a.play_mode = std::move(mode);
    a.exact_time = std::move(exact_time);
    a.file_path = std::move(file);
    return a;
  }

  const AnnouncementArea& stored_announcement(const std::string& player, size_t index) {
    loaded_ = load_player(player);
    return loaded_.announcements.at(index);
  }

  PlayerOutput loaded_;
  AnnouncementScanWindow window;
  CachedDocument document;
  CachedDocument schedule_document;
};

TEST_F(WatcherTest, APlayerOpensOnceAtItsOpeningMinuteAndClosesAtItsClosingMinute) {
  AudioOutputsConfig config;
  config.directories = {{"A", make_folder("a", {"a1.wav", "a2.wav"})}};
  PlayerOutput player = folder_player("p", "A", 101);
  player.is_played_active = 0;
  player.monday_open = "08:00";
  player.monday_close = "22:00";
  player.current_file = "a1.wav";
  config.players.push_back(player);
  save(config);
  files.length = 10s;

  RecentScheduleKeys keys;
  set_local(kMonday, 7, 59, 58);
  schedule_watcher_scan(app, config_path, keys, schedule_document);
  EXPECT_FALSE(runtime("p").has_value());

  // About 30 looks within the opening minute act once.
  set_local(kMonday, 8, 0, 0);
  schedule_watcher_scan(app, config_path, keys, schedule_document);
  const auto opened = runtime("p");
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(load_player("p").is_played_active, 1);
  for (uint32_t second = 2; second < 60; second += 2) {
    set_local(kMonday, 8, 0, second);
    schedule_watcher_scan(app, config_path, keys, schedule_document);
  }
  ASSERT_TRUE(runtime("p").has_value());
  EXPECT_EQ(runtime("p")->stop_flag, opened->stop_flag);
  EXPECT_FALSE(opened->stop_flag->load());
  EXPECT_EQ(app.count("player-runtime-changed") >= 1, true);
  ASSERT_TRUE(files.wait_for_plays(1));

  app.clear_events();
  set_local(kMonday, 22, 0, 10);
  schedule_watcher_scan(app, config_path, keys, schedule_document);
  EXPECT_FALSE(runtime("p").has_value());
  EXPECT_TRUE(opened->stop_flag->load());
  ASSERT_TRUE(thread_ended("p"));
  const PlayerOutput closed = load_player("p");
  EXPECT_EQ(closed.is_played_active, 0);
  EXPECT_EQ(closed.is_playing, 0);
  EXPECT_EQ(closed.current_file, "");
  const auto names = app.event_names();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "players-config-updated");
  EXPECT_EQ(names[1], "player-runtime-changed");

  // The next Monday opens it again; a runtime already running at that minute is replaced.
  set_local(kMonday + 7, 8, 0, 0);
  schedule_watcher_scan(app, config_path, keys, schedule_document);
  const auto first = runtime("p");
  ASSERT_TRUE(first.has_value());
  set_local(kMonday + 14, 8, 0, 0);
  schedule_watcher_scan(app, config_path, keys, schedule_document);
  const auto second = runtime("p");
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(second->stop_flag, first->stop_flag);
  EXPECT_TRUE(first->stop_flag->load());
}

TEST_F(WatcherTest, SundayReadsItsOwnPairAndOtherDaysDoNothing) {
  AudioOutputsConfig config;
  PlayerOutput player = folder_player("p", "", 101);
  player.is_played_active = 0;
  player.sunday_open = "10:00";
  player.monday_open = "11:00";
  config.players.push_back(player);
  save(config);
  RecentScheduleKeys keys;
  set_local(kMonday - 1, 11, 0);  // Sunday at Monday's time
  schedule_watcher_scan(app, config_path, keys, schedule_document);
  EXPECT_EQ(load_player("p").is_played_active, 0);
  set_local(kMonday - 1, 10, 0);
  schedule_watcher_scan(app, config_path, keys, schedule_document);
  EXPECT_EQ(load_player("p").is_played_active, 1);
}

TEST_F(WatcherTest, TheScheduleReadsAnUnchangedDocumentOnceAndSeesAnEditAtTheNextScan) {
  AudioOutputsConfig config;
  PlayerOutput player = folder_player("p", "", 101);
  player.is_played_active = 0;
  player.monday_open = "10:00";
  config.players.push_back(player);
  save(config);
  RecentScheduleKeys keys;
  for (uint32_t second = 0; second < 60; second += 2) {
    set_local(kMonday, 9, 0, second);
    schedule_watcher_scan(app, config_path, keys, schedule_document);
  }
  EXPECT_EQ(schedule_document.loads, 1u);

  // Moved to the current minute from outside, with the same length and an older modification
  // time: the next scan opens the player.
  std::string text = read_file(config_path);
  const size_t at = text.find("\"10:00\"");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 7, "\"09:01\"");
  rewrite_in_place_with_older_time(config_path, text);
  set_local(kMonday, 9, 1, 0);
  schedule_watcher_scan(app, config_path, keys, schedule_document);
  EXPECT_EQ(schedule_document.loads, 2u);
  EXPECT_EQ(load_player("p").is_played_active, 1);
}

TEST_F(WatcherTest, AnnouncementsQueueAfterTheTrackOrCutItAndAlwaysCount) {
  AudioOutputsConfig config;
  config.directories = {{"A", make_folder("a", {"a1.wav", "a2.wav", "a3.wav"})}};
  const std::string after = (home.root() / "after.mp3").string();
  const std::string now = (home.root() / "now.mp3").string();
  PlayerOutput player = folder_player("p", "A", 101);
  player.announcement_active = true;
  player.announcements = {announcement("a1", "09:15:30", "after_track", after),
                          announcement("a2", "09:20:00", "immediate", now)};
  // Not running: its announcement is lost but still counted.
  PlayerOutput idle = folder_player("q", "A", 102);
  idle.is_playing = 1;
  idle.announcement_active = true;
  idle.announcements = {announcement("a1", "09:15:30", "after_track", after)};
  config.players = {player, idle};
  save(config);
  files.length = 600ms;

  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(files.wait_for_plays(1));
  ASSERT_TRUE(eventually([&] { return load_player("p").is_playing == 1; }));

  // After the track: queued, the current file plays on, then the announcement.
  app.clear_events();
  set_local(kMonday, 9, 15, 30);
  announcement_watcher_scan(app, config_path, window, document);
  announcement_watcher_scan(app, config_path, window, document);  // the same second again fires nothing
  EXPECT_EQ(stored_announcement("p", 0).fired_count, 1u);
  EXPECT_EQ(stored_announcement("q", 0).fired_count, 1u);
  EXPECT_EQ(app.count("players-config-updated"), 1u);
  ASSERT_TRUE(files.wait_for_plays(2));
  auto played = files.played();
  EXPECT_FALSE(played[0].cut);
  EXPECT_EQ(played[1].path, after);

  // Immediate: the current file is cut within 200 ms and the announcement plays next.
  ASSERT_TRUE(files.wait_for_plays(3));
  const size_t cut_index = files.played().size() - 1;
  ASSERT_NE(files.played()[cut_index].path, now);
  set_local(kMonday, 9, 20, 0);
  const auto fired_at = std::chrono::steady_clock::now();
  announcement_watcher_scan(app, config_path, window, document);
  ASSERT_TRUE(files.wait_for_plays(cut_index + 2, 2s));
  EXPECT_LT(std::chrono::steady_clock::now() - fired_at, 200ms);
  played = files.played();
  EXPECT_TRUE(played[cut_index].cut);
  EXPECT_EQ(played[cut_index + 1].path, now);
  EXPECT_EQ(stored_announcement("p", 1).fired_count, 1u);
}

TEST_F(WatcherTest, OnlyFolderPlayersThatPlayWithAnnouncementsOnFire) {
  AudioOutputsConfig config;
  const auto make = [&](std::string id, auto&& change) {
    PlayerOutput player = folder_player(id, "A", std::nullopt);
    player.is_playing = 1;
    player.announcement_active = true;
    player.announcements = {announcement("a", "09:15:30", "after_track", "/x.mp3")};
    change(player);
    config.players.push_back(player);
  };
  make("fires", [](PlayerOutput&) {});
  make("stream", [](PlayerOutput& p) { p.player_mode = 1; });
  make("idle", [](PlayerOutput& p) { p.is_playing = 0; });
  make("off", [](PlayerOutput& p) { p.announcement_active = false; });
  make("inactive rule", [](PlayerOutput& p) { p.announcements[0].active = false; });
  make("blank file", [](PlayerOutput& p) { p.announcements[0].file_path = " \t"; });
  save(config);
  set_local(kMonday + 1, 9, 15, 30);
  announcement_watcher_scan(app, config_path, window, document);
  for (const auto& player : load().players)
    EXPECT_EQ(player.announcements[0].fired_count, player.id == "fires" ? 1u : 0u) << player.id;
  // Another day, the same second fires again.
  set_local(kMonday + 2, 9, 15, 30);
  announcement_watcher_scan(app, config_path, window, document);
  EXPECT_EQ(load_player("fires").announcements[0].fired_count, 2u);
}

TEST_F(WatcherTest, ADueSecondInsideASlowScanFiresOnce) {
  AudioOutputsConfig config;
  PlayerOutput player = folder_player("q", "A", 102);
  player.is_playing = 1;
  player.announcement_active = true;
  player.announcements = {announcement("single", "09:15:30", "after_track", "/x.mp3"),
                          announcement("repeat", "", "after_track", "/y.mp3")};
  player.announcements[1].announcement_type = "repeat";
  player.announcements[1].repeat_start_hour = 9;
  player.announcements[1].repeat_end_time = "17:15:31";
  config.players.push_back(player);
  save(config);
  // The scan that read 09:15:29 took two seconds: the next one reads 09:15:31.
  for (uint32_t second : {29u, 31u, 31u, 32u}) {
    set_local(kMonday, 9, 15, second);
    announcement_watcher_scan(app, config_path, window, document);
  }
  EXPECT_EQ(stored_announcement("q", 0).fired_count, 1u);
  EXPECT_EQ(stored_announcement("q", 1).fired_count, 1u);
  EXPECT_EQ(app.count("players-config-updated"), 1u);
}

TEST_F(WatcherTest, AClockSetBackAcrossAnAnnouncementsSecondPlaysItOnce) {
  // A board without a clock battery sets its time at each boot, and a time sync can then move it
  // back a few seconds: the second of an announcement that has fired comes round again.
  struct Case {
    std::string player;
    std::string type;
    std::string mode;
  };
  const Case cases[] = {
      {"single-after", "single", "after_track"},
      {"single-now", "single", "immediate"},
      {"repeat-after", "repeat", "after_track"},
      {"repeat-now", "repeat", "immediate"},
  };
  const auto file_of = [&](const Case& c) { return (home.root() / (c.player + ".mp3")).string(); };
  AudioOutputsConfig config;
  config.directories = {{"A", make_folder("a", {"a1.wav", "a2.wav"})}};
  int64_t region_id = 100;
  for (const Case& c : cases) {
    PlayerOutput player = folder_player(c.player, "A", ++region_id);
    player.announcement_active = true;
    AnnouncementArea due = announcement("a", "09:15:30", c.mode, file_of(c));
    due.announcement_type = c.type;
    if (c.type == "repeat") {
      due.repeat_start_hour = 9;
      due.repeat_end_time = "17:15:30";  // every hour at :15:30
    }
    player.announcements = {due};
    config.players.push_back(player);
  }
  save(config);
  // Every file plays until something cuts it, so that what reached a player stays in sight: an
  // announcement after the track waits in the queue, an immediate one plays.
  files.length = 60s;
  for (const Case& c : cases) start_player_runtime(app, config_path, c.player);
  ASSERT_TRUE(files.wait_for_plays(std::size(cases)));

  DocumentRenames writes(config_path);
  for (uint32_t second : {29u, 30u, 31u, 32u, 27u, 28u, 29u, 30u, 31u, 32u, 33u}) {
    set_local(kMonday, 9, 15, second);
    announcement_watcher_scan(app, config_path, window, document);
  }
  EXPECT_EQ(writes.count(), 1u);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.player);
    const auto handle = runtime(c.player);
    ASSERT_TRUE(handle.has_value());
    const std::string file = file_of(c);
    // Settled once the runtime took any cut: no interrupt pending, and its latest file not cut.
    size_t started = 0;
    size_t queued = 0;
    ASSERT_TRUE(eventually([&] {
      if (handle->announcement_interrupt->load()) return false;
      std::vector<Played> own;
      for (const Played& played : files.played())
        if (played.stop_flag == handle->stop_flag.get()) own.push_back(played);
      if (own.empty() || own.back().cut) return false;
      started = std::count_if(own.begin(), own.end(), [&](const Played& p) { return p.path == file; });
      std::lock_guard lock(handle->announcement_queue->mutex);
      const auto& queue = handle->announcement_queue->value;
      queued = std::count(queue.begin(), queue.end(), file);
      return true;
    }));
    const bool immediate = c.mode == "immediate";
    EXPECT_EQ(started, immediate ? 1u : 0u);
    EXPECT_EQ(queued, immediate ? 0u : 1u);
    EXPECT_EQ(stored_announcement(c.player, 0).fired_count, 1u);
  }
}

TEST_F(WatcherTest, AnUnchangedDocumentIsNotReadAgainButEveryChangeIsSeen) {
  AudioOutputsConfig config;
  PlayerOutput player = folder_player("q", "A", 102);
  player.is_playing = 1;
  player.announcement_active = true;
  player.announcements = {announcement("a", "09:15:05", "after_track", "/a.mp3")};
  config.players.push_back(player);
  save(config);
  const auto scan_at = [&](uint32_t second) {
    set_local(kMonday, 9, 15, second);
    announcement_watcher_scan(app, config_path, window, document);
  };
  const auto fired = [&](size_t index) { return stored_announcement("q", index).fired_count; };

  // Quiet seconds read the file once; the firing at :05 writes it, and the next scan reads that.
  for (uint32_t second = 0; second <= 4; ++second) scan_at(second);
  EXPECT_EQ(document.loads, 1u);
  scan_at(5);
  EXPECT_EQ(fired(0), 1u);
  scan_at(6);
  scan_at(7);
  EXPECT_EQ(document.loads, 2u);

  // Saves of this process, the second of the same length as the first.
  config.players[0].announcements[0].fired_count = 1;
  config.players[0].announcements.push_back(announcement("b", "09:15:09", "after_track", "/b.mp3"));
  save(config);
  scan_at(8);
  config.players[0].announcements[1].exact_time = "09:15:10";
  save(config);
  scan_at(9);
  EXPECT_EQ(fired(1), 0u);
  scan_at(10);
  EXPECT_EQ(fired(1), 1u);

  // Edits from outside: in place with a new length; in place with the same length and a
  // modification time of the editor's own; a new file renamed over it.
  const std::string text = read_file(config_path);
  struct Edit {
    std::string name;
    std::vector<std::pair<std::string, std::string>> replace;
    uint32_t due;
    bool rename;
  };
  const Edit edits[] = {
      {"longer, in place", {{"09:15:10", "09:15:20"}, {"/b.mp3", "/longer-b.mp3"}}, 20, false},
      {"same length, in place", {{"09:15:20", "09:15:30"}}, 30, false},
      {"renamed over", {{"09:15:30", "09:15:40"}}, 40, true},
  };
  uint32_t count = 1;
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    scan_at(edit.due - 2);
    std::string changed = read_file(config_path);
    for (const auto& [from, to] : edit.replace) {
      const size_t at = changed.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      changed.replace(at, from.size(), to);
    }
    if (edit.rename) {
      write_file(config_path.string() + ".new", changed);
      std::filesystem::rename(config_path.string() + ".new", config_path);
    } else {
      rewrite_in_place_with_older_time(config_path, changed);
    }
    scan_at(edit.due - 1);
    scan_at(edit.due);
    EXPECT_EQ(fired(1), ++count);
  }
  EXPECT_NE(read_file(config_path), text);
}

TEST_F(WatcherTest, TheWatcherThreadsActOnTheirOwn) {
  AudioOutputsConfig config;
  config.directories = {{"A", make_folder("a", {"a1.wav"})}};
  PlayerOutput player = folder_player("p", "A", 101);
  player.is_played_active = 0;
  player.monday_open = "08:00";
  player.announcement_active = true;
  player.announcements = {announcement("a", "08:00:00", "after_track", "/x.mp3")};
  config.players.push_back(player);
  save(config);
  set_local(kMonday + 21, 8, 0, 0);
  // The threads never end: they get a handle of their own, which is told to fail at the end so
  // that they only wait from then on.
  auto* watcher_app = new FakeAppHandle;
  start_schedule_watcher(*watcher_app);
  ASSERT_TRUE(eventually([&] { return runtime("p").has_value(); }));
  ASSERT_TRUE(eventually([&] { return load_player("p").is_playing == 1; }));
  start_announcement_watcher(*watcher_app);
  ASSERT_TRUE(eventually([&] { return load_player("p").announcements[0].fired_count == 1; }));
  watcher_app->fail_data_dir("gone");
  // Let a scan that is under way finish before the registry is emptied.
  std::this_thread::sleep_for(100ms);
}

}  // namespace
}  // namespace velmar::testing
