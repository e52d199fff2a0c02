/*
 * Tests the layer below the operations: the progress arithmetic on fixed instants, then the
 * registry of runtimes and the threads that play for them. Starting a player registers a handle
 * whose flags, volume and progress are shared with its thread; stopping removes the entry at once,
 * while the thread may end later. Tests therefore copy the handle before a stop or replacement and
 * wait for thread_ended before they go on. A stop flag's address also serves as the identity of a
 * runtime, to tell an old one from its successor.
 */
#include "engine/player_runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "store/record_operations.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::EngineTest;
using testing::eventually;
using testing::folder_player;

TEST(ProgressArithmetic, ElapsedIsCappedByTheDurationAndFrozenWhenNotRunning) {
  // A made-up instant: the functions take the current time as an argument, so these checks do not
  // depend on a real clock.
  const MonotonicInstant t0{std::chrono::seconds(1000)};
  struct Case {
    const char* what;
    PlaybackProgress progress;
    MonotonicInstant now;
    uint64_t elapsed;
  };
  // Each progress lists file, start, duration, position and running flag. Running for 1500.999 ms
  // gives 1500, since fractions are dropped, and 5000 ms into a 2000 ms file gives 2000. The
  // duration caps a frozen position too, 700 to 500, and a duration of 0 caps everything to 0.
  // Without a start instant the stored position is used as it is.
  const Case cases[] = {
      {"running", {"a", t0, 60000, 0, true}, t0 + 1500ms + 999us, 1500},
      {"past the end", {"a", t0, 2000, 0, true}, t0 + 5s, 2000},
      {"unknown length", {"a", t0, 0, 0, true}, t0 + 5s, 0},
      {"frozen", {"a", std::nullopt, 60000, 700, false}, t0 + 5s, 700},
      {"frozen past the end", {"a", std::nullopt, 500, 700, false}, t0, 500},
      {"running without a start", {"a", std::nullopt, 60000, 300, true}, t0, 300},
  };
  for (const auto& c : cases) EXPECT_EQ(reported_elapsed_ms(c.progress, c.now), c.elapsed) << c.what;

  PlaybackProgress progress{"a", t0, 60000, 0, true};
  // Freezing moves the 1200 ms run so far into the position and drops the start, so an hour later
  // the answer is still 1200. Resuming sets a new start, and 300 ms after it the sum is 1200 + 300
  // = 1500; the hour between does not count.
  freeze_progress(progress, t0 + 1200ms);
  EXPECT_EQ(progress.position_ms, 1200u);
  EXPECT_FALSE(progress.running);
  EXPECT_FALSE(progress.started_at.has_value());
  EXPECT_EQ(reported_elapsed_ms(progress, t0 + 1h), 1200u);
  resume_progress(progress, t0 + 1h);
  EXPECT_EQ(reported_elapsed_ms(progress, t0 + 1h + 300ms), 1500u);
}

class RuntimeTest : public EngineTest {
 protected:
  // A folder player "p" (player id 101) over a folder of long files.
  void save_playing_player(std::vector<std::string> names = {"A1.wav", "A2.wav", "A3.wav"}) {
    AudioOutputsConfig config;
    config.players.push_back(folder_player("p", "A", 101));
    config.directories = {{"A", make_folder("a", names)}};
    save(config);
  }
};

TEST_F(RuntimeTest, TheRuntimeVolumeComesFromTheStoredVolume) {
  struct Case {
    const char* what;
    std::optional<uint8_t> stored;
    uint32_t expected;
  };
  for (const Case& c : {Case{"loud", 180, 100}, Case{"normal", 30, 30}, Case{"unknown player", std::nullopt, 50}}) {
    AudioOutputsConfig config;
    // For the last case the record is saved under another id, so "p" has no stored volume and the
    // runtime falls back to 50.
    PlayerOutput player = folder_player(c.stored ? "p" : "other", "A", 101);
    player.volume_level = c.stored.value_or(0);
    player.is_played_active = 0;  // the thread ends at once
    config.players.push_back(player);
    save(config);
    start_player_runtime(app, config_path, "p");
    // The entry stays registered after its thread has ended, so the volume can be read whether or
    // not that has happened yet.
    auto handle = runtime("p");
    ASSERT_TRUE(handle.has_value()) << c.what;
    EXPECT_EQ(handle->runtime_volume->load(), c.expected) << c.what;
    ASSERT_TRUE(thread_ended("p")) << c.what;
    // Clears the entry left by the ended thread, so the next case starts without a runtime.
    stop_player_runtime("p");
  }
}

TEST_F(RuntimeTest, StopRemovesTheEntryAtOnceAndTellsTheThread) {
  save_playing_player();
  files.length = 10s;
  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(files.wait_for_plays(1));
  // A copy of the handle, which keeps the stop flag readable once the registry has dropped the
  // entry.
  auto handle = runtime("p");
  ASSERT_TRUE(handle.has_value());

  stop_player_runtime("p");
  EXPECT_FALSE(runtime("p").has_value());
  EXPECT_TRUE(handle->stop_flag->load());
  // One second is far less than the 10 s the file lasts, so the thread can only have ended by
  // cutting it.
  ASSERT_TRUE(thread_ended("p", 1s));
  EXPECT_TRUE(files.played()[0].cut);
  stop_player_runtime("p");  // nothing left to stop
  stop_player_runtime("never-started");
  EXPECT_EQ(load_player("p").is_playing, 0);
}

// A replaced or stopped runtime whose file ends late must not overwrite what its successor wrote.
TEST_F(RuntimeTest, ALateExitNeverOverwritesTheSuccessorsState) {
  struct Case {
    const char* what;
    bool stop_first;
  };
  for (const Case& c : {Case{"replaced", false}, Case{"stopped, then started again", true}}) {
    save_playing_player();
    files.length = 10s;
    // Keeps the old file going for 300 ms after its stop, so the old thread is still finishing
    // when its successor plays. Without this overlap there would be no late exit to test.
    files.linger_after_stop = 300ms;
    // Plays add up over both cases, so the second case counts on from the plays of the first.
    const size_t before = files.played().size();
    start_player_runtime(app, config_path, "p");
    ASSERT_TRUE(files.wait_for_plays(before + 1));
    if (c.stop_first) stop_player_runtime("p");
    start_player_runtime(app, config_path, "p");
    ASSERT_TRUE(files.wait_for_plays(before + 2)) << c.what;
    // The old thread's last chance to write has passed once one thread is left; reading the record
    // sooner could miss a late overwrite.
    ASSERT_TRUE(eventually([&] { return live_playback_threads("p") == 1; })) << c.what;

    const auto played = files.played();
    EXPECT_NE(played[before].stop_flag, played[before + 1].stop_flag) << c.what;
    const PlayerOutput stored = load_player("p");
    EXPECT_EQ(stored.is_playing, 1) << c.what;
    // The first runtime took A1 and the successor A2, which puts the folder position at 2.
    EXPECT_EQ(stored.current_file, "A2.wav") << c.what;
    // The stopped runtime did not move the folder position on.
    EXPECT_EQ(stored.player_formules_follow.at("A"), 2u) << c.what;
    stop_player_runtime("p");
    ASSERT_TRUE(thread_ended("p"));
  }
}

TEST_F(RuntimeTest, ProgressWhilePlayingAfterNextAndWithoutARuntime) {
  save_playing_player();
  files.length = 10s;
  // The announced duration is longer than the 10 s of playing, so the cap on elapsed time stays
  // out of these checks.
  files.duration_ms = 60000;

  // A known player without a runtime is no error: it answers with its id and empty progress, while
  // an unknown id fails.
  auto idle = get_player_progress(app, 101);
  ASSERT_TRUE(idle.ok()) << idle.error();
  EXPECT_EQ(idle->player_id, "p");
  EXPECT_EQ(idle->current_file, "");
  EXPECT_EQ(idle->duration_ms, 0u);
  EXPECT_EQ(idle->elapsed_ms, 0u);
  EXPECT_FALSE(idle->is_playing);

  auto missing = get_player_progress(app, 123);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Player bulunamadı. app_region_and_player_id=123");

  // Set before the start, since the playback thread calls it. Without the delay, the second file
  // could begin and replace the progress before it is read.
  files.on_start = [](size_t index, const std::string&, const PlayerRuntimeHandle& parts) {
    // Holds the second file back so that the state after next can be read.
    if (index == 1) std::this_thread::sleep_for(300ms);
  };
  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(files.wait_for_plays(1));
  std::this_thread::sleep_for(50ms);
  auto playing = get_player_progress(app, 101);
  ASSERT_TRUE(playing.ok());
  EXPECT_EQ(playing->current_file, files.played()[0].path);
  EXPECT_EQ(playing->duration_ms, 60000u);
  EXPECT_GE(playing->elapsed_ms, 40u);
  EXPECT_LT(playing->elapsed_ms, 10000u);
  EXPECT_TRUE(playing->is_playing);

  ASSERT_TRUE(next_player_track_internal("p").ok());
  auto after_next = get_player_progress(app, 101);
  ASSERT_TRUE(after_next.ok());
  // Next sets the position back and marks the player as not playing, but the skipped track's
  // duration stays until the next file takes over.
  EXPECT_EQ(after_next->elapsed_ms, 0u);
  EXPECT_FALSE(after_next->is_playing);
  EXPECT_EQ(after_next->duration_ms, 60000u);
  // The skip ends the track; the loop goes on with the folder's next file.
  ASSERT_TRUE(files.wait_for_plays(2));
  EXPECT_TRUE(files.played()[0].cut);
  EXPECT_EQ(files.names()[1], "A2.wav");
}

TEST_F(RuntimeTest, NextNeedsARegisteredRuntime) {
  const Status next = next_player_track_internal("p");
  ASSERT_FALSE(next.ok());
  EXPECT_EQ(next.error(), "Player çalışmıyor.");

  // A runtime whose thread has ended still takes it.
  AudioOutputsConfig config;
  // Blank formulas give the thread nothing to play, so it ends and leaves its entry registered.
  config.players.push_back(folder_player("p", " ", 101));
  save(config);
  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(thread_ended("p"));
  EXPECT_TRUE(next_player_track_internal("p").ok());
}

TEST_F(RuntimeTest, ApplyStartsOnlyAPlayablePlayerAndAlwaysTellsTheScreens) {
  struct Case {
    const char* what;
    const char* formules;
    uint8_t active;
    bool starts;
  };
  // Active has to be exactly 1; a 2 does not count as on.
  const Case cases[] = {{"playable", "A", 1, true}, {"blank formulas", "  ", 1, false}, {"active 2", "A", 2, false}};
  for (const auto& c : cases) {
    save_playing_player();
    files.length = 10s;
    start_player_runtime(app, config_path, "p");
    // The first track's start must be stored before the player is muted, or its events could land
    // after the clear below.
    ASSERT_TRUE(eventually([&] { return load_player("p").is_playing == 1; })) << c.what;
    const auto old = runtime("p");
    // A muted player idles without a track start: the events below are then the apply's alone,
    // not mixed with those of a new runtime's first track.
    update_player_field(config_path, "p", std::nullopt, std::nullopt, uint8_t{0}, std::nullopt);
    app.clear_events();

    // The decision rests on this record, not on the stored one: the file still holds formula "A"
    // in each case, yet the blank and the "active 2" records start nothing.
    PlayerOutput record = folder_player("p", c.formules, 101);
    record.is_played_active = c.active;
    apply_player_runtime_by_current_schedule(app, config_path, record);

    // The old runtime is told to stop in all three cases, even where no new one follows.
    EXPECT_TRUE(old->stop_flag->load()) << c.what;
    const auto now = runtime("p");
    EXPECT_EQ(now.has_value(), c.starts) << c.what;
    if (!c.starts) {
      ASSERT_TRUE(thread_ended("p")) << c.what;
      EXPECT_EQ(load_player("p").is_playing, 0) << c.what;
      EXPECT_EQ(load_player("p").current_file, "") << c.what;
    }
    const auto events = app.events();
    ASSERT_GE(events.size(), 2u) << c.what;
    EXPECT_EQ(events[0].name, "players-config-updated") << c.what;
    EXPECT_EQ(events[1].name, "player-runtime-changed") << c.what;
    EXPECT_EQ(events[1].payload, "p") << c.what;
    stop_player_runtime("p");
    ASSERT_TRUE(thread_ended("p"));
  }
}

TEST_F(RuntimeTest, StartAllRestartsPlayablePlayersAndLeavesOthersAlone) {
  AudioOutputsConfig config;
  config.players.push_back(folder_player("p", "A", 101));
  config.players.push_back(folder_player("q", "A", 102));
  config.directories = {{"A", make_folder("a", {"A1.wav", "A2.wav"})}};
  save(config);
  files.length = 10s;
  start_player_runtime(app, config_path, "p");
  start_player_runtime(app, config_path, "q");
  ASSERT_TRUE(files.wait_for_plays(2));
  const auto p_before = runtime("p");
  const auto q_before = runtime("q");
  // Changes the file only; the runtime of "q" is already playing and goes on.
  config.players[1].is_played_active = 0;
  save(config);

  ASSERT_TRUE(start_all_active_players(app).ok());
  // A new flag object means a new runtime. "p" was replaced and its old flag raised, while "q"
  // keeps the same flag, still down: an inactive player is neither started nor stopped here.
  EXPECT_NE(runtime("p")->stop_flag, p_before->stop_flag);
  EXPECT_TRUE(p_before->stop_flag->load());
  EXPECT_EQ(runtime("q")->stop_flag, q_before->stop_flag);
  EXPECT_FALSE(q_before->stop_flag->load());

  // Makes the lookup of the data directory fail, and the cause "no home" must come through at the
  // end of the returned error.
  app.fail_data_dir("no home");
  const Status failed = start_all_active_players(app);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "App data path alınamadı: no home");
  app.clear_data_dir_error();
}

}  // namespace
}  // namespace velmar
