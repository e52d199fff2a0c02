// Saving a whole document: the merge, the events, the reports at the test peer, and the restart
// of one player against the real runtime registry (with the engine suites' recording file player).
#include "commands/output_saves.h"

#include <gtest/gtest.h>

#include "commands/command_table.h"
#include "common/task_pool.h"
#include "engine/engine_fixture.h"
#include "outputs/audio_output_scan.h"
#include "outputs/device_identity.h"
#include "socket/report_task.h"
#include "socket/socket_sync.h"
#include "socket/socket_test_fixture.h"
#include "store/json_codec.h"
#include "support/record_printers.h"

namespace velmar::testing {
namespace {

using nlohmann::json;

// The stored output and the expected player ids are both derived from this key through output_id,
// so changing the string moves them together.
constexpr const char* kZoneKey = "zone__2ch__48000hz";

// The id is computed from the key instead of written as a number, because the tests expect
// player_id(output_id(kZoneKey), "L") after a player has been bound to this output.
AudioOutput zone_output() {
  AudioOutput output;
  output.device_key = kZoneKey;
  output.id = velmar::output_id(kZoneKey);
  output.name = "zoneA";
  output.channels = 2;
  output.sample_rate = 48000;
  output.is_connected = true;
  return output;
}

// The stored document of most cases: one output, one player bound to it with stale copies, a
// folder, a black-listed file and full settings.
AudioOutputsConfig stored_document(const std::string& folder) {
  // Several values are wrong on purpose: the player carries id 5 and the name "old name", while
  // its output is called "zoneA". A save that skipped binding would therefore leave visible
  // traces.
  AudioOutputsConfig config;
  config.audio_outputs = {zone_output()};
  PlayerOutput player = folder_player("p", "A", 5);  // a stale id
  player.name = "old name";
  player.channel_mode = "L";
  config.players = {player};
  config.directories = {{"A", folder}};
  config.black_lists = {{"bad.mp3", "/m/bad.mp3"}};
  // The identity includes the device uid that the reports send along. Tests that want no report
  // clear device_uid afterwards.
  config.settings = test_identity();
  // Status 1 and time "03:30" both differ from what an incoming document without settings holds,
  // so a test can tell a kept value from an overwritten one.
  config.settings.restart_status = 1;
  config.settings.restart_time = "03:30";
  return config;
}

// Runs a separate merge for each pair of field and value, with just that field set, so a rule that
// holds for six of the seven texts but fails for one is reported for that field's round.
TEST(MergeAudioOutputs, SettingsTextsKeepTheStoredValueOnlyWhenBlank) {
  using Text = std::string AppSettings::*;
  // Pointers to members let one loop read and write the same field in the stored, incoming and
  // merged settings. A new text setting that follows the blank rule has to be added here to be
  // covered.
  const Text texts[] = {&AppSettings::branch_name, &AppSettings::branch_connection_code, &AppSettings::app_name,
                        &AppSettings::app_connection_code, &AppSettings::device_uid, &AppSettings::device_secret,
                        &AppSettings::restart_time};
  const std::pair<std::string, bool> incoming_values[] = {
      {"", true}, {"  \t\n", true}, {"\u00a0\u3000", true}, {" yeni ", false}, {"x", false}};
  AudioOutputsConfig stored;
  stored.settings = test_identity();
  stored.settings.restart_time = "03:30";
  for (const Text text : texts) {
    for (const auto& [value, keeps_stored] : incoming_values) {
      AudioOutputsConfig incoming;
      incoming.settings.*text = value;
      const auto merged = merge_audio_outputs(stored, incoming);
      EXPECT_EQ(merged.settings.*text, keeps_stored ? stored.settings.*text : value) << "'" << value << "'";
    }
  }
  // restart_status: 0 takes the stored value, anything else stays.
  const std::tuple<uint8_t, uint8_t, uint8_t> statuses[] = {{0, 1, 1}, {0, 0, 0}, {1, 0, 1}, {2, 1, 2}, {1, 1, 1}};
  // A 0 reads as "not given", so a merge cannot turn a stored 1 off: {0, 1, 1}. Other values pass
  // through as they are, including 2 over 1.
  for (const auto& [incoming_status, stored_status, expected] : statuses) {
    AudioOutputsConfig incoming;
    incoming.settings.restart_status = incoming_status;
    stored.settings.restart_status = stored_status;
    EXPECT_EQ(merge_audio_outputs(stored, incoming).settings.restart_status, expected)
        << int(incoming_status) << " over " << int(stored_status);
  }
}

// Two merges over the same stored document: one with empty lists, which must keep the stored ones,
// and one with filled lists, which must replace them. The black list is expected from the stored
// side both times.
TEST(MergeAudioOutputs, ListsReplaceUnlessEmptyAndTheBlackListAlwaysStays) {
  const AudioOutputsConfig stored = stored_document("/m/a");
  AudioOutputsConfig empty;
  empty.black_lists = {};
  AudioOutputsConfig merged = merge_audio_outputs(stored, empty);
  EXPECT_EQ(merged.audio_outputs, stored.audio_outputs);
  EXPECT_EQ(merged.directories, stored.directories);
  EXPECT_EQ(merged.black_lists, stored.black_lists);
  ASSERT_EQ(merged.players.size(), 1u);
  // The kept player is bound again: copies and id refreshed from its output.
  EXPECT_EQ(merged.players[0].name, "zoneA");
  // The stored player came in with id 5. Getting the derived id here shows that binding also runs
  // on players that the merge merely kept.
  EXPECT_EQ(merged.players[0].app_region_and_player_id, player_id(velmar::output_id(kZoneKey), "L"));

  // The replacement uses another output, player and folder, so a list left over from the stored
  // document cannot pass for the new one.
  AudioOutputsConfig full;
  AudioOutput other = zone_output();
  other.device_key = "other__2ch__44100hz";
  other.id = velmar::output_id(other.device_key);
  full.audio_outputs = {other};
  // Without a player id of its own, the expected id can only come from binding the player to the
  // incoming output. Binding therefore has to happen after the outputs were replaced.
  PlayerOutput bound = folder_player("q", "B", std::nullopt);
  bound.device_key = other.device_key;
  bound.channel_mode = "R";
  full.players = {bound};
  full.directories = {{"B", "/m/b"}};
  // Two entries against the stored one: a merge that replaced or joined the black lists would give
  // a different list.
  full.black_lists = {{"x.mp3", "/m/x.mp3"}, {"y.mp3", "/m/y.mp3"}};
  merged = merge_audio_outputs(stored, full);
  EXPECT_EQ(merged.audio_outputs, full.audio_outputs);
  EXPECT_EQ(merged.directories, full.directories);
  EXPECT_EQ(merged.black_lists, stored.black_lists);
  ASSERT_EQ(merged.players.size(), 1u);
  EXPECT_EQ(merged.players[0].id, "q");
  EXPECT_EQ(merged.players[0].app_region_and_player_id, player_id(other.id, "R"));
}

// An app handle whose named event cannot be sent.
class RefusingAppHandle : public FakeAppHandle {
 public:
  // While this is empty, events with a name go through to the base class. Tests set it to one
  // event name at a time.
  std::string refused;
  Status emit(std::string_view event, const nlohmann::json& payload) override {
    // Returns before the base class records anything, so a refused event is missing from events()
    // and a test can tell which events got out before the failure.
    if (event == refused) return fail("pencere yok");
    return FakeAppHandle::emit(event, payload);
  }
};

// Adds the wait for background reports to the engine fixture, whose members, such as app,
// config_path and the recorders, the tests below use.
class OutputSavesTest : public EngineTest {
 protected:
  // The engine is torn down first and the wait comes second, so reports started up to that point
  // are waited for too, while the fixture's members still exist.
  void TearDown() override {
    EngineTest::TearDown();
    // Report tasks use this fixture's handle.
    EXPECT_TRUE(wait_for_report_tasks(std::chrono::seconds(60)));
  }
};

// An all-default document goes in. The merge keeps the stored lists and settings, yet the file
// still changes because binding refreshes the player's stale name and id.
TEST_F(OutputSavesTest, EmptyListsAndBlankTextsRewriteOnlyTheRefreshedCopiesAndReportInOrder) {
  VELMAR_ORIGIN_PEER(lock, peer);
  const AudioOutputsConfig stored = stored_document(make_folder("a", {"a1.wav"}));
  save(stored);
  ::testing::internal::CaptureStdout();
  auto saved = save_audio_outputs(app, AudioOutputsConfig{});
  ASSERT_TRUE(saved.ok()) << saved.error();

  // The expectation is built with the same binding function the save relies on, applied to the
  // stored document. Apart from that refresh, the result must equal what was stored.
  AudioOutputsConfig expected = stored;
  sync_player_device_info(expected);
  EXPECT_EQ(*saved, expected);
  // Guards the test itself: if binding changed nothing here, the checks around it would also pass
  // for a save that wrote nothing.
  EXPECT_NE(expected, stored);
  EXPECT_EQ(read_file(config_path), write_document(expected));
  EXPECT_EQ(app.event_names(), (std::vector<std::string>{"players-config-updated", "restart-settings-updated"}));
  EXPECT_EQ(app.events()[0].payload, nullptr);
  EXPECT_EQ(app.events()[1].payload, nullptr);

  // The order of this table matters. The loop takes requests from the peer one after another and
  // expects the first to be the app device, then the audio devices, then the players.
  const std::pair<const char*, const char*> reports[] = {
      {"/app-devices/syncAppDeviceSaveOrUpdate", "app_device_save_or_update"},
      {"/audio-devices/audio-device-create-or-update", "audio_device_pools_sync"},
      {"/regions-and-players/region-player-create-or-update", "region_and_player_pools_sync"},
  };
  for (const auto& [path, event_name] : reports) {
    auto request = peer.next_request();
    ASSERT_TRUE(request) << path;
    EXPECT_EQ((*request)["url"], path);
    const auto body = json::parse((*request)["body"].get<std::string>());
    EXPECT_EQ(body["event_name"], event_name);
    EXPECT_EQ(body["device"]["device_uid"], "dev-uid-1");
    // The std::string is needed because comparing two const char pointers would compare addresses
    // instead of text.
    if (std::string(event_name) == "region_and_player_pools_sync") {
      // The payload must describe the merged and bound document, not the empty one that was sent.
      EXPECT_EQ(body["payload"], region_and_player_pools_document(expected, json::object()));
    }
  }
  // Waiting before the capture ends keeps what the report tasks print out of the test output.
  EXPECT_TRUE(wait_for_report_tasks(std::chrono::seconds(60)));
  ::testing::internal::GetCapturedStdout();
}

// A plain save changes the document only. Player "p" disappears from the file while its runtime
// plays on, unlike the saves with a restart further down.
TEST_F(OutputSavesTest, NewPlayersReplaceRunningOnesWithoutTouchingTheirRuntimes) {
  AudioOutputsConfig stored = stored_document(make_folder("a", {"a1.wav"}));
  stored.settings.device_uid = "";  // no report leaves the machine
  save(stored);
  // The runtime is started from the stored document before the save, so there is something the
  // save could wrongly stop.
  start_player_runtime(app, config_path, "p");
  const auto running = runtime("p");
  ASSERT_TRUE(running);

  AudioOutputsConfig incoming;
  PlayerOutput other = folder_player("q", "A", std::nullopt);
  other.is_played_active = 0;
  incoming.players = {other};
  // Together with the padded time below, this checks the merge rules through the real save: the 0
  // leaves the stored status 1, and " 04:00 " is stored with its spaces.
  incoming.settings.restart_status = 0;
  incoming.settings.restart_time = " 04:00 ";
  auto saved = save_audio_outputs(app, incoming);
  ASSERT_TRUE(saved.ok()) << saved.error();
  ASSERT_EQ(load().players.size(), 1u);
  EXPECT_EQ(load().players[0].id, "q");
  EXPECT_EQ(load().settings.restart_status, 1);
  EXPECT_EQ(load().settings.restart_time, " 04:00 ");
  EXPECT_EQ(load().black_lists, stored.black_lists);
  ASSERT_TRUE(runtime("p"));
  // Both sides are pointers to the stop flag, so equality means the same runtime and not a new one
  // started under the same id. The next check then shows that it was not told to stop.
  EXPECT_EQ(runtime("p")->stop_flag, running->stop_flag);
  EXPECT_FALSE(running->stop_flag->load());
}

// Walks through the failures in the order in which the steps of a save run: finding the path,
// reading the document, writing it, then sending the events. The sections share one home, so each
// starts from the file the previous one left.
TEST(SaveAudioOutputsFailures, StoreAndEventFailuresAnswerWithTheirTexts) {
  TempHome home;
  RefusingAppHandle app;
  const auto path = FakeAppHandle::config_path();
  AudioOutputsConfig incoming;
  incoming.settings.branch_name = "Yeni";

  app.fail_data_dir("veri klasörü yok");
  // The text is taken from the path function itself, since both saves must pass its error on
  // unchanged.
  const std::string no_dir = audio_outputs_path(app).error();
  EXPECT_EQ(save_audio_outputs(app, incoming).error(), no_dir);
  EXPECT_EQ(save_audio_outputs_and_restart_player(app, incoming, 0).error(), no_dir);
  app.clear_data_dir_error();

  // A stored document that cannot be read is never replaced by a merge.
  write_file(path, "{ broken");
  // The merge needs the stored document, so a failed read ends the save before anything is written
  // or announced. The broken text stays on disk byte for byte.
  EXPECT_FALSE(save_audio_outputs(app, incoming).ok());
  EXPECT_EQ(read_file(path), "{ broken");
  EXPECT_TRUE(app.events().empty());
  // The broken file has to go, or the saves below would fail at reading and not reach their
  // events.
  std::filesystem::remove(path);

  app.refused = "players-config-updated";
  EXPECT_EQ(save_audio_outputs(app, incoming).error(), "players-config-updated emit hatası: pencere yok");
  // The document is written before the first event. A refused event therefore makes the save
  // answer with an error although the new branch name is already on disk.
  EXPECT_EQ(read_audio_outputs(path).settings.branch_name, "Yeni");
  EXPECT_TRUE(app.events().empty());

  app.refused = "restart-settings-updated";
  EXPECT_EQ(save_audio_outputs(app, incoming).error(), "restart-settings-updated emit hatası: pencere yok");
  // The first event went out and stays recorded; only the second was refused. Nothing is taken
  // back.
  EXPECT_EQ(app.event_names(), std::vector<std::string>{"players-config-updated"});
  app.clear_events();

  // An inactive player with no known output gets player id 0 when bound, so the call with 0
  // matches it. It is then stopped, which sends player-runtime-changed, the first event of this
  // path.
  PlayerOutput idle = folder_player("idle", "A", std::nullopt);
  idle.is_played_active = 0;
  incoming.players = {idle};
  app.refused = "player-runtime-changed";
  EXPECT_EQ(save_audio_outputs_and_restart_player(app, incoming, 0).error(),
            "player-runtime-changed emit hatası: pencere yok");
  EXPECT_TRUE(app.events().empty());  // the steps after it did not run
  // With the runtime event allowed again, the same call gets past stopping the player and fails at
  // the later event instead.
  app.refused = "players-config-updated";
  EXPECT_EQ(save_audio_outputs_and_restart_player(app, incoming, 0).error(),
            "players-config-updated emit hatası: pencere yok");
  EXPECT_TRUE(wait_for_report_tasks(std::chrono::seconds(60)));
}

// Reads how many starts the registry has counted for a player, under the registry's mutex. A
// player without an entry counts as 0. The registry outlives a single test, so callers compare
// with a value taken beforehand.
uint64_t starts_of(const std::string& id) {
  std::lock_guard lock(PLAYER_RUNTIMES.mutex);
  auto found = PLAYER_RUNTIMES.latest_start.find(id);
  return found == PLAYER_RUNTIMES.latest_start.end() ? 0 : found->second->load();
}

// The payloads of the player-runtime-changed events so far.
std::vector<std::string> runtime_events(const FakeAppHandle& app) {
  std::vector<std::string> seen;
  for (const auto& event : app.events()) {
    if (event.name == "player-runtime-changed") seen.push_back(event.payload.get<std::string>());
  }
  return seen;
}

// The restarting save differs from the plain one in two ways: it writes the document without
// merging, and it applies the player whose id matches once binding is done.
TEST_F(OutputSavesTest, RestartPlayerWritesAsSentAndAppliesTheMatchingPlayerTwice) {
  AudioOutputsConfig stored = stored_document(make_folder("a", {"a1.wav"}));
  save(stored);
  AudioOutputsConfig incoming = stored;
  // A merge would keep the stored black list and settings when these are empty. Here they must
  // really end up empty in the file.
  incoming.black_lists = {};
  incoming.settings = AppSettings{};
  // The incoming player still carries id 5. Asking for the id that binding will give it shows that
  // the match is made on the bound document.
  const int64_t p = player_id(velmar::output_id(kZoneKey), "L");
  const uint64_t starts_before = starts_of("p");

  auto result = save_audio_outputs_and_restart_player(app, incoming, p);
  ASSERT_TRUE(result.ok()) << result.error();
  // The restarted player writes where it is in its folders from its own thread, before or after
  // either read: what is compared is everything else.
  const auto without_play_state = [](AudioOutputsConfig config) {
    for (auto& player : config.players) {
      player.player_formules_follow.clear();
      player.is_playing = 0;
      player.current_file.clear();
    }
    return config;
  };
  // Play state is removed from both sides because the player's thread may write it between the two
  // reads. Without that, the comparison would depend on timing.
  EXPECT_EQ(without_play_state(*result), without_play_state(load()));
  // Written whole as sent: the black list and the settings are gone.
  EXPECT_TRUE(load().black_lists.empty());
  EXPECT_EQ(load().settings, AppSettings{});
  EXPECT_EQ(load().players[0].app_region_and_player_id, p);
  // Applying the player twice raises its start count by two, for instance from 0 to 2.
  EXPECT_EQ(starts_of("p"), starts_before + 2);
  EXPECT_TRUE(runtime("p").has_value());
  EXPECT_TRUE(files.wait_for_plays(1));

  const auto columns = reports->reports_of("column");
  // One column report is expected for the whole call, although the player is applied twice.
  ASSERT_EQ(columns.size(), 1u);
  EXPECT_EQ(columns[0].value, (json{{"app_region_and_player_id", p}, {"player_mode", 0}, {"region_and_player_id", p}}));
}

// An inactive player is stopped instead of started. The runtime event is sent for both stops even
// when nothing is running, and the document event follows them.
TEST_F(OutputSavesTest, RestartPlayerStopsAnInactivePlayerTwice) {
  AudioOutputsConfig incoming = stored_document(make_folder("a", {"a1.wav"}));
  incoming.players[0].is_played_active = 0;
  incoming.settings.device_uid = "";
  const int64_t p = player_id(velmar::output_id(kZoneKey), "L");

  auto result = save_audio_outputs_and_restart_player(app, incoming, p);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(app.event_names(), (std::vector<std::string>{"player-runtime-changed", "player-runtime-changed",
                                                         "players-config-updated"}));
  EXPECT_EQ(runtime_events(app), (std::vector<std::string>{"p", "p"}));
  // This report is recorded even though the sent settings have an empty device uid.
  EXPECT_EQ(reports->reports_of("column").size(), 1u);

  // A running one is stopped.
  start_player_runtime(app, config_path, "p");
  // Keeps a copy of the runtime, because the registry entry is gone after the call and the stop
  // flag could not be read through it any more.
  const auto running = runtime("p");
  ASSERT_TRUE(running);
  ASSERT_TRUE(save_audio_outputs_and_restart_player(app, incoming, p).ok());
  EXPECT_FALSE(runtime("p").has_value());
  EXPECT_TRUE(running->stop_flag->load());
}

// The id is compared after binding. An id read before the save may match no one, in which case the
// document is still written but no player is started, stopped or reported.
TEST_F(OutputSavesTest, RestartPlayerWithAnIdThatNoLongerMatchesAppliesNoPlayer) {
  AudioOutputsConfig incoming = stored_document(make_folder("a", {"a1.wav"}));
  const uint64_t starts_before = starts_of("p");

  // 5 is the player's old id; binding it to its output gives it another.
  auto result = save_audio_outputs_and_restart_player(app, incoming, 5);
  // Finding no player is not an error: the call succeeds, and only the document event is sent.
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(starts_of("p"), starts_before);
  EXPECT_FALSE(runtime("p").has_value());
  EXPECT_EQ(app.event_names(), std::vector<std::string>{"players-config-updated"});
  EXPECT_TRUE(reports->reports_of("column").empty());
  EXPECT_EQ(load().players[0].app_region_and_player_id, player_id(velmar::output_id(kZoneKey), "L"));
  EXPECT_EQ(load().black_lists, incoming.black_lists);
}

// Id 0 is matched like any other id, so a player whose output is missing from the document can
// still be restarted. The column report, however, is left out for id 0.
TEST_F(OutputSavesTest, RestartPlayerWithIdZeroMatchesThePlayerOfNoKnownOutputWithoutAReport) {
  AudioOutputsConfig incoming = stored_document(make_folder("a", {"a1.wav"}));
  // No output in the document has this key, so binding sets the player's id to 0, which is the id
  // the call asks for.
  incoming.players[0].device_key = "gone__2ch__48000hz";
  const uint64_t starts_before = starts_of("p");
  auto result = save_audio_outputs_and_restart_player(app, incoming, 0);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(load().players[0].app_region_and_player_id, 0);
  EXPECT_EQ(starts_of("p"), starts_before + 2);
  EXPECT_TRUE(reports->reports_of("column").empty());
}

TEST(OutputSaveCommands, ReadTheirKeysInOrder) {
  TempHome home;
  FakeAppHandle app;
  TaskPool tasks(1);
  CommandRegistry registry;
  register_all_commands(registry);
  // Sends a command through the dispatcher and returns its answer. The result is read as soon as
  // dispatch returns, so a command that has not answered by then yields "not answered".
  auto call = [&](std::string_view name, const json& args) {
    std::optional<CommandResult> result;
    EXPECT_TRUE(dispatch_command(registry, app, tasks, name, args,
                                 [&](CommandResult r) { result.emplace(std::move(r)); }));
    return result.value_or(CommandResult(fail("not answered")));
  };
  const json config = json::parse(write_compact(AudioOutputsConfig{}));
  // The player id is present and config is missing, so the error has to name config.
  EXPECT_EQ(call("save_audio_outputs_and_restart_player", {{"appRegionAndPlayerId", 1}}).error(),
            missing_key_text("save_audio_outputs_and_restart_player", "config"));
  EXPECT_EQ(call("save_audio_outputs", json::object()).error(), missing_key_text("save_audio_outputs", "config"));
  // The document has no players, so id 1 matches none. The call still succeeds and returns the
  // written document.
  const auto restarted = call("save_audio_outputs_and_restart_player", {{"config", config}, {"appRegionAndPlayerId", 1}});
  ASSERT_TRUE(restarted.ok()) << restarted.error();
  EXPECT_EQ(json::parse(restarted.value())["players"], json::array());
  const auto saved = call("save_audio_outputs", {{"config", config}});
  ASSERT_TRUE(saved.ok()) << saved.error();
  // The stored document is the empty one written by the call before, so merging the same empty
  // document over it must give it back unchanged.
  EXPECT_EQ(json::parse(saved.value()), config);
  EXPECT_TRUE(wait_for_report_tasks(std::chrono::seconds(60)));
}

}  // namespace
}  // namespace velmar::testing
