// The command dispatcher: argument reading and rejection, result encoding, where bodies run.

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/command_args.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "common/task_pool.h"
#include "support/fake_app_handle.h"
#include "support/temp_home.h"

namespace velmar {
namespace {

using nlohmann::json;

// Answers a call synchronously; for main commands the answer is there when dispatch returns.
struct Answer {
  // What dispatch_command returned: whether the name is registered, not whether the call
  // succeeded.
  bool handled = false;
  // Stays empty if the callback was not called, which tells a missing answer from a failed one.
  std::optional<CommandResult> result;
};

// Gives each value to both readers. An id may be any signed 64-bit integer, a volume just 0 to
// 255, so 256 is a good id and no volume.
TEST(CommandArgReaders, ReadPlayerIdsAndVolumes) {
  struct Case {
    const char* json_text;
    std::optional<int64_t> player_id;
    std::optional<int> volume;
  };
  const int64_t max = std::numeric_limits<int64_t>::max();
  // 9223372036854775808 is one past the largest id and must be refused, not wrapped to a negative
  // number. 12.0 is refused although it is whole, because the JSON library reads it as a
  // floating-point number, and quoted digits are not converted.
  const std::vector<Case> cases = {
      {"12341", 12341, std::nullopt},
      {"0", 0, 0},
      {"255", 255, 255},
      {"256", 256, std::nullopt},
      {"300", 300, std::nullopt},
      {"-7", -7, std::nullopt},
      {"9223372036854775807", max, std::nullopt},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min(), std::nullopt},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"1e30", std::nullopt, std::nullopt},
      {"12341.5", std::nullopt, std::nullopt},
      {"12.0", std::nullopt, std::nullopt},
      {"\"12341\"", std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt},
      {"[1]", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json_text);
    const json value = json::parse(c.json_text);
    const auto id = read_player_id_arg(value);
    // The error text exists on failure alone, so it is asked for just then.
    ASSERT_EQ(id.ok(), c.player_id.has_value()) << (id ? "" : id.error());
    if (c.player_id) {
      EXPECT_EQ(id.value(), *c.player_id);
    }
    const auto volume = read_volume_level_arg(value);
    ASSERT_EQ(volume.ok(), c.volume.has_value());
    if (c.volume) {
      EXPECT_EQ(volume.value(), *c.volume);
    }
  }
}

// The values just outside each reader's range are refused with the value named.
TEST(CommandArgReaders, BoundaryRefusalsNameTheValue) {
  // Both readers end their message in the same way: the JSON type and then the value as the JSON
  // library writes it. That is why 1e30 comes back as 1e+30 and null is reported as null null.
  const std::string id = "expected a signed 64-bit integer, found ";
  const std::string volume = "expected an integer from 0 to 255, found ";
  struct Case {
    const char* json_text;
    // Empty where the id reader accepts the value, as it does for 256 and -1.
    std::string player_id_error;
    std::string volume_error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"9223372036854775808", id + "number 9223372036854775808", volume + "number 9223372036854775808"},
      {"18446744073709551615", id + "number 18446744073709551615", volume + "number 18446744073709551615"},
      {"256", "", volume + "number 256"},
      {"-1", "", volume + "number -1"},
      {"-9223372036854775808", "", volume + "number -9223372036854775808"},
      {"255.0", id + "number 255.0", volume + "number 255.0"},
      {"1e30", id + "number 1e+30", volume + "number 1e+30"},
      {"\"7\"", id + "string \"7\"", volume + "string \"7\""},
      {"null", id + "null null", volume + "null null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json_text);
    const json value = json::parse(c.json_text);
    const auto player_id = read_player_id_arg(value);
    // An accepted id is compared as an empty text, so one assertion covers both outcomes.
    EXPECT_EQ(player_id.ok() ? "" : player_id.error(), c.player_id_error);
    const auto level = read_volume_level_arg(value);
    // No row holds a valid volume, so this reader has to refuse every one.
    ASSERT_FALSE(level.ok());
    EXPECT_EQ(level.error(), c.volume_error);
  }
}

// Other types are refused and not turned into text: the number 5 does not become the string 5. An
// empty string is a valid value.
TEST(CommandArgReaders, TextAcceptsOnlyStrings) {
  EXPECT_EQ(read_text_arg(json("")).value(), "");
  EXPECT_EQ(read_text_arg(json("/tmp/ş k")).value(), "/tmp/ş k");
  for (const char* text : {"null", "5", "{}", "[\"a\"]"}) {
    SCOPED_TRACE(text);
    const auto refused = read_text_arg(json::parse(text));
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("expected a string"), std::string::npos);
  }
}

// A refused value is pictured in the message; one nested too deep to write out (the screens' calls
// are parsed without a depth limit) is named by its type instead of overflowing the stack.
TEST(CommandArgReaders, RefusalPicturesShallowValuesAndNamesDeepOnes) {
  // 200000 levels are far more than a recursive writer could follow, while the next value sits
  // exactly on the limit of 64 levels.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const std::string limit_deep = std::string(64, '[') + std::string(64, ']');
  const struct {
    std::string json_text;
    std::string picture;
  } cases[] = {
      {"[1,2]", "found array [1,2]"},
      {R"({"a":{"b":[true]}})", R"(found object {"a":{"b":[true]}})"},
      {limit_deep, "found array " + std::string(37, '[') + "..."},
      {"[" + limit_deep + "]", "found array nested deeper than 64 levels"},
      {deep, "found array nested deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    // The deepest text has 400000 characters, so the trace shows just its start.
    SCOPED_TRACE(c.json_text.substr(0, 80));
    const json value = json::parse(c.json_text);
    // The three readers must describe a refused value in the same way, so each message is searched
    // for the same picture.
    for (const auto& refused : {read_player_id_arg(value).error(), read_volume_level_arg(value).error(),
                                read_text_arg(value).error()}) {
      EXPECT_NE(refused.find(c.picture), std::string::npos) << refused;
    }
  }
}

// A registry shaped like the real one: the real argument specs, bodies that record their input.
class DispatcherTest : public ::testing::Test {
 protected:
  // Registers bodies that note their arguments in calls_, which lets a test see whether a body ran
  // and with what. They run on the main side, so calls_ is filled by the time dispatch returns and
  // needs no lock.
  DispatcherTest() : tasks_(2) {
    // The template arguments name the keys in reading order, and the body takes their values in
    // that same order after the app handle.
    registry_.add(make_command<args::AppRegionAndPlayerId, args::VolumeLevel>(
        "set_player_volume", RunsOn::main, [this](AppHandle&, int64_t id, uint8_t volume) -> Status {
          calls_.push_back(fmt::format("{}:{}", id, volume));
          return {};
        }));
    // Fails on every call with a text that contains the id, so a test can follow a body's error to
    // the caller.
    registry_.add(make_command<args::AppRegionAndPlayerId>(
        "get_player_progress", RunsOn::main, [this](AppHandle&, int64_t id) -> Result<std::string> {
          calls_.push_back(std::to_string(id));
          return fail(fmt::format("Player bulunamadı. app_region_and_player_id={}", id));
        }));
    // This body returns nothing, which has to be answered as null, like a successful Status.
    registry_.add(make_command<args::AppRegionAndPlayerId, args::FileName>(
        "two_keys", RunsOn::main, [this](AppHandle&, int64_t id, std::string name) {
          calls_.push_back(fmt::format("{}:{}", id, name));
        }));
    // Takes no keys and answers with whatever the test has put in picked_.
    registry_.add(make_command<>("select_directory", RunsOn::main,
                                 [this](AppHandle&) -> std::optional<std::string> {
                                   calls_.push_back("select");
                                   return picked_;
                                 }));
  }

  // The callback writes to a local variable, so this helper suits just those commands that answer
  // before dispatch_command returns. A task command would write to it after it is gone.
  Answer call(std::string_view name, const json& args) {
    Answer answer;
    answer.handled = dispatch_command(registry_, app_, tasks_, name, args,
                                      [&](CommandResult result) { answer.result.emplace(std::move(result)); });
    return answer;
  }

  testing::FakeAppHandle app_;
  TaskPool tasks_;
  CommandRegistry registry_;
  std::vector<std::string> calls_;
  std::optional<std::string> picked_;
};

// Keys are read in the order the command declares them, and reading stops at the first that is
// missing or invalid. The body runs only when every key has been read.
TEST_F(DispatcherTest, ReadsArgumentsInOrderAndRejectsTheFirstFailingKey) {
  struct Case {
    const char* name;
    const char* args;
    const char* expected_call;  // empty: the body must not run
    std::string expected_error;   // empty: success
  };
  const std::string id_key = "appRegionAndPlayerId";
  // With just a bad volume given, the missing id is reported, as it is read first. With a textual
  // id and no volume, the id is reported as invalid and the missing volume is not mentioned. Keys
  // that the command does not declare, such as app or filePath, are ignored, and null arguments
  // count as an object without keys.
  const std::vector<Case> cases = {
      {"set_player_volume", R"({"appRegionAndPlayerId":12341,"volumeLevel":255})", "12341:255", ""},
      {"set_player_volume", R"({"appRegionAndPlayerId":-3,"volumeLevel":0,"app":{"x":1}})", "-3:0", ""},
      {"set_player_volume", R"({"appRegionAndPlayerId":12341,"volumeLevel":300})", "",
       invalid_arguments_text("set_player_volume", "volumeLevel", "")},
      {"set_player_volume", R"({"appRegionAndPlayerId":12341})", "",
       missing_key_text("set_player_volume", "volumeLevel")},
      {"set_player_volume", R"({"volumeLevel":300})", "", missing_key_text("set_player_volume", id_key)},
      {"set_player_volume", R"({"appRegionAndPlayerId":"12341"})", "",
       invalid_arguments_text("set_player_volume", id_key, "")},
      {"get_player_progress", R"({"appRegionAndPlayerId":"12341"})", "",
       invalid_arguments_text("get_player_progress", id_key, "")},
      {"get_player_progress", R"({"appRegionAndPlayerId":12341.5})", "",
       invalid_arguments_text("get_player_progress", id_key, "")},
      {"get_player_progress", R"({"appRegionAndPlayerId":null})", "",
       invalid_arguments_text("get_player_progress", id_key, "")},
      {"two_keys", R"({})", "", missing_key_text("two_keys", id_key)},
      {"two_keys", R"(null)", "", missing_key_text("two_keys", id_key)},
      {"two_keys", R"({"appRegionAndPlayerId":1,"fileName":null})", "",
       invalid_arguments_text("two_keys", "fileName", "")},
      {"two_keys", R"({"appRegionAndPlayerId":1,"fileName":"a.mp3","filePath":5})", "1:a.mp3", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    // The rows share one fixture, so the calls of the row before have to be dropped.
    calls_.clear();
    const Answer answer = call(c.name, json::parse(c.args));
    ASSERT_TRUE(answer.handled);
    ASSERT_TRUE(answer.result.has_value());
    if (c.expected_error.empty()) {
      ASSERT_TRUE(answer.result->ok()) << answer.result->error();
      // The rows that succeed use bodies without a value to return, so the answer is the JSON text
      // null.
      EXPECT_EQ(answer.result->value(), "null");
      EXPECT_EQ(calls_, std::vector<std::string>{c.expected_call});
    } else {
      ASSERT_FALSE(answer.result->ok());
      // Invalid-argument texts end with the reader's own message; compare the part before it.
      EXPECT_EQ(answer.result->error().substr(0, c.expected_error.size()), c.expected_error);
      // A refused call must not have reached the body, not even with the keys that were read
      // before the bad one.
      EXPECT_TRUE(calls_.empty());
    }
  }
}

// Names are matched exactly, including case and a trailing space. For an unknown name the
// dispatcher returns false and does not call the callback, so the caller has to give the answer
// itself.
TEST_F(DispatcherTest, UnknownNamesAreNotHandled) {
  for (const char* name : {"Set_player_volume", "set_player_volume ", "", "SET_PLAYER_VOLUME"}) {
    SCOPED_TRACE(name);
    // Good arguments leave the name as the one reason for the refusal.
    const Answer answer = call(name, json{{"appRegionAndPlayerId", 1}, {"volumeLevel", 1}});
    EXPECT_FALSE(answer.handled);
    EXPECT_FALSE(answer.result.has_value());
  }
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(command_not_found_text("Stop_player"), "command Stop_player not found");
}

// A success is answered as JSON text, but an error is passed on as plain text, without quotes or a
// prefix.
TEST_F(DispatcherTest, ABodysErrorTextArrivesUnchanged) {
  const Answer answer = call("get_player_progress", json{{"appRegionAndPlayerId", 12341}});
  ASSERT_FALSE(answer.result->ok());
  EXPECT_EQ(answer.result->error(), "Player bulunamadı. app_region_and_player_id=12341");
}

TEST_F(DispatcherTest, OptionalTextsAnswerAsStringOrNull) {
  // No folder has been picked yet, so the empty optional is answered as null.
  EXPECT_EQ(call("select_directory", json::object()).result->value(), "null");
  picked_ = "/müzik/\"a\"";
  // The answer is parsed before comparing, so the test does not depend on how the quotes and the
  // non-ASCII letter are escaped.
  EXPECT_EQ(json::parse(call("select_directory", json::object()).result->value()), json("/müzik/\"a\""));
  // These are five bytes, the last of which is not valid UTF-8. The JSON library throws on such
  // text by default, so the encoder has to replace the byte: the answer holds U+FFFD, written
  // below as EF BF BD.
  picked_ = std::string("/bad\xff", 5);
  EXPECT_EQ(json::parse(call("select_directory", json::object()).result->value()), json("/bad\xEF\xBF\xBD"));
}

// An exception from a body is turned into a failed result that contains its message. Without that,
// the caller would get an exception and no answer.
TEST_F(DispatcherTest, ABodyThatThrowsStillAnswers) {
  registry_.add(make_command<>("throws", RunsOn::main, [](AppHandle&) -> Status {
    throw std::runtime_error("boom");
  }));
  const Answer answer = call("throws", json::object());
  ASSERT_TRUE(answer.result.has_value());
  ASSERT_FALSE(answer.result->ok());
  EXPECT_NE(answer.result->error().find("boom"), std::string::npos);
  // A name can be registered once; adding it again throws instead of replacing the first command.
  EXPECT_THROW(registry_.add(make_command<>("throws", RunsOn::main, [](AppHandle&) {})), std::logic_error);
}

// Shows that a task command leaves the caller free and answers later from another thread. The body
// is held back until the test has seen that no answer is there yet.
TEST_F(DispatcherTest, TaskCommandsAnswerFromThePoolWhenDone) {
  std::promise<void> release;
  // A shared future can be copied, so the body can hold its own copy of it.
  std::shared_future<void> released = release.get_future().share();
  registry_.add(make_command<args::AppRegionAndPlayerId>(
      "slow_task", RunsOn::task, [released](AppHandle&, int64_t id) -> Result<std::string> {
        released.wait();
        return std::to_string(id);
      }));

  // Carries the result together with the id of the thread that ran the callback. A promise takes
  // one value, so a second answer would throw.
  std::promise<std::pair<CommandResult, std::thread::id>> answered;
  auto answer = answered.get_future();
  const bool handled = dispatch_command(
      registry_, app_, tasks_, "slow_task", json{{"appRegionAndPlayerId", 77}},
      [&](CommandResult result) { answered.set_value({std::move(result), std::this_thread::get_id()}); });
  ASSERT_TRUE(handled);
  // The caller is free while the body waits.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // Lets the body go on; until then it occupies one of the pool's threads.
  release.set_value();
  // The limit turns an answer that never comes into a failure instead of a test that hangs.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto [result, thread] = answer.get();
  ASSERT_TRUE(result.ok());
  // The body returned the text 77, and the answer is its JSON form, so the quotes belong to it.
  EXPECT_EQ(result.value(), "\"77\"");
  // The callback runs where the body ran, so a caller that needs its own thread has to switch back
  // itself.
  EXPECT_NE(thread, std::this_thread::get_id());
}

// Bad arguments of a task command are reported through the callback, like a result, and not by the
// return value.
TEST_F(DispatcherTest, TaskCommandsRejectBadArgumentsFromThePool) {
  registry_.add(make_command<args::AppRegionAndPlayerId>("task_cmd", RunsOn::task,
                                                         [](AppHandle&, int64_t) {}));
  std::promise<CommandResult> answered;
  auto answer = answered.get_future();
  // True says that the name is known, even though the call is going to be refused for its missing
  // key.
  ASSERT_TRUE(dispatch_command(registry_, app_, tasks_, "task_cmd", json::object(),
                               [&](CommandResult result) { answered.set_value(std::move(result)); }));
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const CommandResult result = answer.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), missing_key_text("task_cmd", "appRegionAndPlayerId"));
}

// The record-carrying keys, read by the settings codec's rules.
class RecordArgumentsTest : public DispatcherTest {
 protected:
  // Adds commands that take whole records to those the base fixture has registered. The bodies
  // note a few fields or a count, enough to show that the record arrived.
  RecordArgumentsTest() {
    registry_.add(make_command<args::AppRegionAndPlayerId, args::Form>(
        "save_player_setting", RunsOn::main, [this](AppHandle&, int64_t id, PlayerSettingUpdate form) {
          calls_.push_back(fmt::format("{}:{}:{}", id, form.player_mode, form.player_formules));
        }));
    // Here the record is read before the id, the reverse of save_player_setting, so the two
    // commands report different keys when both are missing.
    registry_.add(make_command<args::Config, args::AppRegionAndPlayerId>(
        "save_audio_outputs_and_restart_player", RunsOn::main,
        [this](AppHandle&, AudioOutputsConfig config, int64_t id) -> Result<AudioOutputsConfig> {
          calls_.push_back(fmt::format("{}:{}", config.audio_outputs.size(), id));
          return config;
        }));
    registry_.add(make_command<args::Players>("save_player_list", RunsOn::main,
                                              [this](AppHandle&, std::vector<PlayerOutput> players) {
                                                calls_.push_back(std::to_string(players.size()));
                                              }));
    // Returns the list it was given, which lets a test compare the form that is read with the form
    // that is answered.
    registry_.add(make_command<args::Directories>(
        "save_directories", RunsOn::main,
        [this](AppHandle&, std::vector<DirectoryItem> directories) -> Result<std::vector<DirectoryItem>> {
          calls_.push_back(std::to_string(directories.size()));
          return directories;
        }));
    registry_.add(make_command<args::Settings>("save_app_settings", RunsOn::main,
                                               [this](AppHandle&, AppSettings settings) {
                                                 calls_.push_back(settings.branch_name);
                                               }));
  }
};

// Applies the rules for plain values to records: the first failing key is reported, and a record
// that cannot be read is an invalid argument and keeps the body from running.
TEST_F(RecordArgumentsTest, ReadsRecordsAndRejectsTheFirstFailingKey) {
  // A form with every field filled in. One of the rows below sends player_mode alone and is
  // refused, so the fields cannot simply be left out.
  const std::string form = R"({"player_mode":0,"player_formules":"A,B","shoutcast_name":"","shoutcast_link":"",
      "monday_open":"","monday_close":"","tuesday_open":"","tuesday_close":"","wednesday_open":"",
      "wednesday_close":"","thursday_open":"","thursday_close":"","friday_open":"","friday_close":"",
      "saturday_open":"","saturday_close":"","sunday_open":"","sunday_close":""})";
  const std::string output = R"({"id":84211,"device_key":"headphones__2ch__48000hz","name":"hw:0","channels":2,
      "sample_rate":48000,"is_default":true,"is_connected":true})";
  struct Case {
    std::string name;
    std::string args;
    std::string expected_call;   // empty: the body must not run
    std::string expected_error;  // a prefix; empty: success
  };
  const std::string id = "appRegionAndPlayerId";
  // How strict the reading is depends on the record. Settings with just branch_name are accepted,
  // and so is a configuration without players, but one incomplete player refuses the whole list. A
  // directory may be an object or a pair, so the row with one of each counts 2. With a textual id
  // and an empty form, the id is reported, as it is read first.
  const std::vector<Case> cases = {
      {"save_player_setting", "{}", "", missing_key_text("save_player_setting", id)},
      {"save_player_setting", R"({"form":)" + form + "}", "", missing_key_text("save_player_setting", id)},
      {"save_player_setting", R"({"appRegionAndPlayerId":842111})", "", missing_key_text("save_player_setting", "form")},
      {"save_player_setting", R"({"appRegionAndPlayerId":842111,"form":{"player_mode":0}})", "",
       invalid_arguments_text("save_player_setting", "form", "")},
      {"save_player_setting", R"({"appRegionAndPlayerId":"842111","form":{}})", "",
       invalid_arguments_text("save_player_setting", id, "")},
      {"save_player_setting", R"({"appRegionAndPlayerId":842111,"app":7,"form":)" + form + "}", "842111:0:A,B", ""},
      {"save_audio_outputs_and_restart_player", R"({"appRegionAndPlayerId":842111})", "",
       missing_key_text("save_audio_outputs_and_restart_player", "config")},
      {"save_audio_outputs_and_restart_player", R"({"config":{"audio_outputs":[)" + output + "]}}", "",
       missing_key_text("save_audio_outputs_and_restart_player", id)},
      {"save_audio_outputs_and_restart_player",
       R"({"config":{"audio_outputs":[)" + output + R"(]},"appRegionAndPlayerId":-1})", "1:-1", ""},
      {"save_audio_outputs_and_restart_player", R"({"config":[1],"appRegionAndPlayerId":1})", "",
       invalid_arguments_text("save_audio_outputs_and_restart_player", "config", "")},
      {"save_player_list", R"({"players":[]})", "0", ""},
      {"save_player_list", R"({"players":{}})", "", invalid_arguments_text("save_player_list", "players", "")},
      {"save_player_list", R"({"players":[{"id":"x"}]})", "", invalid_arguments_text("save_player_list", "players", "")},
      {"save_directories", R"({"directories":[{"formula":"A","path":"/m/a"},["B","/m/b"]]})", "2", ""},
      {"save_directories", R"({"directories":null})", "", invalid_arguments_text("save_directories", "directories", "")},
      {"save_app_settings", R"({"settings":{"branch_name":"Kadıköy"}})", "Kadıköy", ""},
      {"save_app_settings", R"({"settings":{"restart_status":256}})", "",
       invalid_arguments_text("save_app_settings", "settings", "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args);
    calls_.clear();
    const Answer answer = call(c.name, json::parse(c.args));
    ASSERT_TRUE(answer.handled);
    if (c.expected_error.empty()) {
      ASSERT_TRUE(answer.result->ok()) << answer.result->error();
      EXPECT_EQ(calls_, std::vector<std::string>{c.expected_call});
    } else {
      ASSERT_FALSE(answer.result->ok());
      // The start of the text is compared, as the reader's reason may follow it.
      EXPECT_EQ(answer.result->error().substr(0, c.expected_error.size()), c.expected_error) << answer.result->error();
      // An invalid value's refusal carries the reader's own message after the prefix.
      if (c.expected_error.starts_with("invalid")) {
        EXPECT_GT(answer.result->error().size(), c.expected_error.size());
      }
      EXPECT_TRUE(calls_.empty());
    }
  }
}

// A directory given as a pair is answered as an object, so the screens get one form whichever they
// sent. The text has no spaces and puts formula before path.
TEST_F(RecordArgumentsTest, RecordResultsAnswerInTheirCompactForm) {
  const Answer answer = call("save_directories", json::parse(R"({"directories":[["B","/m/b"]]})"));
  ASSERT_TRUE(answer.result->ok());
  EXPECT_EQ(answer.result->value(), R"([{"formula":"B","path":"/m/b"}])");
}

// Uses the real command table. The label must be present but its value makes no difference, and
// the unknown key x is ignored.
TEST(CommandTable, OpenWindowDevtoolsAnswersNullForAnyLabel) {
  testing::FakeAppHandle app;
  TaskPool tasks(1);
  CommandRegistry registry;
  register_all_commands(registry);
  for (const json& args : {json{{"label", "main"}}, json{{"label", ""}}, json{{"label", "nope"}, {"x", 1}}}) {
    SCOPED_TRACE(args.dump());
    std::optional<CommandResult> result;
    ASSERT_TRUE(dispatch_command(registry, app, tasks, "open_window_devtools", args,
                                 [&](CommandResult r) { result.emplace(std::move(r)); }));
    // Checks first that an answer came at all, since reading an empty optional is undefined.
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ(result->value(), "null");
  }
  std::optional<CommandResult> missing;
  dispatch_command(registry, app, tasks, "open_window_devtools", json::object(),
                   [&](CommandResult r) { missing.emplace(std::move(r)); });
  // Without its label the command is still found, but it is refused before the body runs.
  ASSERT_TRUE(missing && !missing->ok());
  EXPECT_EQ(missing->error(), missing_key_text("open_window_devtools", "label"));
}

// The commands whose bodies exist answer through the table with their own texts.
TEST(CommandTable, BuiltBodiesAreReachableByTheirExactNames) {
  // Set up before any command runs and left without a document, so the commands below start with
  // no stored players.
  testing::TempHome home;
  testing::FakeAppHandle app;
  TaskPool tasks(1);
  CommandRegistry registry;
  register_all_commands(registry);
  // Sends a call through the real table and returns its answer. The callback writes to a local
  // variable, so this fits just commands that answer before dispatch_command returns.
  auto call = [&](std::string_view name, const json& args) {
    std::optional<CommandResult> result;
    const bool handled = dispatch_command(registry, app, tasks, name, args,
                                          [&](CommandResult r) { result.emplace(std::move(r)); });
    EXPECT_TRUE(handled) << name;
    // A command that did not answer gives this failure, so the assertions report a wrong text
    // instead of reading an empty optional.
    return result.value_or(CommandResult(fail("not answered")));
  };
  // No player has been started, so any id is unknown to the bodies.
  const json unknown_player = {{"appRegionAndPlayerId", 123}};
  // Each of these bodies looks the player up and fails with the same text. That text shows that
  // the name led to a real body and that the id reached it.
  for (const char* name : {"get_player_progress", "stop_player", "pause_player", "resume_player",
                           "shutdown_player", "restart_player", "activate_player",
                           "next_player_track"}) {
    SCOPED_TRACE(name);
    const auto answer = call(name, unknown_player);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Player bulunamadı. app_region_and_player_id=123");
  }
  // The volume is refused while the arguments are read, so the message names the key and not the
  // unknown player.
  const auto loud = call("set_player_volume", {{"appRegionAndPlayerId", 123}, {"volumeLevel", 300}});
  ASSERT_FALSE(loud.ok());
  EXPECT_NE(loud.error().find("volumeLevel"), std::string::npos);
  // 255 is the highest accepted volume, so this call gets as far as looking up the player.
  EXPECT_EQ(call("set_player_volume", {{"appRegionAndPlayerId", 123}, {"volumeLevel", 255}}).error(),
            "Player bulunamadı. app_region_and_player_id=123");

  const auto outputs = call("get_audio_outputs", json::object());
  ASSERT_TRUE(outputs.ok()) << outputs.error();
  // With no document stored, the answer is an empty list of players and not an error.
  EXPECT_EQ(json::parse(outputs.value())["players"], json::array());
  // Having no players to start counts as success.
  const auto started = call("start_all_active_players", json::object());
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(started.value(), "null");

  // The capital letter makes this an unknown name, so the callback is not expected to run and does
  // nothing.
  EXPECT_FALSE(dispatch_command(registry, app, tasks, "Stop_player", unknown_player, [](CommandResult) {}));
}

// Of the 20 tasks, the 7 whose number divides by 3 (0, 3, 6, 9, 12, 15, 18) throw, which leaves 13
// to be counted. More tasks throw than the 2 the pool is created with, so a pool that lost a
// thread to each exception would stop before reaching 13.
TEST(TaskPoolTest, ATaskThatThrowsLeavesThePoolWorking) {
  TaskPool tasks(2);
  std::atomic<int> done{0};
  std::promise<void> all;
  for (int i = 0; i < 20; ++i) {
    tasks.spawn([i, &done, &all] {
      if (i % 3 == 0) throw std::runtime_error("task failure");
      // The atomic increment gives each task a different number, so exactly one sees 13 and the
      // promise is set once.
      if (++done == 13) all.set_value();
    });
  }
  // A pool that stopped working would never set the promise, and the time limit reports that as a
  // failure.
  ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(done.load(), 13);
}

}  // namespace
}  // namespace velmar
