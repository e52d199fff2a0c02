/*
 * Runs the player operations against a config file on disk and live playback threads, with a
 * scripted file player in place of sound output. An operation is called with a numeric player id,
 * and its effect is then read from four sides: the stored record, the runtime registry, the events
 * sent to the app and the reports. Playback threads write and send events too, so a test that
 * looks at exact events first waits for the threads concerned or clears what came before. Refused
 * operations are held to leave no trace on any side.
 */
#include "engine/player_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/player_runtime.h"
#include "engine_fixture.h"
#include "store/record_operations.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::EngineTest;
using testing::eventually;
using testing::folder_player;
using testing::read_file;

class OperationsTest : public EngineTest {
 protected:
  // Folder player "p" (101) over long files; stream player "s" (102); "n" (no player id).
  void SetUp() override {
    EngineTest::SetUp();
    // Outlasts the sleeps in these tests, so a track is not expected to end by itself: a second
    // play points to an operation having caused it.
    files.length = 30s;
    AudioOutputsConfig config;
    config.players.push_back(folder_player("p", "A", 101));
    PlayerOutput stream = folder_player("s", "", 102);
    stream.player_mode = 1;
    // A name to start from: the pause test expects an empty current_file, which would prove little
    // if the field began empty.
    stream.current_file = "radio";
    config.players.push_back(stream);
    config.players.push_back(folder_player("n", "A", std::nullopt));
    // Inactive, so start_all_active_players leaves "n" alone and its files cannot add to the play
    // counts that the tests wait for.
    config.players.back().is_played_active = 0;
    config.directories = {{"A", make_folder("a", {"A1.wav", "A2.wav"})}};
    save(config);
  }

  // Starts "p" and waits until its first file plays.
  std::shared_ptr<audio::Sink> start_playing() {
    start_player_runtime(app, config_path, "p");
    EXPECT_TRUE(files.wait_for_plays(1));
    const auto handle = runtime("p");
    // The playback thread shares this slot, so the pointer is copied under its mutex. The copy
    // keeps the sink alive after the runtime is gone, which lets the stop test still ask it
    // whether it is empty.
    std::lock_guard lock(handle->current_sink->mutex);
    return handle->current_sink->value;
  }

  void expect_both_events(const std::string& id) {
    const auto events = app.events();
    // Only the last two events are compared, so older ones do no harm, but nothing else may send
    // events between the operation and this call. A failed ASSERT here leaves the helper, not the
    // calling test.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].name, "players-config-updated");
    EXPECT_EQ(events.back().name, "player-runtime-changed");
    EXPECT_EQ(events.back().payload, id);
  }

  std::vector<uint8_t> playing_reports() const {
    std::vector<uint8_t> values;
    for (const auto& report : reports->reports_of("is_playing")) values.push_back(report.value.get<uint8_t>());
    return values;
  }
};

TEST_F(OperationsTest, AnUnknownPlayerIdFailsEveryOperation) {
  // One signature serves the whole table; the volume operation takes a third argument, which the
  // lambda fixes at 10.
  const std::vector<std::function<Status(AppHandle&, int64_t)>> operations = {
      stop_player_by_region_id_internal,     pause_player_by_region_id_internal,
      resume_player_by_region_id_internal,   restart_player_by_region_id_internal,
      activate_player_by_region_id_internal, shutdown_player_by_region_id_internal,
      next_player_track_by_region_id_internal,
      [](AppHandle& a, int64_t id) { return set_player_volume_by_region_id_internal(a, id, 10); },
  };
  // Comparing the whole text catches a change to any player or directory, not just to one field.
  const std::string before = read_file(config_path);
  for (const auto& operation : operations) {
    const Status status = operation(app, 123);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Player bulunamadı. app_region_and_player_id=123");
  }
  EXPECT_EQ(read_file(config_path), before);
  EXPECT_TRUE(app.events().empty());
  EXPECT_TRUE(reports->reports().empty());
}

TEST_F(OperationsTest, PauseAndResumeHoldAFolderTrackWhereItIs) {
  const auto sink = start_playing();
  ASSERT_TRUE(sink);
  // Gives the track a position worth freezing. The check after the pause asks for 50 ms, which
  // leaves 10 ms of slack for the moment the count began.
  std::this_thread::sleep_for(60ms);

  ASSERT_TRUE(pause_player_by_region_id_internal(app, 101).ok());
  EXPECT_EQ(load_player("p").is_playing, 0);
  EXPECT_EQ(load_player("p").current_file, "A1.wav");
  expect_both_events("p");
  const auto paused = get_player_progress(app, 101);
  ASSERT_TRUE(paused.ok());
  EXPECT_FALSE(paused->is_playing);
  EXPECT_GE(paused->elapsed_ms, 50u);
  // A count that still ran would have grown by about 100 ms here.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(get_player_progress(app, 101)->elapsed_ms, paused->elapsed_ms);

  // A second pause succeeds again and keeps the position.
  ASSERT_TRUE(pause_player_by_region_id_internal(app, 101).ok());
  EXPECT_EQ(get_player_progress(app, 101)->elapsed_ms, paused->elapsed_ms);

  // Taken before the resume and read again after the progress call, so the span covers all the
  // time the resumed count can have run.
  const auto resuming = std::chrono::steady_clock::now();
  ASSERT_TRUE(resume_player_by_region_id_internal(app, 101).ok());
  const auto resumed = get_player_progress(app, 101);
  const auto since_resume = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - resuming);
  EXPECT_EQ(load_player("p").is_playing, 1);
  EXPECT_EQ(load_player("p").is_played_active, 1);
  EXPECT_TRUE(resumed->is_playing);
  // Counting goes on from the frozen position, not from the pause's start.
  EXPECT_GE(resumed->elapsed_ms, paused->elapsed_ms);
  // With a pause at 62 ms and 3 ms since the resume, at most 66 is accepted, the extra 1 leaving
  // room for rounding. A count that included the pause would be at 162 or more because of the 100
  // ms sleep.
  EXPECT_LE(resumed->elapsed_ms, paused->elapsed_ms + static_cast<uint64_t>(since_resume.count()) + 1);
  // Each of the two pauses reports its 0, even though the second changes nothing, and the resume
  // adds the 1.
  EXPECT_EQ(playing_reports(), (std::vector<uint8_t>{0, 0, 1}));
  // The track was held, not ended.
  EXPECT_EQ(files.played().size(), 1u);
}

TEST_F(OperationsTest, PauseAndResumeOfAFolderPlayerNeedSomethingPlaying) {
  // No runtime is registered yet, which gives a different error from a runtime that has no sink,
  // tested further down.
  Status paused = pause_player_by_region_id_internal(app, 101);
  ASSERT_FALSE(paused.ok());
  EXPECT_EQ(paused.error(), "Player çalışmıyor.");
  Status resumed = resume_player_by_region_id_internal(app, 101);
  ASSERT_FALSE(resumed.ok());
  EXPECT_EQ(resumed.error(), "Player çalışmıyor.");

  // Between tracks: a muted player idles without a sink.
  update_player_field(config_path, "p", std::nullopt, std::nullopt, uint8_t{0}, std::nullopt);
  start_player_runtime(app, config_path, "p");
  ASSERT_TRUE(eventually([&] { return load_player("p").is_playing == 0; }));
  // The two refusals below are measured from this point: same file text, no events, no reports.
  const std::string before = read_file(config_path);
  app.clear_events();
  paused = pause_player_by_region_id_internal(app, 101);
  ASSERT_FALSE(paused.ok());
  EXPECT_EQ(paused.error(), "Aktif çalan kaynak yok.");
  resumed = resume_player_by_region_id_internal(app, 101);
  ASSERT_FALSE(resumed.ok());
  EXPECT_EQ(resumed.error(), "Aktif çalan kaynak yok.");
  EXPECT_EQ(read_file(config_path), before);
  EXPECT_TRUE(app.events().empty());
  EXPECT_TRUE(reports->reports().empty());
}

TEST_F(OperationsTest, StopEndsTheRuntimeAndAResumeThenFails) {
  const auto sink = start_playing();
  ASSERT_TRUE(stop_player_by_region_id_internal(app, 101).ok());
  // The output thread lets go of the voice it is rendering at its next buffer.
  EXPECT_TRUE(eventually([&] { return sink->empty(); }, 1s));
  EXPECT_FALSE(runtime("p").has_value());
  EXPECT_EQ(load_player("p").is_playing, 0);
  // Stop ends the playing but leaves the player active; shutdown is the operation that stores 0
  // here.
  EXPECT_EQ(load_player("p").is_played_active, 1);
  expect_both_events("p");
  EXPECT_EQ(playing_reports(), std::vector<uint8_t>{0});
  ASSERT_TRUE(thread_ended("p", 1s));

  // Resuming a folder player means releasing a held track, and the stop took away the runtime that
  // held it.
  const Status resumed = resume_player_by_region_id_internal(app, 101);
  ASSERT_FALSE(resumed.ok());
  EXPECT_EQ(resumed.error(), "Player çalışmıyor.");
  // Stopping a player without a runtime succeeds as well.
  EXPECT_TRUE(stop_player_by_region_id_internal(app, 101).ok());
}

TEST_F(OperationsTest, ShutdownKeepsAPlayerOffUntilItIsActivated) {
  start_playing();
  ASSERT_TRUE(shutdown_player_by_region_id_internal(app, 101).ok());
  PlayerOutput stored = load_player("p");
  EXPECT_EQ(stored.is_playing, 0);
  EXPECT_EQ(stored.is_played_active, 0);
  EXPECT_EQ(stored.current_file, "");
  EXPECT_FALSE(runtime("p").has_value());
  EXPECT_EQ(playing_reports(), std::vector<uint8_t>{0});
  ASSERT_TRUE(thread_ended("p"));

  // Starts the active players from the stored records, so the 0 that shutdown stored must keep "p"
  // out, while "s" does get a runtime.
  ASSERT_TRUE(start_all_active_players(app).ok());
  EXPECT_FALSE(runtime("p").has_value());
  // The stream player "s" ends at once (no link); its closing events must come before the clear.
  ASSERT_TRUE(thread_ended("s"));

  app.clear_events();
  ASSERT_TRUE(activate_player_by_region_id_internal(app, 101).ok());
  EXPECT_TRUE(runtime("p").has_value());
  EXPECT_EQ(load_player("p").is_played_active, 1);
  // The first play came from start_playing, so a count of 2 means the activation started a track
  // of its own.
  ASSERT_TRUE(files.wait_for_plays(2));
  const auto events = app.events();
  ASSERT_GE(events.size(), 2u);
  // Read from the front, because the new runtime's first track may already have added events
  // behind the operation's pair.
  EXPECT_EQ(events[0].name, "players-config-updated");
  EXPECT_EQ(events[1].payload, "p");
}

TEST_F(OperationsTest, RestartOfAPlayerWithoutFormulasStartsNothing) {
  start_playing();
  ASSERT_TRUE(modify_audio_outputs(config_path, [](AudioOutputsConfig& config) {
                // Formulas of blanks only count as none. The active flag is set to 0 so that the 1
                // read after the restart must come from the restart itself.
                config.players[0].player_formules = "  ";
                config.players[0].is_played_active = 0;
                return true;
              }).status().ok());
  app.clear_events();
  ASSERT_TRUE(restart_player_by_region_id_internal(app, 101).ok());
  // The old runtime is stopped all the same; just the start of a new one is left out.
  EXPECT_FALSE(runtime("p").has_value());
  ASSERT_TRUE(thread_ended("p"));
  const PlayerOutput stored = load_player("p");
  EXPECT_EQ(stored.is_played_active, 1);
  EXPECT_EQ(stored.is_playing, 0);
  EXPECT_EQ(stored.current_file, "");
  expect_both_events("p");
  // A stop reports a 0 for is_playing, but this restart changes the stored value without such a
  // report.
  EXPECT_TRUE(reports->reports_of("is_playing").empty());
}

TEST_F(OperationsTest, VolumeIsClampedStoredAppliedAndReported) {
  start_playing();
  // 255 becomes 100 in all three places: the record, the volume of the running player and the
  // report.
  ASSERT_TRUE(set_player_volume_by_region_id_internal(app, 101, 255).ok());
  EXPECT_EQ(load_player("p").volume_level, 100);
  EXPECT_EQ(runtime("p")->runtime_volume->load(), 100u);
  expect_both_events("p");
  ASSERT_TRUE(set_player_volume_by_region_id_internal(app, 101, 35).ok());
  EXPECT_EQ(runtime("p")->runtime_volume->load(), 35u);
  const auto columns = reports->reports_of("column");
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[0].value, (nlohmann::json{{"region_and_player_id", 101u}, {"volume_level", 100u}}));
  // JSON equality compares numbers by value, whether signed or unsigned, so the type needs a check
  // of its own.
  EXPECT_TRUE(columns[0].value["volume_level"].is_number_unsigned());

  // Without a runtime only the record changes; without a player id there is no report.
  reports->clear();
  // Id 0 finds the player that has no id, as the stored volume of "n" shows.
  int64_t n_id = 0;
  ASSERT_TRUE(set_player_volume_by_region_id_internal(app, n_id, 7).ok());
  EXPECT_EQ(load_player("n").volume_level, 7);
  EXPECT_TRUE(reports->reports().empty());
  expect_both_events("n");
}

// "s" has no link, so its playback thread ends at once and sends the same two events as the
// operations, in an order of its own: each step waits for that thread to end before it looks.
TEST_F(OperationsTest, PauseAndResumeOfAStreamPlayerStopAndStartItsRuntime) {
  start_player_runtime(app, config_path, "s");
  ASSERT_TRUE(eventually([] { return live_playback_threads() == 0; }));
  app.clear_events();
  ASSERT_TRUE(pause_player_by_region_id_internal(app, 102).ok());
  EXPECT_FALSE(runtime("s").has_value());
  EXPECT_EQ(load_player("s").is_playing, 0);
  EXPECT_EQ(load_player("s").current_file, "");
  // An exact count is possible because no playback thread is alive to add events.
  ASSERT_EQ(app.events().size(), 2u);
  expect_both_events("s");

  // The active flag is cleared first, so the 1 read after the resume was written by the resume.
  update_player_field(config_path, "s", std::nullopt, uint8_t{0}, std::nullopt, std::nullopt);
  app.clear_events();
  ASSERT_TRUE(resume_player_by_region_id_internal(app, 102).ok());
  EXPECT_TRUE(runtime("s").has_value());
  EXPECT_EQ(load_player("s").is_played_active, 1);
  ASSERT_TRUE(eventually([] { return live_playback_threads() == 0; }));
  // The operation's pair and the ended thread's pair, whatever their interleaving.
  const auto events = app.events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events.front().name, "players-config-updated");
  // Counting by name accepts both config, changed, config, changed and config, config, changed,
  // changed.
  for (const auto& name : {"players-config-updated", "player-runtime-changed"}) {
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.name == name; }), 2)
        << name;
  }
  for (const auto& e : events) {
    if (e.name == "player-runtime-changed") {
      EXPECT_EQ(e.payload, "s");
    }
  }
  // One value from the pause and one from the resume; the thread that ended at once adds none.
  EXPECT_EQ(playing_reports(), (std::vector<uint8_t>{0, 1}));
}

TEST_F(OperationsTest, NextEndsTheTrackOfARunningPlayerOnly) {
  const Status idle = next_player_track_by_region_id_internal(app, 101);
  ASSERT_FALSE(idle.ok());
  EXPECT_EQ(idle.error(), "Player çalışmıyor.");

  const auto sink = start_playing();
  ASSERT_TRUE(next_player_track_by_region_id_internal(app, 101).ok());
  // No wait here, unlike after a stop: the sink must already be empty when the call returns.
  EXPECT_TRUE(sink->empty());
  ASSERT_TRUE(files.wait_for_plays(2));
  EXPECT_EQ(files.names(), (std::vector<std::string>{"A1.wav", "A2.wav"}));
}

}  // namespace
}  // namespace velmar
