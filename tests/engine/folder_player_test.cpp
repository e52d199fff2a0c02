#include "engine/folder_player.h"

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/announcement_watcher.h"
#include "engine_fixture.h"
#include "store/record_operations.h"
#include "store/json_codec.h"
#include "support/occurrences.h"

// Runs once, when a folder is opened for listing after `listings_to_skip` others: lets a test act
// in the middle of a pick, which lists the folder inside its document cycle (a turn looks at the
// folder once before, outside the cycle).
namespace {
std::mutex on_folder_read_mutex;
std::function<void()> on_folder_read;
int listings_to_skip = 0;
}  // namespace

extern "C" DIR* opendir(const char* name) {
  using Real = DIR* (*)(const char*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "opendir"));
  std::function<void()> hook;
  {
    std::lock_guard lock(on_folder_read_mutex);
    if (on_folder_read && listings_to_skip-- == 0) hook = std::exchange(on_folder_read, nullptr);
  }
  if (hook) hook();
  return real(name);
}

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::EngineTest;
using testing::eventually;
using testing::folder_player;
using testing::advertisement_rule;

class FolderLoopTest : public EngineTest {
 protected:
  // Runs `hook` inside the next turn's pick: the turn lists the folder once before it.
  static void during_next_pick(std::function<void()> hook) {
    std::lock_guard lock(on_folder_read_mutex);
    listings_to_skip = 1;
    on_folder_read = std::move(hook);
  }

  // Stops the player from within the playback thread when the n-th file (1-based) starts.
  void stop_at_play(size_t n) {
    files.on_start = [n](size_t index, const std::string&, const PlayerRuntimeHandle&) {
      if (index + 1 == n) stop_player_runtime("p");
    };
  }

  // Player "p" over one song, with a rule of three advertisements after every song.
  void save_one_song_then_three_ads() {
    AudioOutputsConfig config;
    PlayerOutput player = folder_player("p", "S", 101);
    player.advertisiment_active = true;
    player.advertisiment = {
        advertisement_rule("r", make_folder("ads", {"AD1.wav", "AD2.wav", "AD3.wav"}), 1, 3)};
    config.players.push_back(player);
    config.directories = {{"S", make_folder("songs", {"S1.wav"})}};
    save(config);
  }

  // Player "p" over `songs`, with two rules due after every song: r1 plays two of `first_ads`,
  // then r2 plays its one advertisement R2A.wav.
  void save_songs_then_two_ad_rules(std::vector<std::string> songs, std::vector<std::string> first_ads) {
    AudioOutputsConfig config;
    PlayerOutput player = folder_player("p", "S", 101);
    player.advertisiment_active = true;
    player.advertisiment = {advertisement_rule("r1", make_folder("ads1", first_ads), 1, 2),
                            advertisement_rule("r2", make_folder("ads2", {"R2A.wav"}), 1, 1)};
    config.players.push_back(player);
    config.directories = {{"S", make_folder("songs", songs)}};
    save(config);
  }
};

TEST_F(FolderLoopTest, FormulaTurnsWalkTheFoldersAndKeepEachLabelsPosition) {
  AudioOutputsConfig config;
  config.players.push_back(folder_player("p", "A,C,A,B,B,B", 101));
  config.directories = {{"A", make_folder("a", {"A3.wav", "a1.mp3", "A2.flac", "A4.wav"})},
                        {"B", make_folder("b", {"B1.wav", "b2.wav", "notes.txt"})},
                        {"C", make_folder("c", {"C1.wav"})}};
  config.black_lists.push_back({"a4.WAV", "/elsewhere/A4.wav"});
  save(config);
  stop_at_play(10);

  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(thread_ended("p"));

  EXPECT_EQ(files.names(), (std::vector<std::string>{"a1.mp3", "C1.wav", "A2.flac", "B1.wav", "b2.wav",
                                                     "B1.wav", "A3.wav", "C1.wav", "a1.mp3", "b2.wav"}));
  const PlayerOutput stored = load_player("p");
  EXPECT_EQ(stored.player_formules_follow, (std::map<std::string, uint64_t>{{"A", 1}, {"B", 2}, {"C", 1}}));
  // The exit steps after the stop.
  EXPECT_EQ(stored.is_playing, 0);
  EXPECT_EQ(stored.current_file, "");
  EXPECT_EQ(reports->reports_of("track_start").size(), 10u);
  EXPECT_GE(app.count("player-runtime-changed"), 10u);
}

TEST_F(FolderLoopTest, EachTrackStartMarksThePlayerPlayingWithTheFileName) {
  AudioOutputsConfig config;
  config.players.push_back(folder_player("p", "A", 101));
  config.players.back().is_playing = 0;
  config.directories = {{"A", make_folder("a", {"first.wav", "second.wav"})}};
  save(config);
  std::vector<PlayerOutput> seen;
  files.on_start = [&](size_t index, const std::string&, const PlayerRuntimeHandle&) {
    seen.push_back(load_player("p"));
    if (index == 1) stop_player_runtime("p");
  };
  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(thread_ended("p"));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].is_playing, 1);
  EXPECT_EQ(seen[1].is_played_active, 1);
  EXPECT_EQ(seen[1].current_file, "second.wav");
  const auto starts = reports->reports_of("track_start");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].player_id, "p");
  EXPECT_EQ(starts[0].value, make_folder("a", {}) + "/first.wav");
}

TEST_F(FolderLoopTest, AdvertisementBlocksFollowEveryThirdSongInTheirWindow) {
  set_local_time(23, 30);
  AudioOutputsConfig config;
  PlayerOutput player = folder_player("p", "S", 101);
  player.advertisiment_active = true;
  AdvertisementArea night =
      advertisement_rule("night", make_folder("ads", {"AD1.wav", "AD2.wav", "AD3.wav"}), 3, 2);
  night.start_time = "22:00";
  night.end_time = "02:00";
  night.follow_index = 2;
  AdvertisementArea day = night;
  day.id = "day";
  day.start_time = "08:00";
  day.end_time = "17:00";
  day.every_song_count = 1;
  player.advertisiment = {night, day};
  config.players.push_back(player);
  config.directories = {{"S", make_folder("songs", {"S1.wav", "S2.wav", "S3.wav", "S4.wav", "S5.wav", "S6.wav"})}};
  save(config);
  stop_at_play(10);

  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(thread_ended("p"));

  EXPECT_EQ(files.names(), (std::vector<std::string>{"S1.wav", "S2.wav", "S3.wav", "AD3.wav", "AD1.wav",
                                                     "S4.wav", "S5.wav", "S6.wav", "AD2.wav", "AD3.wav"}));
  const PlayerOutput stored = load_player("p");
  EXPECT_EQ(stored.advertisiment[0].song_counter, 0u);
  EXPECT_EQ(stored.advertisiment[0].ad_counter, 4u);
  EXPECT_EQ(stored.advertisiment[0].follow_index, 0u);
  // The day rule is out of its window: never counted.
  EXPECT_EQ(stored.advertisiment[1].song_counter, 0u);
  EXPECT_EQ(stored.advertisiment[1].ad_counter, 0u);
}

TEST_F(FolderLoopTest, AStopDuringAnAdvertisementBlockEndsItBeforeTheNextFile) {
  save_one_song_then_three_ads();
  stop_at_play(2);

  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(thread_ended("p"));
  EXPECT_EQ(files.names(), (std::vector<std::string>{"S1.wav", "AD1.wav"}));
  EXPECT_EQ(load_player("p").advertisiment[0].ad_counter, 1u);
}

TEST_F(FolderLoopTest, AFileThatFailsIsLoggedNotCountedAndTheNextFormulaFollows) {
  AudioOutputsConfig config;
  PlayerOutput player = folder_player("p", "X,B", 101);
  player.advertisiment_active = true;
  player.advertisiment = {advertisement_rule("r", make_folder("ads", {"AD1.wav"}), 1, 1)};
  player.is_playing = 1;
  player.current_file = "old.wav";
  config.players.push_back(player);
  config.directories = {{"X", make_folder("x", {"bad.wav"})}, {"B", make_folder("b", {"B1.wav"})}};
  save(config);

  files.on_start = [&](size_t index, const std::string&, const PlayerRuntimeHandle&) {
    if (index == 0) stop_player_runtime("p");
  };
  ::testing::internal::CaptureStderr();
  const auto started = std::chrono::steady_clock::now();
  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(eventually([&] {
    const PlayerOutput stored = load_player("p");
    return stored.player_formules_follow.count("X") == 1 && stored.is_playing == 0 &&
           stored.current_file.empty();
  }));
  ASSERT_TRUE(files.wait_for_plays(1));
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(thread_ended("p"));
  const std::string errors = ::testing::internal::GetCapturedStderr();

  EXPECT_NE(errors.find("PLAY ERROR: Ses dosyası okunamadı: unsupported format\n"), std::string::npos) << errors;
  // The error wait comes before the next formula's file.
  EXPECT_GE(waited, 1900ms);
  EXPECT_EQ(files.names(), (std::vector<std::string>{"B1.wav"}));
  // The failed song was not counted: no advertisement followed it.
  EXPECT_EQ(load_player("p").advertisiment[0].ad_counter, 0u);
}

TEST_F(FolderLoopTest, AFolderOfUndecodableFilesKeepsThePlayerAliveWithoutGrowth) {
  AudioOutputsConfig config;
  config.players.push_back(folder_player("p", "X", 101));
  config.directories = {{"X", make_folder("x", {"bad1.wav", "bad2.wav"})}};
  save(config);
  ::testing::internal::CaptureStderr();
  start_player_runtime(app, config_path, "p");
  // Compared in the same phase of a turn: after the failure's state write. The state and the
  // size come from one read, since the loop goes on writing meanwhile.
  std::size_t size_when_failed = 0;
  const auto failed_on = [&](uint64_t follow) {
    const std::string text = testing::read_file(config_path);
    auto stored = read_document(text);
    if (!stored || stored->players.empty()) return false;
    auto& player = stored->players.front();
    size_when_failed = text.size();
    return player.player_formules_follow["X"] == follow && player.is_playing == 0;
  };
  ASSERT_TRUE(eventually([&] { return failed_on(2); }));
  const auto size_after_two = size_when_failed;
  ASSERT_TRUE(eventually([&] { return failed_on(1); }, 5s));
  const auto size_after_one = size_when_failed;
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(live_playback_threads("p"), 1);
  EXPECT_EQ(size_after_one, size_after_two);
  EXPECT_NE(errors.find("PLAY ERROR: "), std::string::npos);
  EXPECT_TRUE(runtime("p").has_value());
}

// Every idle or error wait ends at once when the runtime is stopped.
TEST_F(FolderLoopTest, AStopCutsEveryWaitShort) {
  struct Case {
    const char* what;
    const char* formules;
    uint8_t volume;
  };
  const Case cases[] = {{"error wait", "X", 80}, {"muted wait", "X", 0}, {"no files wait", "NONE", 80}};
  for (const auto& c : cases) {
    AudioOutputsConfig config;
    config.players.push_back(folder_player("p", c.formules, 101));
    config.players.back().volume_level = c.volume;
    config.directories = {{"X", make_folder("x", {"bad.wav"})}};
    save(config);
    ::testing::internal::CaptureStderr();
    start_player_runtime(app, config_path, "p");
    std::this_thread::sleep_for(100ms);
    const auto stopping = std::chrono::steady_clock::now();
    stop_player_runtime("p");
    ASSERT_TRUE(thread_ended("p")) << c.what;
    const auto took = std::chrono::steady_clock::now() - stopping;
    ::testing::internal::GetCapturedStderr();
    EXPECT_LT(took, 250ms) << c.what;
    EXPECT_EQ(load_player("p").is_playing, 0) << c.what;
  }
}

TEST_F(FolderLoopTest, AMutedPlayerIdlesOnTheSameFormulaUntilItsVolumeIsRaised) {
  AudioOutputsConfig config;
  config.players.push_back(folder_player("p", "A,B", 101));
  config.players.back().volume_level = 0;
  config.players.back().is_playing = 1;
  config.directories = {{"A", make_folder("a", {"A1.wav"})}, {"B", make_folder("b", {"B1.wav"})}};
  save(config);
  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(eventually([&] { return load_player("p").is_playing == 0; }));
  std::this_thread::sleep_for(600ms);
  EXPECT_TRUE(files.played().empty());
  stop_at_play(1);
  update_player_field(config_path, "p", std::nullopt, std::nullopt, uint8_t{40}, std::nullopt);
  ASSERT_TRUE(thread_ended("p"));
  EXPECT_EQ(files.names(), std::vector<std::string>{"A1.wav"});
}

TEST_F(FolderLoopTest, TheLoopEndsWhenThePlayerCannotPlayFolders) {
  struct Case {
    const char* what;
    std::function<void(PlayerOutput&)> change;
    bool gone = false;
  };
  const Case cases[] = {
      {"formulas of commas and blanks", [](PlayerOutput& p) { p.player_formules = " , ,, "; }},
      {"not active", [](PlayerOutput& p) { p.is_played_active = 2; }},
      {"unknown mode", [](PlayerOutput& p) { p.player_mode = 7; }},
      {"gone", [](PlayerOutput& p) { p.id = "other"; }, true},
  };
  for (const auto& c : cases) {
    AudioOutputsConfig config;
    PlayerOutput player = folder_player("p", "A", 101);
    player.is_playing = 1;
    player.current_file = "old.wav";
    c.change(player);
    config.players.push_back(player);
    save(config);
    const std::string saved = testing::read_file(config_path);
    start_player_runtime(app, config_path, "p");
    ASSERT_TRUE(thread_ended("p")) << c.what;
    const auto stored = load().players;
    const auto found = std::find_if(stored.begin(), stored.end(), [](const auto& p) { return p.id == "p"; });
    if (c.gone) {
      // Nothing of another player's record is touched.
      EXPECT_EQ(found, stored.end()) << c.what;
      EXPECT_EQ(testing::read_file(config_path), saved) << c.what;
    } else {
      ASSERT_NE(found, stored.end()) << c.what;
      EXPECT_EQ(found->is_playing, 0) << c.what;
    }
    // The ended thread leaves its entry.
    EXPECT_TRUE(runtime("p").has_value()) << c.what;
    stop_player_runtime("p");
  }
  EXPECT_TRUE(files.played().empty());
}

TEST_F(FolderLoopTest, QueuedAnnouncementsPlayAfterTheTrackAndBeforeTheAdvertisements) {
  AudioOutputsConfig config;
  PlayerOutput player = folder_player("p", "S", 101);
  player.advertisiment_active = true;
  player.advertisiment = {advertisement_rule("r", make_folder("ads", {"AD1.wav"}), 1, 1)};
  player.current_file = "";
  config.players.push_back(player);
  config.directories = {{"S", make_folder("songs", {"S1.wav", "S2.wav"})}};
  save(config);
  const std::string announcements = make_folder("ann", {"N1.wav", "bad.wav", "N2.wav"});

  files.on_start = [&](size_t index, const std::string&, const PlayerRuntimeHandle& parts) {
    if (index == 0) {
      std::lock_guard lock(parts.announcement_queue->mutex);
      for (const char* name : {"N1.wav", "bad.wav", "N2.wav"}) {
        parts.announcement_queue->value.push_back(announcements + "/" + name);
      }
      // A skip ends the track; announcements and the block still follow.
      parts.skip_flag->store(true);
    }
    if (index == 5) stop_player_runtime("p");
  };
  ::testing::internal::CaptureStderr();
  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(thread_ended("p"));
  const std::string errors = ::testing::internal::GetCapturedStderr();

  // The failing announcement stops the first drain; the drain after the block plays the rest.
  EXPECT_EQ(files.names(),
            (std::vector<std::string>{"S1.wav", "N1.wav", "AD1.wav", "N2.wav", "S2.wav", "AD1.wav"}));
  EXPECT_NE(errors.find("ANNOUNCEMENT PLAY ERROR: Ses dosyası okunamadı: unsupported format\n"), std::string::npos);
  EXPECT_TRUE(files.played()[0].cut);
  // Announcements change nothing in the document and send no track start.
  EXPECT_EQ(reports->reports_of("track_start").size(), 4u);
}

TEST_F(FolderLoopTest, AnImmediateAnnouncementInAnAdvertisementBlockIsHeardRightAfterTheCutAd) {
  save_one_song_then_three_ads();
  const std::string now = make_folder("ann", {"N1.wav"}) + "/N1.wav";
  files.length = 100ms;
  files.on_start = [&](size_t index, const std::string&, const PlayerRuntimeHandle&) {
    if (index == 1) enqueue_announcement_for_player("p", now, true);  // during AD1
    if (index == 5) stop_player_runtime("p");
  };

  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(thread_ended("p"));

  EXPECT_EQ(files.names(),
            (std::vector<std::string>{"S1.wav", "AD1.wav", "N1.wav", "AD2.wav", "AD3.wav", "S1.wav"}));
  const auto played = files.played();
  ASSERT_EQ(played.size(), 6u);
  EXPECT_TRUE(played[1].cut);
  EXPECT_FALSE(played[2].cut);
  EXPECT_FALSE(played[3].cut);
  EXPECT_FALSE(played[4].cut);
  // Counted and reported: the ads that were heard, the cut one with them.
  EXPECT_EQ(load_player("p").advertisiment[0].ad_counter, 3u);
  std::vector<std::string> reported;
  for (const auto& report : reports->reports_of("track_start"))
    reported.push_back(std::string(path_file_name(report.value.get<std::string>()).value_or("")));
  EXPECT_EQ(reported, (std::vector<std::string>{"S1.wav", "AD1.wav", "AD2.wav", "AD3.wav", "S1.wav"}));
}

TEST_F(FolderLoopTest, AnImmediateAnnouncementBetweenTwoSongsIsHeardBeforeTheNextOneStarts) {
  AudioOutputsConfig config;
  config.players.push_back(folder_player("p", "S", 101));
  config.directories = {{"S", make_folder("songs", {"S1.wav", "S2.wav"})}};
  save(config);
  const std::string now = make_folder("ann", {"N1.wav"}) + "/N1.wav";
  files.on_start = [&](size_t index, const std::string&, const PlayerRuntimeHandle&) {
    if (index == 0) {
      // Arrives while the next song is being picked, when no file plays.
      during_next_pick([&] { enqueue_announcement_for_player("p", now, true); });
    }
    if (index == 3) stop_player_runtime("p");
  };

  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(thread_ended("p"));

  EXPECT_EQ(files.names(), (std::vector<std::string>{"S1.wav", "N1.wav", "S2.wav", "S1.wav"}));
  const auto played = files.played();
  ASSERT_EQ(played.size(), 4u);
  EXPECT_FALSE(played[2].cut);
  EXPECT_EQ(reports->reports_of("track_start").size(), 3u);
}

TEST_F(FolderLoopTest, AStopDuringThePickMarksNothingReportsNothingAndPlaysNothing) {
  AudioOutputsConfig config;
  config.players.push_back(folder_player("p", "A", 101));
  config.players.back().is_playing = 0;
  config.directories = {{"A", make_folder("a", {"A1.wav"})}};
  save(config);
  during_next_pick([] { stop_player_runtime("p"); });
  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(thread_ended("p"));
  {
    std::lock_guard lock(on_folder_read_mutex);
    on_folder_read = nullptr;
  }
  EXPECT_TRUE(files.played().empty());
  EXPECT_TRUE(reports->reports_of("track_start").empty());
  EXPECT_EQ(app.count("player-runtime-changed"), 0u);
  const PlayerOutput stored = load_player("p");
  EXPECT_EQ(stored.is_playing, 0);
  EXPECT_EQ(stored.current_file, "");
}

TEST_F(FolderLoopTest, AnUnexpectedFailureStillTakesTheExitSteps) {
  AudioOutputsConfig config;
  config.players.push_back(folder_player("p", "A", 101));
  config.directories = {{"A", make_folder("a", {"A1.wav"})}};
  save(config);
  files.on_start = [&](size_t, const std::string&, const PlayerRuntimeHandle&) {
    ASSERT_EQ(load_player("p").is_playing, 1);
    throw std::runtime_error("boom");
  };
  ::testing::internal::CaptureStderr();
  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(thread_ended("p"));
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("PLAY ERROR: boom\n"), std::string::npos) << errors;
  const PlayerOutput stored = load_player("p");
  EXPECT_EQ(stored.is_playing, 0);
  EXPECT_EQ(stored.current_file, "");
  const auto handle = runtime("p");
  ASSERT_TRUE(handle.has_value());
  std::lock_guard lock(handle->progress->mutex);
  EXPECT_EQ(handle->progress->value.title, "");
  EXPECT_FALSE(handle->progress->value.running);
}

// A card that is unplugged, and one that another stream holds (the other zone of a card that
// takes one stream at a time, or another program): either is waited for in the same way.
TEST_F(FolderLoopTest, WhileItsOutputIsMissingOrBusyAPlayerWritesReportsAndAdvancesNothing) {
  struct Case {
    const char* what;
    std::atomic<bool>* away;
    const char* waiting_line;
  };
  const Case cases[] = {
      {"missing", &output_missing, "OUTPUT GONE: Ses kartı bulunamadı: zoneA\n"},
      {"busy", &output_busy, "OUTPUT BUSY: Ses çıkışı açılamadı: zoneA: Device or resource busy\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AudioOutputsConfig config;
    config.players.push_back(folder_player("p", "A,B", 101));
    config.players.back().is_playing = 1;
    config.players.back().current_file = "A1.wav";
    config.directories = {{"A", make_folder("a", {"A1.wav", "A2.wav"})}, {"B", make_folder("b", {"B1.wav"})}};
    save(config);
    const size_t played_before = files.played().size();
    reports->clear();
    app.clear_events();
    *c.away = true;
    ::testing::internal::CaptureStderr();
    start_player_runtime(app, config_path, "p");

    // Going away marks the player as not playing, once.
    ASSERT_TRUE(eventually([&] { return output_checks >= 1 && load_player("p").is_playing == 0; }));
    const std::string bytes = testing::read_file(config_path);
    const int looked = output_checks;
    ASSERT_TRUE(eventually([&] { return output_checks >= looked + 3; }, 10s));
    EXPECT_EQ(testing::read_file(config_path), bytes);
    EXPECT_TRUE(reports->reports().empty());
    EXPECT_EQ(files.played().size(), played_before);
    EXPECT_EQ(app.count("player-runtime-changed"), 0u);
    EXPECT_EQ(live_playback_threads("p"), 1);

    // Back: the first formula's next file plays within 2 s.
    files.on_start = [](size_t, const std::string&, const PlayerRuntimeHandle&) { stop_player_runtime("p"); };
    *c.away = false;
    EXPECT_TRUE(files.wait_for_plays(played_before + 1, 2s));
    ASSERT_TRUE(thread_ended("p"));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    files.on_start = nullptr;

    ASSERT_EQ(files.played().size(), played_before + 1);
    EXPECT_EQ(files.names().back(), "A1.wav");
    EXPECT_EQ(load_player("p").player_formules_follow, (std::map<std::string, uint64_t>{{"A", 1}}));
    EXPECT_EQ(reports->reports_of("track_start").size(), 1u);
    const auto count = [&](const std::string& text) { return testing::occurrences(errors, text); };
    EXPECT_EQ(count(c.waiting_line), 1u) << errors;
    EXPECT_EQ(count("OUTPUT "), 2u) << errors;
    EXPECT_EQ(count("OUTPUT BACK: zoneA\n"), 1u) << errors;
    EXPECT_EQ(count("PLAY ERROR"), 0u) << errors;
  }
}

// A close, a shutdown or a change of mode whose write lands after the turn read the document (a
// runtime started just before it, which the close could not yet stop) is not undone by the pick:
// nothing is marked active or playing, nothing more plays, and the runtime ends.
TEST_F(FolderLoopTest, APlayerClosedAfterTheTurnReadTheDocumentIsNotMarkedActiveAgain) {
  struct Case {
    const char* what;
    int at_look;  // the output is opened before each pick: 1 the song's, 2 the first advertisement's
    std::function<void(PlayerOutput&)> change;
    std::vector<std::string> played;
  };
  const auto close = [](PlayerOutput& p) {
    p.is_played_active = 0;
    p.is_playing = 0;
    p.current_file = "";
  };
  const auto to_stream = [](PlayerOutput& p) { p.player_mode = 1; };
  const Case cases[] = {
      {"closed before the song's pick", 1, close, {}},
      {"put in stream mode before the song's pick", 1, to_stream, {}},
      {"closed before the advertisement's pick", 2, close, {"S1.wav"}},
      {"put in stream mode before the advertisement's pick", 2, to_stream, {"S1.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    save_one_song_then_three_ads();
    const size_t played_before = files.played().size();
    reports->clear();
    std::atomic<int> looks{0};
    set_output_check([&](const PlayerOutput&) -> OpenedOutput {
      if (++looks == c.at_look) {
        (void)modify_audio_outputs(config_path, [&](AudioOutputsConfig& config) {
          c.change(*find_player_by_id(config, "p"));
          return true;
        });
      }
      return {};
    });
    const PlayerOutput expected = [&] {
      PlayerOutput changed = load_player("p");
      c.change(changed);
      return changed;
    }();

    start_player_runtime(app, config_path, "p");
    ASSERT_TRUE(thread_ended("p"));

    const PlayerOutput stored = load_player("p");
    EXPECT_EQ(stored.is_played_active, expected.is_played_active);
    EXPECT_EQ(stored.player_mode, expected.player_mode);
    EXPECT_EQ(stored.is_playing, 0);
    EXPECT_EQ(stored.current_file, "");
    const auto names = files.names();
    EXPECT_EQ(std::vector<std::string>(names.begin() + played_before, names.end()), c.played);
    EXPECT_EQ(reports->reports_of("track_start").size(), c.played.size());
    // The advertisement that was refused was not counted either.
    EXPECT_EQ(stored.advertisiment[0].ad_counter, 0u);
    stop_player_runtime("p");
    set_output_check(nullptr);
  }
}

// With its folders empty (a music stick pulled), the player still plays each announcement when it
// is due, once; none is saved up to play back to back when music comes back.
TEST_F(FolderLoopTest, AnnouncementsArePlayedAtTheirTimeWhileThereIsNoFile) {
  const std::string announcements = make_folder("ann", {"N1.wav", "N2.wav"});
  const auto after_track = [&](std::string id, std::string at, std::string file) {
    AnnouncementArea a;
    a.id = std::move(id);
    a.active = true;
    a.announcement_type = "single";
    a.play_mode = "after_track";
    a.exact_time = std::move(at);
    a.file_path = announcements + "/" + file;
    return a;
  };
  AudioOutputsConfig config;
  PlayerOutput player = folder_player("p", "A", 101);
  player.is_playing = 1;  // it played until the stick was pulled
  player.announcement_active = true;
  player.announcements = {after_track("n1", "09:15:00", "N1.wav"), after_track("n2", "09:16:00", "N2.wav")};
  config.players.push_back(player);
  const std::string music = make_folder("a", {});
  config.directories = {{"A", music}};
  save(config);
  AnnouncementScanWindow window;
  CachedDocument document;
  stop_at_play(3);  // the two announcements, then the first song

  start_player_runtime(app, config_path, "p");
  set_local_time(9, 15);
  announcement_watcher_scan(app, config_path, window, document);
  EXPECT_TRUE(eventually([&] { return files.names() == std::vector<std::string>{"N1.wav"}; }, 2s));
  announcement_watcher_scan(app, config_path, window, document);  // the same second: nothing more
  set_local_time(9, 16);
  announcement_watcher_scan(app, config_path, window, document);
  EXPECT_TRUE(
      eventually([&] { return files.names() == std::vector<std::string>{"N1.wav", "N2.wav"}; }, 2s));

  // The music is back: its first song plays, and only it.
  testing::write_file(std::filesystem::path(music) / "A1.wav", "x");
  ASSERT_TRUE(thread_ended("p"));
  EXPECT_EQ(files.names(), (std::vector<std::string>{"N1.wav", "N2.wav", "A1.wav"}));
  EXPECT_FALSE(files.played()[0].cut);
  EXPECT_EQ(reports->reports_of("track_start").size(), 1u);
}

// An advertisement file that cannot be played: its line, the rest of its rule's block dropped, and
// the next due rule's block at once.
TEST_F(FolderLoopTest, AnAdvertisementThatFailsDropsTheRestOfItsBlockAndTheNextRuleFollows) {
  save_songs_then_two_ad_rules({"S1.wav"}, {"bad1.wav", "R1B.wav"});
  stop_at_play(3);
  ::testing::internal::CaptureStderr();
  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(thread_ended("p"));
  const std::string errors = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(files.names(), (std::vector<std::string>{"S1.wav", "R2A.wav", "S1.wav"}));
  EXPECT_NE(errors.find("ADVERTISEMENT PLAY ERROR: Ses dosyası okunamadı: unsupported format\n"),
            std::string::npos) << errors;
  // One error line, and the loop's own error path (its line, its wait) was not taken.
  EXPECT_EQ(errors.find("PLAY ERROR"), errors.rfind("PLAY ERROR")) << errors;
  const PlayerOutput stored = load_player("p");
  EXPECT_EQ(stored.advertisiment[0].ad_counter, 1u);
  EXPECT_EQ(stored.advertisiment[0].follow_index, 1u);
  EXPECT_EQ(stored.advertisiment[1].ad_counter, 1u);
  std::vector<std::string> reported;
  for (const auto& report : reports->reports_of("track_start"))
    reported.push_back(std::string(path_file_name(report.value.get<std::string>()).value_or("")));
  EXPECT_EQ(reported, (std::vector<std::string>{"S1.wav", "bad1.wav", "R2A.wav", "S1.wav"}));
}

// The output goes away in the middle of an advertisement block (the other zone of the card takes
// it between two ads, or the card is pulled): what was still due then, the rest of the cut block
// and the next rule's block, is heard in its order when the output is back and before the next
// song, and counted once. A rule deleted or switched off meanwhile is not played, nor anything
// once the player's advertisements are switched off; a player closed meanwhile ends its runtime.
TEST_F(FolderLoopTest, AdvertisementsStillDueWhenTheOutputWentAwayPlayWhenItIsBack) {
  struct Case {
    const char* what;
    std::atomic<bool>* away;
    std::function<void(PlayerOutput&)> meanwhile;
    std::vector<std::string> played;
    bool closed = false;  // the runtime ends while the output is still away
  };
  const auto nothing = [](PlayerOutput&) {};
  const std::vector<std::string> all = {"S1.wav", "R1A.wav", "R1B.wav", "R2A.wav", "S2.wav"};
  const Case cases[] = {
      {"missing", &output_missing, nothing, all},
      {"busy", &output_busy, nothing, all},
      {"busy, the second rule switched off meanwhile", &output_busy,
       [](PlayerOutput& p) { p.advertisiment[1].active = false; },
       {"S1.wav", "R1A.wav", "R1B.wav", "S2.wav"}},
      {"missing, the first rule deleted meanwhile", &output_missing,
       [](PlayerOutput& p) { p.advertisiment.erase(p.advertisiment.begin()); },
       {"S1.wav", "R1A.wav", "R2A.wav", "S2.wav"}},
      {"missing, the player's advertisements switched off meanwhile", &output_missing,
       [](PlayerOutput& p) { p.advertisiment_active = false; }, {"S1.wav", "R1A.wav", "S2.wav"}},
      {"busy, the player closed meanwhile", &output_busy,
       [](PlayerOutput& p) { p.is_played_active = 0; }, {"S1.wav", "R1A.wav"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    save_songs_then_two_ad_rules({"S1.wav", "S2.wav"}, {"R1A.wav", "R1B.wav"});
    const size_t played_before = files.played().size();
    reports->clear();
    files.on_start = [&, played_before](size_t index, const std::string& path, const PlayerRuntimeHandle&) {
      if (index == played_before + 1) *c.away = true;  // the first advertisement
      if (path_file_name(path) == std::optional<std::string_view>("S2.wav")) stop_player_runtime("p");
    };
    ::testing::internal::CaptureStderr();
    start_player_runtime(app, config_path, "p");

    // Gone after the first advertisement, and looked at again after a wait: nothing more played.
    ASSERT_TRUE(eventually([&] { return *c.away && load_player("p").is_playing == 0; }));
    const int looked = output_checks;
    ASSERT_TRUE(eventually([&] { return output_checks >= looked + 2; }, 10s));
    EXPECT_EQ(files.played().size(), played_before + 2);
    (void)modify_audio_outputs(config_path, [&](AudioOutputsConfig& stored) {
      c.meanwhile(*find_player_by_id(stored, "p"));
      return true;
    });

    if (!c.closed) *c.away = false;
    ASSERT_TRUE(thread_ended("p"));
    *c.away = false;
    const std::string errors = ::testing::internal::GetCapturedStderr();
    files.on_start = nullptr;

    const auto names = files.names();
    const std::vector<std::string> played(names.begin() + played_before, names.end());
    EXPECT_EQ(played, c.played);
    std::vector<std::string> reported;
    for (const auto& report : reports->reports_of("track_start"))
      reported.push_back(std::string(path_file_name(report.value.get<std::string>()).value_or("")));
    EXPECT_EQ(reported, c.played);
    // Each rule counted its song once and each advertisement that played once.
    for (const auto& rule : load_player("p").advertisiment) {
      const std::string prefix = rule.id == "r1" ? "R1" : "R2";
      const auto heard = std::count_if(played.begin(), played.end(),
                                       [&](const std::string& name) { return name.starts_with(prefix); });
      EXPECT_EQ(rule.ad_counter, static_cast<uint32_t>(heard)) << rule.id;
      EXPECT_EQ(rule.song_counter, 0u) << rule.id;
    }
    EXPECT_EQ(testing::occurrences(errors, "OUTPUT BACK: zoneA\n"), c.closed ? 0u : 1u) << errors;
    EXPECT_EQ(load_player("p").is_playing, 0);
    EXPECT_EQ(testing::occurrences(errors, "PLAY ERROR"), 0u) << errors;
    stop_player_runtime("p");
  }
}

}  // namespace
}  // namespace velmar
