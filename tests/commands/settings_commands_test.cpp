/*
 * Runs the settings commands against a real document in a temporary home and checks four results:
 * the answer, the document on disk, the engine calls and the events sent. A test fills config_,
 * writes it with store(), runs a command and reads the outcome back with load(), while the fake
 * engine and app handle record calls and events in order. The later tests use a derived fixture
 * that sends the same commands by name through the dispatcher and a task pool, with a peer playing
 * the server. The order of steps matters throughout: commands read the document, not config_, so
 * nothing set after store() is seen by them.
 */
#include "commands/settings_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>

#include <fmt/format.h>

#include "commands/command_table.h"
#include "commands/headphones_output.h"
#include "socket/socket_event.h"
#include "socket/socket_test_fixture.h"
#include "store/document_store.h"
#include "store/json_codec.h"
#include "support/fake_app_handle.h"
#include "support/fake_player_engine.h"
#include "support/record_printers.h"
#include "support/temp_home.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using testing::read_file;

// Starts from the headphones player, so the row is bound to the one output that SetUp stores. The
// current file is filled in even for an inactive player, so a test can tell a cleared track from
// an untouched one. A region_id of nullopt stays absent, which is not the same stored value as 0.
PlayerOutput player(std::string id, std::string formules, uint8_t active, std::optional<int64_t> region_id) {
  PlayerOutput p = testing::headphones_player(std::move(id));
  p.player_mode = 0;
  p.player_formules = std::move(formules);
  p.is_played_active = active;
  p.is_playing = active;
  p.current_file = "/m/x.mp3";
  p.app_region_and_player_id = region_id;
  return p;
}

class SettingsCommandsTest : public ::testing::Test {
 protected:
  // The path comes from the same function whose error the commands pass on, so the tests and the
  // commands meet in one document. Only config_ is prepared here; the file does not exist through
  // this fixture until a test calls store().
  void SetUp() override {
    auto resolved = audio_outputs_path(app_);
    ASSERT_TRUE(resolved.ok()) << resolved.error();
    path_ = *resolved;
    config_.audio_outputs = {testing::headphones_output()};
  }
  void store() { ASSERT_TRUE(write_json(path_, config_).ok()); }
  AudioOutputsConfig load() const { return read_audio_outputs(path_); }
  // Returns a reference into the config passed in, so that config must be a named variable that
  // outlives the use, as `after` is in the callers. With duplicate ids the first row wins; a
  // missing id throws, which ends the test as a failure.
  const PlayerOutput& stored(const AudioOutputsConfig& config, const std::string& id) {
    for (const auto& p : config.players) {
      if (p.id == id) return p;
    }
    throw std::runtime_error("no player " + id);
  }

  testing::TempHome home_;
  testing::FakeAppHandle app_;
  testing::PlayerEngineScope engine_;
  std::filesystem::path path_;
  AudioOutputsConfig config_;
};

TEST_F(SettingsCommandsTest, RemovingALabelRewritesEveryPlayerAndHandsOverTheActiveOnes) {
  // The label C is stored with blanks around it and later sent without them, while B is sent with
  // a trailing blank. Labels are compared trimmed, so both count as kept and D is the only one
  // removed.
  config_.directories = {{"A", "/m/a"}, {"B", "/m/b"}, {" C ", "/m/c"}, {"D", "/m/d"}};
  config_.players = {player("running", "A, D ,B", 1, 1), player("idle", "C, A", 1, 2),
                     player("emptied", "D", 1, 3), player("inactive", "D,A", 0, 4),
                     player("stream", "", 1, 5)};
  // The follow counters are keyed by label, so D's entry has to go together with the label while
  // those of A and B keep their values.
  config_.players[0].player_formules_follow = {{"A", 1}, {"B", 2}, {"D", 5}};
  // An empty formula alone does not mean the player was emptied: this one never held D. It is
  // expected to skip like the others and not to be stopped.
  config_.players[4].player_mode = 1;
  store();
  // Only these two have a runtime, so their skip succeeds. "idle" is active without one, which
  // makes its skip fail and leads to the apply.
  engine_->set_running("running");
  engine_->set_running("stream");

  const std::vector<DirectoryItem> sent = {{"A", "/m/a"}, {"B ", "/m/b2"}, {"C", ""}};
  const auto saved = save_directories(app_, sent);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(*saved, sent);

  const auto after = load();
  EXPECT_EQ(after.directories, sent);  // as sent, blanks and empty paths included
  // "A, D ,B" is split at the commas, trimmed, stripped of D and joined again without blanks,
  // giving "A,B".
  EXPECT_EQ(stored(after, "running").player_formules, "A,B");
  EXPECT_EQ(stored(after, "running").player_formules_follow, (std::map<std::string, uint64_t>{{"A", 1}, {"B", 2}}));
  // This player never held D, yet "C, A" becomes "C,A": once a label is removed, formulas are
  // written back in their trimmed form.
  EXPECT_EQ(stored(after, "idle").player_formules, "C,A");
  EXPECT_EQ(stored(after, "emptied").player_formules, "");
  EXPECT_TRUE(stored(after, "emptied").player_formules_follow.empty());
  // Losing the last label clears what is playing but leaves is_played_active at 1, so the player
  // is still switched on, only with nothing to play.
  EXPECT_EQ(stored(after, "emptied").is_playing, 0);
  EXPECT_EQ(stored(after, "emptied").current_file, "");
  EXPECT_EQ(stored(after, "emptied").is_played_active, 1);
  // An inactive player has its formula rewritten too, but keeps its track because no engine call
  // is made for it.
  EXPECT_EQ(stored(after, "inactive").player_formules, "A");
  EXPECT_EQ(stored(after, "inactive").current_file, "/m/x.mp3");

  // The running one skips; the one without a runtime is applied once its skip fails; the
  // emptied one is stopped; the inactive one is passed over.
  EXPECT_EQ(engine_->call_names(), (std::vector<std::string>{"next:running", "next:idle", "apply:idle",
                                                              "stop:emptied", "next:stream"}));
  // The document must be written and its lock released before the engine is called.
  EXPECT_FALSE(engine_->any_under_config_lock());
  // Call 2 is "apply:idle". It carries the formula as rewritten, not the "C, A" that was stored
  // before the save.
  EXPECT_EQ(engine_->calls()[2].player.player_formules, "C,A");
  // Only the stopped player gets a runtime event, and it comes before the general one; players
  // that skip or are applied cause none.
  EXPECT_EQ(app_.event_names(), (std::vector<std::string>{"player-runtime-changed", "players-config-updated"}));
  EXPECT_EQ(app_.events()[0].payload, "emptied");
}

TEST_F(SettingsCommandsTest, OnlyARemovedLabelTouchesPlayersAndLabelsCompareWithTheirCase) {
  config_.directories = {{"A", "/m/a"}, {"B", "/m/b"}};
  config_.players = {player("p", "A,B", 1, 1)};
  store();

  // Adding labels and changing paths moves no player and rewrites none.
  ASSERT_TRUE(save_directories(app_, {{"A", "/m/a2"}, {"B", "/m/b"}, {"E", "/m/e"}}).ok());
  // Whole records are compared, so any change to a player would show, not just one to its formula.
  EXPECT_EQ(load().players, config_.players);
  EXPECT_TRUE(engine_->calls().empty());
  // The event goes out even when no player changed, since the directory list itself did.
  EXPECT_EQ(app_.event_names(), (std::vector<std::string>{"players-config-updated"}));

  // B written as b is another label: B goes.
  ASSERT_TRUE(save_directories(app_, {{"A", "/m/a"}, {"b", "/m/b"}}).ok());
  // The stored list is now A, B and E, so this save removes both B and E. The formula "A,B" holds
  // only B of the two and shrinks to "A".
  EXPECT_EQ(load().players[0].player_formules, "A");
  // No runtime was set running for p, so its skip fails and the apply follows.
  EXPECT_EQ(engine_->call_names(), (std::vector<std::string>{"next:p", "apply:p"}));
}

TEST_F(SettingsCommandsTest, SavingThePlayerListBindsRowsAndStopsPlayersItDrops) {
  // The second stored id is the one that the first sent row will be given. That row carries
  // another id and no player id, so it must not be taken for the stored player.
  config_.players = {player("old-1", "A", 1, 1), player("headphones__2ch__48000hz-1", "A", 1, 842111),
                     player("renamed", "A", 1, 3)};
  config_.directories = {{"A", "/m/a"}};
  store();

  // The row's id and output_channel_mode are replaced by what the output and channel give:
  // "whatever" becomes headphones__2ch__48000hz-1 and "x" becomes "L".
  PlayerOutput left = player("whatever", "A", 1, std::nullopt);
  left.output_channel_mode = "x";
  PlayerOutput both = player("", "A", 0, std::nullopt);
  both.channel_mode = "LR";
  // A device_key of blanks counts as no output. The row keeps its id, but the player id 77 it was
  // sent with is reset to 0.
  PlayerOutput unbound = player("renamed-now", "A", 0, 77);
  unbound.device_key = "  ";
  // This key is not among the stored outputs. The id is still built from the key and the channel,
  // ending in -2 for R, but without an output there is no player id to derive and 0 is stored.
  PlayerOutput gone_output = player("", "A", 0, std::nullopt);
  gone_output.device_key = "gone__2ch__48000hz";
  gone_output.channel_mode = "R";

  ::testing::internal::CaptureStderr();
  // The captured log is taken before the first assertion that can leave the test, so a failed save
  // does not leave stderr captured.
  const auto saved = save_player_list(app_, {left, both, unbound, gone_output});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(saved.ok()) << saved.error();

  const auto after = load();
  ASSERT_EQ(after.players.size(), 4u);
  EXPECT_EQ(after.players[0].id, "headphones__2ch__48000hz-1");
  EXPECT_EQ(after.players[0].output_channel_mode, "L");
  EXPECT_EQ(after.players[0].app_region_and_player_id, 842111);
  // The channel decides the ending of both ids: LR gives -0 and 842110, L gives -1 and 842111, R
  // gives -2 and 842112.
  EXPECT_EQ(after.players[1].id, "headphones__2ch__48000hz-0");
  EXPECT_EQ(after.players[1].output_channel_mode, "LR");
  EXPECT_EQ(after.players[1].app_region_and_player_id, 842110);
  EXPECT_EQ(after.players[2].id, "renamed-now");  // a blank device_key keeps the row's id
  EXPECT_EQ(after.players[2].app_region_and_player_id, 0);
  EXPECT_EQ(after.players[3].id, "gone__2ch__48000hz-2");
  EXPECT_EQ(after.players[3].app_region_and_player_id, 0);
  // The save replaces the players only; the other parts of the document stay as stored.
  EXPECT_EQ(after.directories, config_.directories);
  EXPECT_EQ(*saved, after);

  // No row names a stored player (by the id or the player id it carries): every row is a new
  // player, and the stored ones stop, also the one whose id a new player took.
  EXPECT_EQ(engine_->call_names(),
            (std::vector<std::string>{"stop:old-1", "stop:headphones__2ch__48000hz-1", "stop:renamed"}));
  EXPECT_FALSE(engine_->any_under_config_lock());
  // Players stopped because the list drops them cause no player-runtime-changed event, unlike a
  // player that is deleted.
  EXPECT_EQ(app_.event_names(), (std::vector<std::string>{"players-config-updated"}));

  // Without a device_uid and a connection neither report gets through, and the save stands.
  EXPECT_NE(log.find("[audio_device_pools_sync] gönderim başarısız ama kayıt yapıldı: {"), std::string::npos) << log;
  EXPECT_NE(log.find("[region_and_player_pools_sync] gönderim başarısız ama kayıt yapıldı: {"), std::string::npos)
      << log;
}

// The list screen sends every row with the whole player as it read it when its window opened.
// Meanwhile the player's settings window, the server, the engine and playback wrote the
// document; a save of the list changes only names, outputs, channel modes and which players
// exist.
TEST_F(SettingsCommandsTest, AListSavedFromAWindowLeftOpenKeepsWhatChangedBehindItsBack) {
  config_.directories = {{"A", "/m/a"}, {"B", "/m/b"}};
  config_.players = {player("headphones__2ch__48000hz-1", "A", 1, 842111),
                     player("headphones__2ch__48000hz-2", "A", 1, 842112),
                     player("headphones__2ch__48000hz-0", "B", 0, 842110)};
  // The channel modes have to agree with the id endings, R with -2 and LR with -0. Otherwise the
  // save would move these players to other ids by itself.
  config_.players[1].channel_mode = "R";
  config_.players[2].channel_mode = "LR";
  for (auto& stored : config_.players) stored.is_connected = true;
  store();
  // What the window read when it opened: the rows it will send.
  std::vector<PlayerOutput> rows = load().players;

  // Behind its back: the first player's settings window saved a schedule, a formula and rules,
  // the server set a volume and shut it down, and playback moved on in both folders; the
  // second player played a few tracks and had its volume set.
  AudioOutputsConfig now = load();
  // The changes are written straight to the file and not through commands, so they leave no engine
  // calls or events that the checks at the end would have to allow for.
  PlayerOutput& first = now.players[0];
  first.monday_open = "09:00";
  first.sunday_close = "23:30";
  first.player_formules = "A,B";
  first.player_formules_follow = {{"A", 4}, {"B", 2}};
  first.advertisiment_active = true;
  first.advertisiment = {AdvertisementArea{"adv-1", true, "09:00", "18:00", "/ads", 3, 1, 2, 7, 5}};
  first.announcement_active = true;
  AnnouncementArea announcement;
  announcement.id = "ann-1";
  announcement.fired_count = 6;
  first.announcements = {announcement};
  first.volume_level = 35;
  first.is_played_active = 0;
  first.is_playing = 0;
  first.current_file = "";
  first.shoutcast_name = "Radyo";
  PlayerOutput& second = now.players[1];
  second.player_formules_follow = {{"A", 9}};
  second.current_file = "/m/a/9.mp3";
  second.volume_level = 70;
  ASSERT_TRUE(write_json(path_, now).ok());

  // The operator renamed the first, moved the second to both channels, removed the third and
  // filled in a blank row on the channel that the second left.
  rows[0].player_name = "Kafe Üst Kat";
  // The row still carries the old id ending in -2. That is how the save finds the stored player
  // before it works out the new id from the changed channel.
  rows[1].channel_mode = "LR";
  rows[1].output_channel_mode = "LR";
  // Neither the id nor the player id 0 names a stored player, so this row has nothing to be merged
  // with and its own values count.
  PlayerOutput added = player("empty-0-1700000000000", "", 1, 0);
  added.channel_mode = "R";
  added.is_playing = 0;
  added.current_file = "";
  added.is_connected = true;
  // Leaving out the third row is what removes that player, and its id ending in -0 becomes free
  // for the moved one.
  rows = {rows[0], rows[1], added};

  ::testing::internal::CaptureStderr();
  const auto saved = save_player_list(app_, rows);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(saved.ok()) << saved.error();

  const auto after = load();
  ASSERT_EQ(after.players.size(), 3u);
  // Compared as JSON, so that a difference shows by its key.
  auto json_of = [](const PlayerOutput& p) { return write_compact(p); };
  // The expected record starts from what was on disk last, not from the row sent. The row still
  // has the old schedule, volume and active flag; only the new name is taken from it, and "L" is
  // filled in by the binding.
  PlayerOutput renamed = now.players[0];
  renamed.player_name = "Kafe Üst Kat";
  renamed.output_channel_mode = "L";
  EXPECT_EQ(json_of(after.players[0]), json_of(renamed));

  // The track 9.mp3, the volume 70 and the counter 9 belong to the player and move with it, while
  // the id goes from -2 to -0 and the player id from 842112 to 842110.
  PlayerOutput moved = now.players[1];
  moved.id = "headphones__2ch__48000hz-0";
  moved.channel_mode = "LR";
  moved.output_channel_mode = "LR";
  moved.app_region_and_player_id = 842110;
  EXPECT_EQ(json_of(after.players[1]), json_of(moved));

  // The new row is a new player, stored as sent, on the id that the moved one left.
  PlayerOutput stored_added = added;
  stored_added.id = "headphones__2ch__48000hz-2";
  stored_added.output_channel_mode = "R";
  stored_added.app_region_and_player_id = 842112;
  EXPECT_EQ(json_of(after.players[2]), json_of(stored_added));
  EXPECT_EQ(*saved, after);

  // The runtimes under the ids that no longer name their players stop (the one whose id a new
  // player took too); the moved player played and goes on under its new id.
  EXPECT_EQ(engine_->call_names(), (std::vector<std::string>{"stop:headphones__2ch__48000hz-2",
                                                              "stop:headphones__2ch__48000hz-0",
                                                              "apply:headphones__2ch__48000hz-0"}));
  // The engine gets the merged record, with the later track and volume, rather than the row from
  // the window.
  EXPECT_EQ(engine_->calls()[2].player, moved);
  EXPECT_FALSE(engine_->any_under_config_lock());
}

TEST_F(SettingsCommandsTest, DeletingAPlayerStopsItAndRemovesEveryRowWithItsId) {
  config_.players = {player("twin", "A", 1, 0), player("other", "A", 1, 9), player("twin", "B", 1, 8)};
  // A player without a player id is matched when 0 is asked for, and this is the first such row.
  config_.players[0].app_region_and_player_id.reset();
  store();
  const std::string before = read_file(path_);

  const auto unknown = delete_player_by_region_id(app_, 123);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Silinecek player bulunamadı. app_region_and_player_id=123");
  // A failed lookup leaves the file with the same bytes, and neither the engine nor the screens
  // hear of it.
  EXPECT_EQ(read_file(path_), before);
  EXPECT_TRUE(engine_->calls().empty());
  EXPECT_TRUE(app_.events().empty());

  ::testing::internal::CaptureStderr();
  const auto deleted = delete_player_by_region_id(app_, 0);  // the first player without one
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  // The second twin has player id 8 and was not asked for, but it goes as well because rows are
  // removed by the id of the player found.
  ASSERT_EQ(deleted->players.size(), 1u);
  EXPECT_EQ(deleted->players[0].id, "other");
  EXPECT_EQ(load(), *deleted);
  // Two rows were removed, but they share one id and so one runtime: a single stop is enough.
  EXPECT_EQ(engine_->call_names(), (std::vector<std::string>{"stop:twin"}));
  EXPECT_FALSE(engine_->any_under_config_lock());
  // The order is the reverse of save_directories: the general event first, then the one for the
  // stopped player.
  EXPECT_EQ(app_.event_names(), (std::vector<std::string>{"players-config-updated", "player-runtime-changed"}));
  EXPECT_EQ(app_.events()[1].payload, "twin");
  EXPECT_NE(log.find("[region_and_player_delete] "), std::string::npos) << log;
}

TEST_F(SettingsCommandsTest, GeneralSettingsAreStoredAndAFailedReportFailsTheAnswer) {
  store();
  AppSettings settings;
  // The blanks around the name and the impossible time 25:99 show that the values are neither
  // trimmed nor checked before they are stored.
  settings.branch_name = " Şube ";
  settings.restart_status = 1;
  settings.restart_time = "25:99";
  ::testing::internal::CaptureStderr();
  const auto saved = save_app_settings(app_, settings);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(saved.ok());
  // Saving the player list answers ok when its reports fail. Here the failed report becomes the
  // answer, although the settings are already written.
  EXPECT_EQ(saved.error(), kBlankDeviceUidError);
  EXPECT_EQ(log, fmt::format("[app_device_save_or_update] sync hatası: {}\n", kBlankDeviceUidError));
  EXPECT_EQ(load().settings, settings);  // stored as sent all the same
  EXPECT_EQ(app_.event_names(), (std::vector<std::string>{"restart-settings-updated"}));
}

TEST_F(SettingsCommandsTest, ReadersAnswerTheirPartsAndChangeNothing) {
  config_.directories = {{"A", "/m/a"}};
  config_.black_lists = {{"a.mp3", "/m/a/a.mp3"}};
  config_.settings.branch_name = "Şube";
  config_.players = {player("p", "A", 1, 1)};
  store();
  const std::string before = read_file(path_);
  EXPECT_EQ(*get_black_lists(app_), config_.black_lists);
  EXPECT_EQ(*get_app_settings(app_), config_.settings);
  EXPECT_EQ(*get_directories_config(app_), config_.directories);
  // The player list answer is the whole document with the directories emptied and the settings at
  // their defaults; black lists and outputs stay in it.
  AudioOutputsConfig expected = config_;
  expected.directories.clear();
  expected.settings = AppSettings{};
  EXPECT_EQ(*get_player_list_config(app_), expected);
  EXPECT_EQ(read_file(path_), before);

  app_.fail_data_dir("yok");
  // The expected text is taken from the path lookup itself, because each command called below must
  // pass that error on unchanged.
  const std::string error = audio_outputs_path(app_).error();
  EXPECT_EQ(get_black_lists(app_).error(), error);
  EXPECT_EQ(get_player_list_config(app_).error(), error);
  EXPECT_EQ(save_directories(app_, {}).error(), error);
  EXPECT_EQ(save_player_list(app_, {}).error(), error);
  EXPECT_EQ(delete_player_by_region_id(app_, 1).error(), error);
  EXPECT_EQ(save_app_settings(app_, {}).error(), error);
}

// A save whose event cannot be sent answers the event's error, after its change is written, and
// sends no report.
TEST_F(SettingsCommandsTest, AnEventThatCannotBeSentFailsTheSaveAfterItsWrite) {
  // Names the event that is made to fail, the command to run, and a check on the reloaded document
  // that its change was written.
  struct Case {
    const char* event;
    std::function<CommandResult(AppHandle&)> run;
    std::function<bool(const AudioOutputsConfig&)> written;
  };
  // The commands answer with different types. Reducing each to a CommandResult lets one table hold
  // them all; the text "ok" is never compared, since every case must fail.
  auto answer = [](auto result) -> CommandResult {
    if (!result) return fail(result.error());
    return std::string("ok");
  };
  // Deleting a player appears twice because it sends two events. Whichever of them fails, the row
  // is already gone from the document and the error names that event.
  const Case cases[] = {
      {"players-config-updated", [&](AppHandle& app) { return answer(save_directories(app, {{"Z", "/m/z"}})); },
       [](const auto& c) { return c.directories.size() == 1 && c.directories[0].formula == "Z"; }},
      {"players-config-updated", [&](AppHandle& app) { return answer(save_player_list(app, {})); },
       [](const auto& c) { return c.players.empty(); }},
      {"players-config-updated", [&](AppHandle& app) { return answer(delete_player_by_region_id(app, 1)); },
       [](const auto& c) { return c.players.empty(); }},
      {"player-runtime-changed", [&](AppHandle& app) { return answer(delete_player_by_region_id(app, 1)); },
       [](const auto& c) { return c.players.empty(); }},
      {"restart-settings-updated",
       [&](AppHandle& app) {
         AppSettings settings;
         settings.app_name = "yeni";
         return answer(save_app_settings(app, settings));
       },
       [](const auto& c) { return c.settings.app_name == "yeni"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    // The document is written anew for each case, since the case before it changed it. Player id 1
    // is the one that the delete cases ask for.
    config_.players = {player("p", "A", 0, 1)};
    config_.directories = {{"A", "/m/a"}};
    store();
    // A new handle for each case keeps one case's failing event out of the next. It has to lead to
    // the same document as app_, because load() reads the path found through that one.
    testing::FakeAppHandle app;
    app.fail_emit(c.event, "pencere yok");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const auto result = c.run(app);
    const std::string printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), fmt::format("{} emit hatası: pencere yok", c.event));
    EXPECT_TRUE(c.written(load()));
    // A report that succeeds is logged to stdout and one that fails to stderr, so both must be
    // empty to show that none was tried.
    EXPECT_EQ(printed, "");  // no report was made
  }
}

// Through the dispatcher, as the screens call them: the three commands run on the task pool
// and answer once the server has had their reports.
class AsyncCommandsTest : public SettingsCommandsTest {
 protected:
  // The base fixture goes first, as it sets the path and the output that store() needs. The
  // identity is part of the stored settings because a report is refused while the device uid is
  // blank.
  void SetUp() override {
    SettingsCommandsTest::SetUp();
    register_all_commands(registry_);
    config_.settings = testing::test_identity();
    config_.players = {player("headphones__2ch__48000hz-1", "A", 0, 842111)};
    store();
  }

  // The answer can come from a pool thread after this function has returned, so the callback
  // shares ownership of the promise to keep it alive. A command must answer exactly once: a second
  // set_value would throw.
  std::future<CommandResult> dispatch(std::string_view name, json args) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto answer = promise->get_future();
    EXPECT_TRUE(dispatch_command(registry_, app_, tasks_, name, std::move(args),
                                 [promise](CommandResult result) { promise->set_value(std::move(result)); }));
    return answer;
  }

  // A missing request turns into "(none)", so a comparison fails with readable text instead of
  // reading an empty optional.
  static std::string url_of(const std::optional<json>& request) {
    return request ? (*request)["url"].get<std::string>() : "(none)";
  }

  CommandRegistry registry_;
  // Members are destroyed in reverse order, so the pool goes first, while the registry and the
  // base fixture's app_ still exist.
  TaskPool tasks_{2};
};

TEST_F(AsyncCommandsTest, TheScreensReachEachCommandByItsNameAndKeys) {
  struct Case {
    const char* name;
    json args;
    std::string answer;  // the JSON answer, or the error text when `fails`
    bool fails;
  };
  // The cases run in order on one document, so get_directories_config has to precede
  // save_directories to answer "[]". The only stored player has the id 842111, which makes 5
  // unknown. With both keys missing, save_player_setting names appRegionAndPlayerId, so that key
  // is checked before form.
  const Case cases[] = {
      {"get_black_lists", json::object(), "[]", false},
      {"get_directories_config", json::object(), "[]", false},
      {"get_app_settings", json::object(), write_compact(config_.settings), false},
      {"save_directories", {{"directories", json::array({{{"formula", "A"}, {"path", "/m/a"}}})}},
       R"([{"formula":"A","path":"/m/a"}])", false},
      {"get_player_setting_config", {{"appRegionAndPlayerId", 5}}, "Player bulunamadı. app_region_and_player_id=5", true},
      {"save_player_setting", json::object(), missing_key_text("save_player_setting", "appRegionAndPlayerId"), true},
      {"save_player_setting", {{"appRegionAndPlayerId", 842111}}, missing_key_text("save_player_setting", "form"), true},
      {"black_list_current_track", {{"appRegionAndPlayerId", 5}}, "Player bulunamadı. app_region_and_player_id=5", true},
      {"remove_black_list_item", {{"fileName", "x.mp3"}}, "[]", false},
      {"delete_black_list_item", {{"fileName", "x.mp3"}}, "[]", false},
      {"delete_black_list_item", json::object(), missing_key_text("delete_black_list_item", "fileName"), true},
      {"delete_player_by_region_id", {{"appRegionAndPlayerId", 5}},
       "Silinecek player bulunamadı. app_region_and_player_id=5", true},
      {"save_player_list", json::object(), missing_key_text("save_player_list", "players"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.name, c.args.dump()));
    auto answer = dispatch(c.name, c.args);
    // The limit turns a command that never answers into a failure instead of a test run that
    // hangs.
    ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
    const auto result = answer.get();
    ASSERT_EQ(result.ok(), !c.fails) << (result.ok() ? result.value() : result.error());
    EXPECT_EQ(c.fails ? result.error() : result.value(), c.answer);
  }
  // A key that is present with the wrong type is refused with another text than a missing key;
  // only its beginning is compared.
  const auto refused = dispatch("save_app_settings", {{"settings", 1}}).get();
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("invalid arguments for key settings of command save_app_settings"))
      << refused.error();
}

TEST_F(AsyncCommandsTest, EachAnswersAfterTheServerHasItsReports) {
  VELMAR_ORIGIN_PEER(lock, peer);
  ::testing::internal::CaptureStdout();
  const json row = json::parse(write_compact(config_.players[0]));

  auto list = dispatch("save_player_list", {{"players", json::array({row})}});
  ASSERT_EQ(list.wait_for(60s), std::future_status::ready);
  const auto listed = list.get();
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(json::parse(listed.value())["players"][0]["id"], "headphones__2ch__48000hz-1");
  // The outputs are reported before the players, and next_request() hands the requests out in the
  // order they arrived.
  EXPECT_EQ(url_of(peer.next_request()), "/audio-devices/audio-device-create-or-update");
  EXPECT_EQ(url_of(peer.next_request()), "/regions-and-players/region-player-create-or-update");

  AppSettings settings = testing::test_identity();
  settings.branch_name = "Yeni";
  auto saved = dispatch("save_app_settings", {{"settings", json::parse(write_compact(settings))}});
  ASSERT_EQ(saved.wait_for(60s), std::future_status::ready);
  const auto answered = saved.get();
  ASSERT_TRUE(answered.ok()) << answered.error();
  // Both sides are parsed first, so key order and spacing do not matter.
  EXPECT_EQ(json::parse(answered.value()), json::parse(write_compact(settings)));
  EXPECT_EQ(url_of(peer.next_request()), "/app-devices/syncAppDeviceSaveOrUpdate");

  auto deleted = dispatch("delete_player_by_region_id", {{"appRegionAndPlayerId", 842111}});
  ASSERT_EQ(deleted.wait_for(60s), std::future_status::ready);
  const auto removed = deleted.get();
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_EQ(json::parse(removed.value())["players"], json::array());
  const auto request = peer.next_request();
  // A missing request would stop the test here, before the next line reads its body.
  ASSERT_EQ(url_of(request), "/regions-and-players/remove-many-by-device");
  // The body is JSON text inside the JSON request and needs a second parse. The payload lists the
  // player id of the row just deleted.
  EXPECT_EQ(json::parse((*request)["body"].get<std::string>())["payload"].dump(), R"({"rawIds":[842111]})");

  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[audio_device_pools_sync] başarılı: "), std::string::npos) << out;
  EXPECT_NE(out.find("[region_and_player_pools_sync] başarılı: "), std::string::npos) << out;
  EXPECT_NE(out.find("[app_device_save_or_update] sync başarılı: "), std::string::npos) << out;
  EXPECT_NE(out.find("[region_and_player_delete] başarılı: "), std::string::npos) << out;
}

TEST_F(AsyncCommandsTest, AHungServerHoldsTheAnswerButNotTheMainThread) {
  // The lock is declared before the peer and so outlives it; without a port the test is skipped,
  // not failed.
  testing::OriginPeerLock lock;
  if (!lock.port()) GTEST_SKIP() << lock.reason();
  // Held in an optional so that the test can take the server away halfway through with reset().
  std::optional<testing::TestPeer> hung(std::in_place, "server", *lock.port(), /*hang_all=*/true);
  ::testing::internal::CaptureStderr();
  auto answer = dispatch("save_app_settings", {{"settings", json::parse(write_compact(testing::test_identity()))}});

  // The report is with the server, which does not answer: the command has not answered either,
  // while a main-thread command still answers at once.
  ASSERT_TRUE(hung->next_request(20s));
  EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout);
  auto read = dispatch("get_app_settings", json::object());
  // A wait of zero is enough because this command runs inside the dispatch call, so its answer is
  // there when dispatch returns.
  ASSERT_EQ(read.wait_for(0s), std::future_status::ready);
  EXPECT_TRUE(read.get().ok());
  EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout);

  // Once the server goes away the report fails and the command answers with its error.
  hung.reset();
  ASSERT_EQ(answer.wait_for(60s), std::future_status::ready);
  const auto result = answer.get();
  ASSERT_FALSE(result.ok());
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace velmar
