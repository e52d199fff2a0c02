/*
 * Tests saving and reading one player's settings: the form's rules are repaired, the player is
 * written to the document, the engine applies or stops it, and two events tell the screens. The
 * fixture stores an active left and an inactive right player on one output, and a fake engine
 * records its calls and whether the config lock was held. Tests change the document through
 * config_ and store(), run a command, then read the file again with load(). A save also starts a
 * background report, which has to finish before the fixture's handle and home go away.
 */
#include "commands/player_setting_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include <fmt/format.h>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "commands/headphones_output.h"
#include "common/task_pool.h"
#include "socket/report_task.h"
#include "store/document_store.h"
#include "store/json_codec.h"
#include "support/fake_app_handle.h"
#include "support/fake_player_engine.h"
#include "support/record_printers.h"
#include "support/temp_home.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::read_file;

// Accepts the prefix, a dash and at least 13 digits, and nothing before or after:
// "adv-1700000000000" matches, "adv-1" does not. The prefix goes into the pattern as it is, so it
// must not contain regex characters.
bool is_stamped(const std::string& id, const char* prefix) {
  return std::regex_match(id, std::regex(std::string(prefix) + "-[0-9]{13,}"));
}

// Runs the whole table through one call, which also checks that the rules keep their number and
// order.
TEST(NormalizeAdvertisementAreas, FillsIdsAndRepairsTimesAndCounts) {
  struct Case {
    AdvertisementArea in;
    bool stamped;  // the id is made anew
    AdvertisementArea out;
  };
  // The folder path, the two counters and the active flag have the same values in input and
  // expectation, so a normalizer that trimmed or reset any of them would fail the comparison of
  // whole records.
  auto rule = [](std::string id, std::string start, std::string end, uint32_t every, uint32_t count) {
    AdvertisementArea area;
    area.id = std::move(id);
    area.start_time = std::move(start);
    area.end_time = std::move(end);
    area.every_song_count = every;
    area.play_ad_count = count;
    area.folder_path = " /ads ";
    area.song_counter = 4;
    area.follow_index = 9;
    area.active = true;
    return area;
  };
  // Times are judged by hour and minute: "25:00" and "12:60" become "00:00", while " 9:5 " and
  // "10:00:99" pass and stay as typed. Counts of 0 become 1, and larger ones stay. A blank id is
  // made anew, but " x " keeps its spaces.
  const Case cases[] = {
      {rule("", "25:00", " 9:5 ", 0, 0), true, rule("", "00:00", " 9:5 ", 1, 1)},
      {rule("  ", "12:60", "23:59", 5, 3), true, rule("", "00:00", "23:59", 5, 3)},
      {rule(" x ", "10:00:99", "", 0, 2), false, rule(" x ", "10:00:99", "00:00", 1, 2)},
      {rule("a", "ab:cd", "-1:00", 1, 0), false, rule("a", "00:00", "00:00", 1, 1)},
  };
  std::vector<AdvertisementArea> input;
  for (const auto& c : cases) input.push_back(c.in);
  const auto output = normalize_advertisement_areas(input);
  ASSERT_EQ(output.size(), std::size(cases));
  for (size_t i = 0; i < output.size(); ++i) {
    SCOPED_TRACE(i);
    AdvertisementArea expected = cases[i].out;
    if (cases[i].stamped) {
      EXPECT_TRUE(is_stamped(output[i].id, "adv")) << output[i].id;
      // A new id cannot be known in advance, so once its form is checked it is copied into the
      // expectation. The remaining fields can then be compared as one record.
      expected.id = output[i].id;
    }
    EXPECT_EQ(output[i], expected);
  }
}

// Announcements follow stricter rules than advertisement areas: type and mode must match a known
// word exactly, and times need three parts.
TEST(NormalizeAnnouncements, KnownTypesAndModesStayAndTheRestGetsDefaults) {
  struct Case {
    AnnouncementArea in;
    bool stamped;
    AnnouncementArea out;
  };
  // The file path, fired count and active flag are fixed here and must come through the normalizer
  // untouched.
  auto rule = [](std::string id, std::string type, std::string mode, std::string exact, std::string end,
                 uint32_t hour) {
    AnnouncementArea area;
    area.id = std::move(id);
    area.announcement_type = std::move(type);
    area.play_mode = std::move(mode);
    area.exact_time = std::move(exact);
    area.repeat_end_time = std::move(end);
    area.repeat_start_hour = hour;
    area.file_path = "/ann/a.mp3";
    area.fired_count = 2;
    area.active = true;
    return area;
  };
  // "Repeat" and " repeat" both fall back to "single", since case and blanks count. "12:00" lacks
  // seconds and "24:00:00" has no such hour, so both become "00:00:00", while " 08:30:00 " stays
  // as typed. Start hours are capped at 23: 30 and 24 become 23, and 0 stays.
  const Case cases[] = {
      {rule("", "Repeat", "Immediate", "12:00", "24:00:00", 30), true,
       rule("", "single", "after_track", "00:00:00", "00:00:00", 23)},
      {rule("k", "repeat", "immediate", "12:00:05", "23:59:59", 23), false,
       rule("k", "repeat", "immediate", "12:00:05", "23:59:59", 23)},
      {rule("k2", " repeat", "immediate ", " 08:30:00 ", "1:2:3:4", 24), false,
       rule("k2", "single", "after_track", " 08:30:00 ", "00:00:00", 23)},
      {rule(" ", "", "", "", "", 0), true, rule("", "single", "after_track", "00:00:00", "00:00:00", 0)},
  };
  std::vector<AnnouncementArea> input;
  for (const auto& c : cases) input.push_back(c.in);
  const auto output = normalize_announcements(input);
  ASSERT_EQ(output.size(), std::size(cases));
  for (size_t i = 0; i < output.size(); ++i) {
    SCOPED_TRACE(i);
    AnnouncementArea expected = cases[i].out;
    if (cases[i].stamped) {
      EXPECT_TRUE(is_stamped(output[i].id, "ann")) << output[i].id;
      expected.id = output[i].id;
    }
    EXPECT_EQ(output[i], expected);
  }
}

// Gives each test a fresh home with the same two-player document and a recording engine. Tests
// that need another starting point edit config_ and call store() again.
class PlayerSettingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path comes from the same function the commands use, so the tests and the commands work
    // on one file.
    auto resolved = audio_outputs_path(app_);
    ASSERT_TRUE(resolved.ok()) << resolved.error();
    path_ = *resolved;

    config_.audio_outputs = {testing::headphones_output()};
    // The player ids are the output's id 84211 followed by 1 for the left and 2 for the right
    // channel. They agree with what binding gives, so a save leaves the other player's record as
    // it was.
    config_.players = {player("headphones__2ch__48000hz-1", "L", 842111, 1),
                       player("headphones__2ch__48000hz-2", "R", 842112, 0)};
    config_.directories = {{"A", "/m/a"}, {"B", "/m/b"}};
    store();
  }
  void TearDown() override {
    // The background report uses this test's handle and home.
    EXPECT_TRUE(wait_for_report_tasks(60s));
  }

  // Builds a player in the middle of playback. Its current file and folder positions are not part
  // of the form, which makes them useful for checking what a save preserves.
  static PlayerOutput player(std::string id, std::string channel_mode, int64_t region_id, uint8_t active) {
    PlayerOutput p = testing::headphones_player(std::move(id));
    p.player_name = "Zone " + channel_mode;
    p.channel_mode = std::move(channel_mode);
    p.is_connected = true;  // as the binding sets it
    p.player_mode = 0;
    p.player_formules = "A,B";
    // Folder A is at position 3 and B at 1. A form that lists A and C should keep the 3, drop B
    // and start C at 0.
    p.player_formules_follow = {{"A", 3}, {"B", 1}};
    p.is_played_active = active;
    p.is_playing = active;
    p.current_file = "/m/a/1.mp3";
    p.app_region_and_player_id = region_id;
    return p;
  }

  // Mixes values that a save has to repair with some it has to leave alone: outer blanks, an hour
  // of 25, a count of 0 and a start hour of 30 get changed, while the day times do not.
  static PlayerSettingUpdate form() {
    PlayerSettingUpdate f;
    f.player_mode = 0;
    f.player_formules = " A, C ";
    f.shoutcast_name = " Radyo ";
    f.shoutcast_link = " http://radio/x ";
    f.advertisiment_active = true;
    AdvertisementArea ad;
    ad.id = "ad1";
    ad.start_time = "25:00";
    ad.every_song_count = 0;
    f.advertisiment = {ad};
    f.announcement_active = true;
    AnnouncementArea ann;
    ann.id = "an1";
    ann.repeat_start_hour = 30;
    f.announcements = {ann};
    f.monday_open = "9:00";
    // Not a time at all, to show that opening hours are stored without any check.
    f.monday_close = "x";
    f.tuesday_open = f.tuesday_close = f.wednesday_open = f.wednesday_close = "10:00";
    f.thursday_open = f.thursday_close = f.friday_open = f.friday_close = "11:00";
    f.saturday_open = f.saturday_close = f.sunday_open = f.sunday_close = "12:00";
    return f;
  }

  // The assertion only leaves this helper when the write fails; the calling test is marked as
  // failed but carries on.
  void store() { ASSERT_TRUE(write_json(path_, config_).ok()); }
  // Reads the file anew on every call, so the tests see what was really written and not config_,
  // which a save does not update.
  AudioOutputsConfig load() const { return read_audio_outputs(path_); }

  // Members are destroyed in reverse order, so the home, declared first, outlives the app handle
  // and the engine scope.
  testing::TempHome home_;
  testing::FakeAppHandle app_;
  testing::PlayerEngineScope engine_;
  std::filesystem::path path_;
  AudioOutputsConfig config_;
};

// Follows one save from start to end: the stored record, the answer, the single engine call and
// the two events.
TEST_F(PlayerSettingTest, AnActivePlayerIsStoredThenAppliedOnceAndTheScreensAreTold) {
  ::testing::internal::CaptureStderr();
  const auto saved = save_player_setting(app_, 842111, form());
  // The wait comes before the capture ends so that what the background report prints is caught as
  // well.
  EXPECT_TRUE(wait_for_report_tasks(60s));
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(saved.ok()) << saved.error();

  const PlayerOutput stored = load().players[0];
  EXPECT_EQ(stored.player_formules, "A, C");  // only the outer blanks go
  // Positions follow the new folder list: A was at 3 and stays there, B is gone with its position,
  // and C is new and starts at 0.
  EXPECT_EQ(stored.player_formules_follow, (std::map<std::string, uint64_t>{{"A", 3}, {"C", 0}}));
  EXPECT_EQ(stored.shoutcast_name, "Radyo");
  EXPECT_EQ(stored.shoutcast_link, "http://radio/x");
  ASSERT_EQ(stored.advertisiment.size(), 1u);
  EXPECT_EQ(stored.advertisiment[0].start_time, "00:00");
  EXPECT_EQ(stored.advertisiment[0].every_song_count, 1u);
  EXPECT_EQ(stored.announcements[0].repeat_start_hour, 23u);
  EXPECT_EQ(stored.monday_open, "9:00");
  EXPECT_EQ(stored.monday_close, "x");  // day times are stored as sent
  EXPECT_EQ(stored.current_file, "/m/a/1.mp3");  // fields outside the form keep their values
  EXPECT_EQ(load().players[1], config_.players[1]);

  // The answer must equal the record read back from disk, including the repaired rules and the ids
  // set by binding.
  EXPECT_EQ(saved->player, stored);
  EXPECT_EQ(saved->directories, config_.directories);

  const auto calls = engine_->calls();
  ASSERT_EQ(engine_->call_names(), (std::vector<std::string>{"apply:headphones__2ch__48000hz-1"}));
  // The engine must be called after the config lock was released, and with the record as stored,
  // not with the form's raw values.
  EXPECT_FALSE(calls[0].under_config_lock);
  EXPECT_EQ(calls[0].player, stored);

  const auto events = app_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "players-config-updated");
  EXPECT_EQ(events[0].payload, nullptr);
  EXPECT_EQ(events[1].name, "player-runtime-changed");
  // The payload is the player's own id, not its numeric player id.
  EXPECT_EQ(events[1].payload, "headphones__2ch__48000hz-1");
}

// The same form for the player that is not active: the engine gets a stop instead of an apply,
// while the document and the events are handled alike.
TEST_F(PlayerSettingTest, AnInactivePlayerIsStoppedAndNotApplied) {
  ::testing::internal::CaptureStderr();
  const auto saved = save_player_setting(app_, 842112, form());
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(engine_->call_names(), (std::vector<std::string>{"stop:headphones__2ch__48000hz-2"}));
  EXPECT_FALSE(engine_->any_under_config_lock());
  EXPECT_EQ(app_.event_names(), (std::vector<std::string>{"players-config-updated", "player-runtime-changed"}));
  EXPECT_TRUE(wait_for_report_tasks(60s));
  ::testing::internal::GetCapturedStderr();
}

// The binding gives a player whose output is gone the player id 0; the save is still found by
// the player's id, applied and answered.
TEST_F(PlayerSettingTest, APlayerWhoseOutputIsGoneIsSavedAppliedAndAnswered) {
  config_.players[0].device_key = "gone__2ch__48000hz";
  store();
  ::testing::internal::CaptureStderr();
  // The lookup sees the player id as it is in the file, 842111. Binding turns it into 0 during the
  // save, so looking the player up again by 842111 afterwards would find no one.
  const auto saved = save_player_setting(app_, 842111, form());
  ASSERT_TRUE(saved.ok()) << saved.error();
  const PlayerOutput stored = load().players[0];
  EXPECT_EQ(stored.player_formules, "A, C");
  EXPECT_EQ(stored.app_region_and_player_id, 0);
  // The fixture stored true here. Binding clears it because the output is not in the document.
  EXPECT_FALSE(stored.is_connected);
  EXPECT_EQ(saved->player, stored);
  EXPECT_EQ(engine_->call_names(), (std::vector<std::string>{"apply:headphones__2ch__48000hz-1"}));
  EXPECT_EQ(app_.count("players-config-updated"), 1u);
  EXPECT_TRUE(wait_for_report_tasks(60s));
  ::testing::internal::GetCapturedStderr();
}

// The form carries its rules' counters as the window read them when it opened; playback and
// the announcement watcher counted on since.
TEST_F(PlayerSettingTest, RulesThatStillExistKeepTheirStoredCountersAndNewOnesStartAtZero) {
  auto advert = [](std::string id, uint32_t songs, uint32_t ads, uint64_t follow) {
    AdvertisementArea rule;
    rule.id = std::move(id);
    rule.folder_path = "/ads";
    rule.song_counter = songs;
    rule.ad_counter = ads;
    rule.follow_index = follow;
    return rule;
  };
  auto announcement = [](std::string id, uint32_t fired) {
    AnnouncementArea rule;
    rule.id = std::move(id);
    rule.fired_count = fired;
    return rule;
  };
  // As stored now: two rules of one id (made within one millisecond), in order.
  config_.players[0].advertisiment = {advert("adv-1", 2, 7, 5), advert("adv-gone", 1, 1, 1), advert("adv-2", 3, 0, 4),
                                      advert("adv-2", 1, 9, 8)};
  config_.players[0].announcements = {announcement("ann-1", 6), announcement("ann-2", 2)};
  store();

  // As the window read them, edited: the first rule's count changed; one rule removed; a rule
  // added by the screen and one without an id; the announcements reordered and one added.
  PlayerSettingUpdate f = form();
  // The counters 0, 3 and 1 stand for the window's old view and must lose against the stored 2, 7
  // and 5. The changed song count below is a setting and must win.
  AdvertisementArea edited = advert("adv-1", 0, 3, 1);
  edited.every_song_count = 4;
  f.advertisiment = {edited, advert("adv-2", 0, 0, 0), advert("adv-2", 0, 0, 0), advert("adv-new", 5, 5, 5),
                     advert(" ", 6, 6, 6)};
  // The order differs from the stored one, so counters have to be matched by id and not by
  // position.
  f.announcements = {announcement("ann-2", 0), announcement("ann-new", 4), announcement("ann-1", 1)};

  ::testing::internal::CaptureStderr();
  const auto saved = save_player_setting(app_, 842111, f);
  EXPECT_TRUE(wait_for_report_tasks(60s));
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(saved.ok()) << saved.error();

  const PlayerOutput stored = load().players[0];
  struct Counters {
    uint32_t songs, ads;
    uint64_t follow;
    bool operator==(const Counters&) const = default;
  };
  std::vector<Counters> counters;
  for (const auto& rule : stored.advertisiment) counters.push_back({rule.song_counter, rule.ad_counter, rule.follow_index});
  // "adv-1" keeps 2, 7, 5. The two rules named "adv-2" take the two stored sets in order.
  // "adv-new" and the rule with the blank id match nothing stored, so the 5s and 6s they were sent
  // with become 0. The removed rule's counters appear nowhere.
  EXPECT_EQ(counters, (std::vector<Counters>{{2, 7, 5}, {3, 0, 4}, {1, 9, 8}, {0, 0, 0}, {0, 0, 0}}));
  EXPECT_EQ(stored.advertisiment[0].every_song_count, 4u);  // the rule's settings are the form's
  EXPECT_EQ(stored.advertisiment[3].id, "adv-new");
  // A blank id cannot identify a stored rule. It is replaced by a new one, and the rule counts as
  // new.
  EXPECT_TRUE(is_stamped(stored.advertisiment[4].id, "adv")) << stored.advertisiment[4].id;
  std::vector<uint32_t> fired;
  for (const auto& rule : stored.announcements) fired.push_back(rule.fired_count);
  // In the form's order: "ann-2" keeps its 2, "ann-new" starts at 0 despite the 4 it was sent
  // with, and "ann-1" keeps 6 rather than the window's 1.
  EXPECT_EQ(fired, (std::vector<uint32_t>{2, 0, 6}));
  EXPECT_EQ(saved->player, stored);
}

// A save can give its player another player id: here its output is gone, and the player id 0
// that the answer carries is the first player's as well. The window sends the player's id with
// the player id, and its next save reaches the same player.
TEST_F(PlayerSettingTest, ASecondSaveReachesThePlayerTheFirstSavedAfterItsPlayerIdChanged) {
  // Both players sit on a missing output. The first already has player id 0 and the second gets it
  // with its first save, after which the number alone no longer tells them apart.
  config_.players[0].device_key = "gone__2ch__48000hz";
  config_.players[0].id = "gone__2ch__48000hz-1";
  config_.players[0].app_region_and_player_id = 0;
  config_.players[0].is_connected = false;  // as the binding left it
  config_.players[1].device_key = "gone__2ch__48000hz";
  config_.players[1].id = "gone__2ch__48000hz-2";  // still carries the player id of its old output
  store();
  // Kept to show at the end that the saves meant for the second player did not reach this one.
  const PlayerOutput first = load().players[0];

  CommandRegistry registry;
  register_all_commands(registry);
  TaskPool tasks{1};
  // Goes through the dispatcher because the key is read from the command's arguments. The answer
  // is taken right after dispatch returns, so a command that has not answered by then gives "no
  // answer".
  auto call = [&](nlohmann::json args) {
    std::optional<CommandResult> answer;
    EXPECT_TRUE(dispatch_command(registry, app_, tasks, "save_player_setting", std::move(args),
                                 [&](CommandResult result) { answer = std::move(result); }));
    return answer.value_or(fail("no answer"));
  };
  // The form as the screen sends it: the keys of the form, which a player record has too.
  auto form_as_json = [&](std::string formules) {
    PlayerOutput as_form = config_.players[1];
    as_form.player_formules = std::move(formules);
    return nlohmann::json::parse(write_compact(as_form));
  };
  ::testing::internal::CaptureStderr();

  // The window opened for the second player, by its old player id, and learned its id.
  const auto loaded = get_player_setting_config(app_, 842112);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  const std::string key = loaded->player.id;

  // The key stays the same for both saves, while the player id is the one the window knows at that
  // moment: first 842112, then the 0 from the answer.
  auto save = [&](int64_t player_id, std::string formules) {
    return call({{"appRegionAndPlayerId", player_id}, {"playerKey", key}, {"form", form_as_json(std::move(formules))}});
  };
  const auto once = save(842112, "A");
  ASSERT_TRUE(once.ok()) << once.error();
  const int64_t answered = nlohmann::json::parse(once.value())["player"]["app_region_and_player_id"];
  EXPECT_EQ(answered, 0);

  // Player id 0 now fits both players. The save must follow the key, or folder B would end up with
  // the first player.
  const auto twice = save(answered, "B");
  ASSERT_TRUE(twice.ok()) << twice.error();
  EXPECT_EQ(nlohmann::json::parse(twice.value())["player"]["id"], key);
  const auto after = load();
  EXPECT_EQ(after.players[1].player_formules, "B");
  EXPECT_EQ(after.players[0], first);  // the other player with the player id 0 is untouched

  // A key that no player has reaches no one, whatever the player id; one of another type is
  // refused by the reader.
  const std::string before = read_file(path_);
  const auto nobody = call({{"appRegionAndPlayerId", 842111}, {"playerKey", "yok"}, {"form", form_as_json("A")}});
  ASSERT_FALSE(nobody.ok());
  // The error names the player id even though it was the key that matched no one.
  EXPECT_EQ(nobody.error(), "Player bulunamadı. app_region_and_player_id=842111");
  // Here the player id alone would find a player, but a number as key fails while the arguments
  // are read, so the command does not fall back to the id.
  const auto refused = call({{"appRegionAndPlayerId", 0}, {"playerKey", 5}, {"form", form_as_json("A")}});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("invalid arguments for key playerKey of command save_player_setting"))
      << refused.error();
  // One comparison covers both refused calls: neither may have written to the file.
  EXPECT_EQ(read_file(path_), before);

  EXPECT_TRUE(wait_for_report_tasks(60s));
  ::testing::internal::GetCapturedStderr();
}

TEST_F(PlayerSettingTest, AnEventThatCannotBeSentFailsTheSaveAfterTheEngineHasIt) {
  for (const char* event : {"players-config-updated", "player-runtime-changed"}) {
    SCOPED_TRACE(event);
    // A new handle for each round, so that only the event of that round is refused. Both rounds
    // work on the fixture's document.
    testing::FakeAppHandle app;
    app.fail_emit(event, "pencere yok");
    const auto saved = save_player_setting(app, 842111, form());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), fmt::format("{} emit hatası: pencere yok", event));
    // The write came before the event, so the new settings are on disk although the save answered
    // with an error.
    EXPECT_EQ(load().players[0].player_formules, "A, C");
  }
  // One apply for each round. The engine call therefore comes before both events, and a refused
  // event does not undo it.
  EXPECT_EQ(engine_->call_names(),
            (std::vector<std::string>{"apply:headphones__2ch__48000hz-1", "apply:headphones__2ch__48000hz-1"}));
}

// A failed lookup must end the save before the write, the engine call and the events. Comparing
// the raw text would also catch a rewrite with equal content but different formatting.
TEST_F(PlayerSettingTest, AnUnknownPlayerIdWritesNothingAndCallsNoOne) {
  const std::string before = read_file(path_);
  const auto saved = save_player_setting(app_, 5, form());
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Player bulunamadı. app_region_and_player_id=5");
  EXPECT_EQ(get_player_setting_config(app_, 5).error(), "Player bulunamadı. app_region_and_player_id=5");
  EXPECT_EQ(read_file(path_), before);
  EXPECT_TRUE(engine_->calls().empty());
  EXPECT_TRUE(app_.events().empty());
}

TEST_F(PlayerSettingTest, ReadingFindsThePlayerByItsPlayerIdAndChangesNothing) {
  PlayerOutput unbound = player("loose", "L", 0, 0);
  unbound.app_region_and_player_id.reset();
  // Inserted between the two others, so the right player moves to index 2 and a lookup that relied
  // on position would return the wrong one.
  config_.players.insert(config_.players.begin() + 1, unbound);
  store();
  const std::string before = read_file(path_);
  const auto by_id = get_player_setting_config(app_, 842112);
  ASSERT_TRUE(by_id.ok());
  EXPECT_EQ(by_id->player, config_.players[2]);
  EXPECT_EQ(by_id->directories, config_.directories);
  const auto without = get_player_setting_config(app_, 0);  // a missing player id counts as 0
  ASSERT_TRUE(without.ok());
  // Neither of the other two has id 0, so this can only be the player whose id was reset.
  EXPECT_EQ(without->player.id, "loose");
  // Reading must not store anything, not even the player id that the loose player lacks.
  EXPECT_EQ(read_file(path_), before);
  EXPECT_TRUE(engine_->calls().empty());
}

TEST_F(PlayerSettingTest, WithoutADataDirectoryBothCommandsAnswerTheStoreError) {
  app_.fail_data_dir("yok");
  // Taken from the path function after the failure was set up, since both commands must answer
  // with its text unchanged.
  const std::string expected = audio_outputs_path(app_).error();
  EXPECT_EQ(get_player_setting_config(app_, 842111).error(), expected);
  EXPECT_EQ(save_player_setting(app_, 842111, form()).error(), expected);
  EXPECT_TRUE(engine_->calls().empty());
}

}  // namespace
}  // namespace velmar
