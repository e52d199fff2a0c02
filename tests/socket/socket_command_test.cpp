/*
 * Tests how a remote JSON command becomes an engine call and an outcome. The CommandReaders tests
 * feed single values to the functions that read ids, volumes, flags, actions and file names. The
 * CommandTableTest tests send whole messages through handle_command and compare the outcome's
 * action, result, error text and request id, along with the effect on the player or the stored
 * configuration. A handled command yields an outcome whether it succeeds or fails; the exception
 * is a restart that works, which yields none.
 */
#include "socket/socket_command.h"

#include <limits>

#include <gtest/gtest.h>

#include "engine/engine_fixture.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::EngineTest;
using testing::folder_player;

// Shared by the reader test and the command failures, because the reader's error reaches the
// outcome unchanged.
constexpr std::string_view kIdRequired = "app_region_and_player_id zorunlu.";

TEST(CommandReaders, PlayerIdFromEitherKeyAsIntegerOrDecimalText) {
  struct Case {
    json payload;
    std::optional<int64_t> id;
  };
  // The upper bound is tried from both sides: 9223372036854775807 is accepted, while one more is
  // refused both as a number and as text. A number written as 1e3 is parsed as floating point and
  // refused, although its value is whole.
  const Case cases[] = {
      {{{"app_region_and_player_id", 101}}, 101},
      {{{"app_region_and_player_id", " \t42\u00a0"}}, 42},
      {{{"app_region_and_player_id", "+7"}}, 7},
      {{{"region_and_player_id", "9"}}, 9},
      {{{"app_region_and_player_id", 9223372036854775807ull}}, std::numeric_limits<int64_t>::max()},
      {{{"app_region_and_player_id", "0"}}, std::nullopt},
      {{{"app_region_and_player_id", "-3"}}, std::nullopt},
      {{{"app_region_and_player_id", -3}}, std::nullopt},
      {{{"app_region_and_player_id", 1.5}}, std::nullopt},
      {json::parse(R"({"app_region_and_player_id":1e3})"), std::nullopt},
      {{{"app_region_and_player_id", 9223372036854775808ull}}, std::nullopt},
      {{{"app_region_and_player_id", "9223372036854775808"}}, std::nullopt},
      {{{"app_region_and_player_id", "12a"}}, std::nullopt},
      {{{"app_region_and_player_id", ""}}, std::nullopt},
      {{{"app_region_and_player_id", true}}, std::nullopt},
      // An unusable first key does not fall back to the second.
      {{{"app_region_and_player_id", nullptr}, {"region_and_player_id", 5}}, std::nullopt},
      {nullptr, std::nullopt},
      {json::array({101}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    const auto id = get_region_and_player_id(c.payload);
    // A case without an id expects the one error text, whatever made the value unusable.
    if (c.id) {
      ASSERT_TRUE(id.ok()) << id.error();
      EXPECT_EQ(*id, *c.id);
    } else {
      ASSERT_FALSE(id.ok());
      EXPECT_EQ(id.error(), kIdRequired);
    }
  }
}

// Two errors are told apart: a value that cannot be read as an unsigned whole number counts as
// missing, while one that can be read but exceeds 100 is out of range.
TEST(CommandReaders, VolumeFromZeroToHundred) {
  const std::string required = "volume zorunlu.";
  const std::string range = "volume 0-100 arasında olmalıdır.";
  struct Case {
    json payload;
    std::variant<int, std::string> expected;
  };
  // 18446744073709551615 is the largest 64-bit unsigned value, so it is read and then found out of
  // range; one more cannot be read and gives the "required" error. A minus sign makes text
  // unreadable, even in "-0". As with ids, a present but unusable volume does not fall back to
  // volume_level.
  const Case cases[] = {
      {{{"volume", "+50"}}, 50},
      {{{"volume", " 0 "}}, 0},
      {{{"volume", 100}}, 100},
      {{{"volume_level", 20}}, 20},
      {{{"volume", "101"}}, range},
      {{{"volume", 101}}, range},
      {{{"volume", "18446744073709551615"}}, range},
      {{{"volume", "18446744073709551616"}}, required},
      {{{"volume", 50.5}}, required},
      {{{"volume", -1}}, required},
      {{{"volume", "-0"}}, required},
      {{{"volume", "x"}, {"volume_level", 20}}, required},
      {{{"volume", nullptr}, {"volume_level", 20}}, required},
      {json::object(), required},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    const auto volume = get_volume(c.payload);
    if (const int* value = std::get_if<int>(&c.expected)) {
      ASSERT_TRUE(volume.ok()) << volume.error();
      EXPECT_EQ(*volume, *value);
    } else {
      ASSERT_FALSE(volume.ok());
      EXPECT_EQ(volume.error(), std::get<std::string>(c.expected));
    }
  }
}

// Booleans, whole numbers and their text forms become an integer; other values give the caller's
// fallback. The words true, false, on and off are matched without regard to case or outer spaces,
// but "yes" is not a known word.
TEST(CommandReaders, FlagsAndNumbersOrTheFallback) {
  struct Case {
    json value;  // discarded: key absent
    int64_t expected;
  };
  // The fallback -9 is a value that no usable case produces, so a -9 result can only mean that the
  // fallback was taken. The smallest int64_t is written as a subtraction because
  // 9223372036854775808 does not fit a signed literal. 2.0 is a floating-point value, so it takes
  // the fallback too.
  const Case cases[] = {
      {json(json::value_t::discarded), -9},
      {true, 1},
      {false, 0},
      {" TRUE ", 1},
      {"On", 1},
      {"off", 0},
      {"FALSE", 0},
      {"2", 2},
      {" -7 ", -7},
      {7, 7},
      {-9223372036854775807LL - 1, std::numeric_limits<int64_t>::min()},
      {2.0, -9},
      {nullptr, -9},
      {json::array({1}), -9},
      {json::object(), -9},
      {"yes", -9},
      {9223372036854775808ull, -9},
      {"9223372036854775808", -9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.is_discarded() ? "absent" : c.value.dump());
    json payload = json::object();
    // A discarded value stands for an absent key and must not be stored, so the payload stays an
    // empty object.
    if (!c.value.is_discarded()) payload["is_playing"] = c.value;
    EXPECT_EQ(get_i64_like(payload, "is_playing", -9), c.expected);
  }
}

TEST(CommandReaders, ActionPayloadAndFileNames) {
  // A non-string action is passed over in favour of event_name, but an empty string is still a
  // string and is returned as it is. The text is not trimmed, so " stop_player " keeps its spaces.
  EXPECT_EQ(get_action({{"action", 5}, {"event_name", "player_next"}}), "player_next");
  EXPECT_EQ(get_action({{"action", ""}, {"event_name", "player_next"}}), "");
  EXPECT_EQ(get_action({{"action", " stop_player "}}), " stop_player ");
  EXPECT_EQ(get_action(json::array({"player_next"})), std::nullopt);
  EXPECT_EQ(get_action("player_next"), std::nullopt);
  EXPECT_EQ(get_action({{"event_name", 1}}), std::nullopt);

  // An absent payload becomes an empty object, while an explicit null stays null; callers can
  // receive either, or a value that is not an object at all.
  EXPECT_EQ(get_payload(json::object()), json::object());
  EXPECT_EQ(get_payload({{"payload", nullptr}}), nullptr);
  EXPECT_EQ(get_payload({{"payload", {1, 2}}}), json({1, 2}));

  // Blank names and non-strings are dropped and the rest trimmed. Order and duplicates are kept,
  // so "a.mp3" appears twice.
  EXPECT_EQ(read_file_name_list(json::array({" ", 3, " a.mp3 ", "b.mp3\n", "a.mp3", nullptr})),
            (std::vector<std::string>{"a.mp3", "b.mp3", "a.mp3"}));
  EXPECT_TRUE(read_file_name_list(json::object()).empty());
}

// A folder player "p" (101) playing long files, with a second track to skip to.
class CommandTableTest : public EngineTest {
 protected:
  // The long tracks do not end by themselves during a test, so a rise in the number of plays comes
  // from a command. The player is only configured here; tests that need it running call start_p.
  void SetUp() override {
    EngineTest::SetUp();
    files.length = 30s;
    AudioOutputsConfig config;
    config.players.push_back(folder_player("p", "A", 101));
    config.directories = {{"A", make_folder("a", {"A1.wav", "A2.wav", "A3.wav"})}};
    save(config);
  }

  void start_p() {
    start_player_runtime(app, config_path, "p");
    // Waiting for the first play gives later steps a known count to build on: the next track is
    // play 2.
    ASSERT_TRUE(files.wait_for_plays(1));
  }

  // For commands that must give an outcome. If none comes, the check fails and a default outcome
  // lets the test go on without reading an empty optional. A successful restart_app gives none, so
  // its test calls handle_command directly.
  RemoteCommandOutcome run(const json& message) {
    auto outcome = handle_command(app, message);
    EXPECT_TRUE(outcome.has_value());
    return outcome.value_or(RemoteCommandOutcome{});
  }

  // False also when the player has no runtime, so a false result alone does not prove that it is
  // playing.
  bool sink_paused() {
    const auto handle = runtime("p");
    if (!handle) return false;
    // A pause freezes the progress; a resume lets it run again.
    std::lock_guard lock(handle->progress->mutex);
    return !handle->progress->value.running;
  }
};

TEST_F(CommandTableTest, PlayerActionsRunTheEngineAndAnswerTheirResult) {
  start_p();
  // The steps share one player and run in order, each starting from the state the previous one
  // left. The effect is a function so that it looks at the player after its command has run, not
  // when the table is built.
  struct Step {
    json message;
    json result;
    std::function<bool()> effect;
  };
  // The id is sent as " 101 " while the results expect the number 101, so each step also passes
  // through the trimming and conversion of ids. Keys in extra are added to the payload or replace
  // those already there.
  auto player = [](std::string action, json extra = json::object()) {
    json payload = {{"app_region_and_player_id", " 101 "}};
    payload.update(extra);
    return json{{"action", action}, {"payload", payload}};
  };
  // In player_pause the incoming is_playing is the state before the command and the result holds
  // the state after it. Absent or " TRUE " counts as 1, so the player pauses and 0 is returned; 2
  // and false resume it and return 1. In player_power_off only a value of 1 turns the player on
  // here: 7 is echoed in the result, yet the player stops and is stored as inactive, and an absent
  // is_active counts as 0.
  const Step steps[] = {
      {player("player_next"), {{"app_region_and_player_id", 101}, {"skipped", true}, {"status", true}},
       [&] { return files.wait_for_plays(2); }},
      {player("player_pause"), {{"app_region_and_player_id", 101}, {"is_playing", 0}, {"status", true}},
       [&] { return sink_paused(); }},
      {player("player_pause", {{"is_playing", 2}}), {{"app_region_and_player_id", 101}, {"is_playing", 1}, {"status", true}},
       [&] { return !sink_paused(); }},
      {player("player_pause", {{"is_playing", " TRUE "}}),
       {{"app_region_and_player_id", 101}, {"is_playing", 0}, {"status", true}}, [&] { return sink_paused(); }},
      {player("player_pause", {{"is_playing", false}}),
       {{"app_region_and_player_id", 101}, {"is_playing", 1}, {"status", true}}, [&] { return !sink_paused(); }},
      {player("player_set_volume", {{"volume", "+50"}}),
       {{"app_region_and_player_id", 101}, {"status", true}, {"volume", 50}},
       [&] { return load_player("p").volume_level == 50; }},
      {player("restart_player"), {{"app_region_and_player_id", 101}, {"status", true}},
       [&] { return runtime("p").has_value(); }},
      {player("player_power_off", {{"is_active", 7}}),
       {{"app_region_and_player_id", 101}, {"is_active", 7}, {"status", true}},
       [&] { return !runtime("p") && load_player("p").is_played_active == 0; }},
      {player("player_power_off", {{"is_active", "1"}}),
       {{"app_region_and_player_id", 101}, {"is_active", 1}, {"status", true}},
       [&] { return runtime("p").has_value() && load_player("p").is_played_active == 1; }},
      {player("player_power_off"), {{"app_region_and_player_id", 101}, {"is_active", 0}, {"status", true}},
       [&] { return !runtime("p"); }},
      {player("stop_player"), {{"app_region_and_player_id", 101}, {"status", true}}, [&] { return !runtime("p"); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.message.dump());
    const RemoteCommandOutcome outcome = run(step.message);
    EXPECT_TRUE(outcome.ok) << outcome.message.value_or("");
    EXPECT_EQ(outcome.action, step.message["action"]);
    EXPECT_EQ(outcome.message, std::nullopt);
    // Text is compared because json equality treats 1 and 1.0 as equal, whereas their dumps
    // differ.
    EXPECT_EQ(outcome.result.dump(), step.result.dump());
    EXPECT_TRUE(step.effect());
  }
}

// No player is started: these commands fail while their input is read or their player is looked
// up.
TEST_F(CommandTableTest, FailuresCarryTheirTextAndANullResult) {
  struct Case {
    json message;
    std::string action;
    std::string text;
  };
  // The action comes back exactly as received, even when it is unknown or empty, and becomes
  // "unknown" when none could be read. An empty action hides event_name, so the error text ends
  // right after the colon. Names are case-sensitive: "Player_Next" is not player_next. A missing
  // payload and a null one both end in the error about the id.
  const Case cases[] = {
      {{{"action", "player_next"}, {"payload", nullptr}}, "player_next", std::string(kIdRequired)},
      {{{"action", "player_next"}}, "player_next", std::string(kIdRequired)},
      {{{"action", "player_next"}, {"payload", {{"app_region_and_player_id", nullptr}, {"region_and_player_id", 101}}}},
       "player_next", std::string(kIdRequired)},
      {{{"action", "stop_player"}, {"payload", {{"app_region_and_player_id", 999}}}}, "stop_player",
       "Player bulunamadı. app_region_and_player_id=999"},
      // The player id's error wins over the volume's.
      {{{"action", "player_set_volume"}, {"payload", {{"volume", 500}}}}, "player_set_volume", std::string(kIdRequired)},
      {{{"action", "player_set_volume"}, {"payload", {{"app_region_and_player_id", 101}, {"volume", 101}}}},
       "player_set_volume", "volume 0-100 arasında olmalıdır."},
      {{{"action", "player_prev"}, {"payload", {{"app_region_and_player_id", 101}}}}, "player_prev",
       "Bu Raspberry sürümünde player_prev yok."},
      {{{"action", "Player_Next"}}, "Player_Next", "Bilinmeyen action: Player_Next"},
      {{{"action", ""}, {"event_name", "player_next"}}, "", "Bilinmeyen action: "},
      {json::array({{{"action", "player_next"}}}), "unknown", "Action bilgisi yok."},
      {"player_next", "unknown", "Action bilgisi yok."},
      {{{"action", "add_files_to_black_list"}, {"payload", {{"file_name", "a.mp3"}}}}, "add_files_to_black_list",
       std::string(kIdRequired)},
      {{{"action", "add_files_to_black_list"},
        {"payload", {{"app_region_and_player_id", 101}, {"file_name", "  "}, {"payload", {{"x", 1}}}}}},
       "add_files_to_black_list", "file_name zorunlu."},
      {{{"action", "delete_files_to_black_list"}, {"payload", {{"file_names", {" ", 3}}, {"file_name", " "}}}},
       "delete_files_to_black_list", "Geçerli dosya listesi gönderilmedi."},
      {{{"action", "delete_files_completely"}, {"payload", {{"file_name", 5}}}}, "delete_files_completely",
       "Geçerli dosya listesi gönderilmedi."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.dump());
    const RemoteCommandOutcome outcome = run(c.message);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.action, c.action);
    EXPECT_EQ(outcome.message, c.text);
    // A failure leaves the result null rather than an empty object, so a receiver can tell the two
    // apart.
    EXPECT_TRUE(outcome.result.is_null());
  }
}

TEST_F(CommandTableTest, BlackListActionsReadTheInnerPayloadAndPassTheValuesOn) {
  // The player has to be running, since adding a file also moves it on to its next track and the
  // loop counts those plays.
  start_p();
  struct Case {
    json payload;
    json result;          // the values passed on, besides id, message and status
    BlackListItem entry;  // what the list gets
  };
  // An explicit null and an absent key are treated differently. In the first case source is null
  // and stays null; in the second it is absent and becomes "web". An absent user_id becomes 0, an
  // absent username null and an absent description an empty string. A description of the wrong
  // type, such as 3, is passed on unchanged, while names and paths are trimmed.
  const Case cases[] = {
      // File data from the inner payload, the player id from the outer one; a null file_path
      // leaves the path empty (`path` is not consulted), and the list stores the name as path.
      {{{"app_region_and_player_id", 101},
        {"file_name", "outer.mp3"},
        {"payload", {{"file_name", " song.mp3 "}, {"file_path", nullptr}, {"path", "/x/song.mp3"}, {"user_id", 5},
                     {"source", nullptr}}}},
       {{"description", ""}, {"file_name", "song.mp3"}, {"file_path", ""}, {"source", nullptr}, {"user_id", 5},
        {"username", nullptr}},
       {"song.mp3", "song.mp3"}},
      // Without an inner payload the payload itself; `path` stands in for an absent file_path.
      {{{"region_and_player_id", "101"}, {"file_name", "b.mp3"}, {"path", " /m/b.mp3 "}, {"username", "ali"},
        {"description", 3}},
       {{"description", 3}, {"file_name", "b.mp3"}, {"file_path", "/m/b.mp3"}, {"source", "web"}, {"user_id", 0},
        {"username", "ali"}},
       {"b.mp3", "/m/b.mp3"}},
  };
  // start_p has already seen play 1, so the two additions must bring the count to 2 and then 3.
  size_t plays = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    const RemoteCommandOutcome outcome = run({{"action", "add_files_to_black_list"}, {"payload", c.payload}});
    ASSERT_TRUE(outcome.ok) << outcome.message.value_or("");
    // The case lists only the values that vary; the id, message and status are the same for both
    // and are added here.
    json expected = c.result;
    expected["app_region_and_player_id"] = 101;
    expected["message"] = "Dosya black list'e eklendi ve player sonraki şarkıya geçirildi.";
    expected["status"] = true;
    EXPECT_EQ(outcome.result, expected);
    const auto list = load().black_lists;
    ASSERT_FALSE(list.empty());
    // New entries go to the end of the list, so the last one belongs to this case.
    EXPECT_EQ(list.back().file_name, c.entry.file_name);
    EXPECT_EQ(list.back().file_path, c.entry.file_path);
    // The player moved on to its next track.
    EXPECT_TRUE(files.wait_for_plays(++plays));
  }

  // Removal by a list with unusable items: the two trimmed names; one of them matches.
  auto removed = run({{"action", "delete_files_to_black_list"},
                      {"payload", {{"file_names", {" ", 3, " song.mp3 ", "none.mp3\t"}}}}});
  ASSERT_TRUE(removed.ok) << removed.message.value_or("");
  // The result lists the names that were asked for, not those found: both trimmed names are
  // returned, but deleted_count is 1 because "none.mp3" was not in the list.
  EXPECT_EQ(removed.result, json({{"deleted_count", 1},
                                  {"file_names", {"song.mp3", "none.mp3"}},
                                  {"message", "Seçilen dosyalar black list'ten çıkarıldı."},
                                  {"status", true}}));
  // What remains is "b.mp3" from the second case, which the next command needs in order to have
  // something to delete.
  ASSERT_EQ(load().black_lists.size(), 1u);

  // An empty file_names with a usable file_name: a one-name list; the operation's report as is.
  auto deleted = run({{"action", "delete_files_completely"},
                      {"payload", {{"payload", {{"file_names", json::array()}, {"file_name", " b.mp3 "}}}}}});
  ASSERT_TRUE(deleted.ok) << deleted.message.value_or("");
  EXPECT_EQ(deleted.result["deletedBlackListCount"], 1);
  EXPECT_EQ(deleted.result["file_names"], json({"b.mp3"}));
  // Deleting files completely works on names alone: the message carried no player id, so none
  // appears in the result.
  EXPECT_FALSE(deleted.result.contains("app_region_and_player_id"));
  EXPECT_TRUE(load().black_lists.empty());
}

TEST_F(CommandTableTest, RequestIdIsEchoedOnlyAsAString) {
  // player_prev is a convenient probe: it fails without needing a player, which also shows that a
  // failed command still returns its request id.
  EXPECT_EQ(run({{"action", "player_prev"}, {"request_id", "r-1"}}).request_id, "r-1");
  EXPECT_EQ(run({{"action", "player_prev"}, {"request_id", 7}}).request_id, std::nullopt);
  // A message that is not an object has nowhere to hold an id, and reading it must still give an
  // outcome.
  EXPECT_EQ(run(json::array()).request_id, std::nullopt);
}

TEST_F(CommandTableTest, RestartAppRestartsAndGivesNoResult) {
  ::testing::internal::CaptureStdout();
  const auto outcome = handle_command(app, {{"action", "restart_app"}, {"request_id", "r"}});
  const std::string out = ::testing::internal::GetCapturedStdout();
  // With no outcome there is nothing to send back, even though the message had a request_id.
  EXPECT_FALSE(outcome.has_value());
  EXPECT_EQ(app.restarts(), 1);
  EXPECT_NE(out.find("\n========== RESTART APP ==========\n"), std::string::npos);
  // The heading is the one trace of a successful restart; neither of the usual result lines
  // follows it.
  EXPECT_EQ(out.find("SUCCESS"), std::string::npos);
  EXPECT_EQ(out.find("ERROR"), std::string::npos);
}

TEST_F(CommandTableTest, ARestartThatFailsIsAFailedAction) {
  // Makes the fake handle's next restart fail with this text, which must reach the outcome word
  // for word.
  app.fail_restart("Uygulama yeniden başlatılamadı: Permission denied");
  ::testing::internal::CaptureStdout();
  const auto outcome = handle_command(app, {{"action", "restart_app"}, {"request_id", "r"}});
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->request_id, "r");
  EXPECT_EQ(outcome->action, "restart_app");
  EXPECT_FALSE(outcome->ok);
  EXPECT_EQ(outcome->message, "Uygulama yeniden başlatılamadı: Permission denied");
  EXPECT_TRUE(outcome->result.is_null());
  // The attempt is counted although it failed, which shows that the command did reach the handle.
  EXPECT_EQ(app.restarts(), 1);
  // Searched for as one block, so the error line has to follow the heading directly.
  EXPECT_NE(out.find("\n========== RESTART APP ==========\n"
                     "[socket_command] ERROR action=restart_app message=Uygulama yeniden başlatılamadı: "
                     "Permission denied\n"),
            std::string::npos)
      << out;
}

// Sends one command that succeeds, one with an unknown action and one without any action, and
// compares the whole output. An extra line printed anywhere along the way breaks the test. The
// player is configured but not started, and setting its volume still succeeds.
TEST_F(CommandTableTest, LogLinesOfACommand) {
  ::testing::internal::CaptureStdout();
  (void)run({{"action", "player_set_volume"}, {"payload", {{"app_region_and_player_id", 101}, {"volume", 7}}}});
  (void)run({{"action", "nope"}});
  (void)run(json::array());
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string rule(53, '=');
  // The three blocks differ in how far they get. An absent payload is logged as {}, matching what
  // get_payload returns. An unknown action prints its own line before the general ERROR line. A
  // message without an action stops after the raw text, with no ACTION, PAYLOAD or closing rule.
  EXPECT_EQ(out,
            "\n================ SOCKET COMMAND START ================\n"
            R"([socket_command] RAW MESSAGE => {"action":"player_set_volume","payload":{"app_region_and_player_id":101,"volume":7}})"
            "\n[socket_command] ACTION => player_set_volume\n"
            R"([socket_command] PAYLOAD => {"app_region_and_player_id":101,"volume":7})"
            "\n" + rule + "\n\n"
            R"([socket_command] SUCCESS action=player_set_volume result={"app_region_and_player_id":101,"status":true,"volume":7})"
            "\n"
            "\n================ SOCKET COMMAND START ================\n"
            R"([socket_command] RAW MESSAGE => {"action":"nope"})"
            "\n[socket_command] ACTION => nope\n[socket_command] PAYLOAD => {}\n" + rule + "\n\n"
            "[socket_command] BİLİNMEYEN ACTION => nope\n"
            "[socket_command] ERROR action=nope message=Bilinmeyen action: nope\n"
            "\n================ SOCKET COMMAND START ================\n"
            "[socket_command] RAW MESSAGE => []\n"
            "[socket_command] ERROR => action yok\n");
}

}  // namespace
}  // namespace velmar
