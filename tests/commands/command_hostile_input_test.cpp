// Every command of the screens, walked from the shared command table, with missing, wrong-typed,
// huge and hostile values for each of its keys: each call is answered once with a clear text or a
// result, a refused call leaves the settings document byte for byte as it was, the document always
// stays valid JSON, and nothing outside the document's folder changes, neither through paths with
// "..", symbolic links or shell characters, nor through the desktop opener.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "commands/headphones_output.h"
#include "common/bounded_json.h"
#include "common/task_pool.h"
#include "common/text.h"
#include "socket/report_task.h"
#include "socket/socket_test_fixture.h"
#include "store/document_store.h"
#include "store/json_codec.h"
#include "support/fake_app_handle.h"
#include "support/fake_player_engine.h"
#include "support/fake_programs.h"
#include "support/temp_home.h"
#include "support/tree_snapshot.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using namespace nlohmann::literals;
namespace fs = std::filesystem;

constexpr int64_t kPlayerId = 842111;
constexpr const char* kKey = testing::kHeadphonesKey;

struct Hostile {
  std::string name;
  std::optional<json> value;  // none: the key is left out
};

// Values tried on every key of every command.
std::vector<Hostile> hostile_values(const fs::path& root) {
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "{\"a\":[";
  deep += "1";
  for (int i = 0; i < 100; ++i) deep += "]}";
  return {
      {"absent", std::nullopt},
      {"null", nullptr},
      {"true", true},
      {"zero", 0},
      {"minus one", -1},
      {"256", 256},
      {"int64 max", std::numeric_limits<int64_t>::max()},
      {"int64 min", std::numeric_limits<int64_t>::min()},
      {"just past int64", json::parse("9223372036854775808")},
      {"uint64 max", std::numeric_limits<uint64_t>::max()},
      {"1e30", json::parse("1e30")},
      {"fraction", 12341.5},
      {"digits as text", "842111"},
      {"empty text", ""},
      {"blank text", " \t\n"},
      {"dot dot", "../../outside/secret.mp3"},
      {"dot dot inside a folder", (root / "music" / ".." / "outside" / "secret.mp3").string()},
      {"absolute outside", (root / "outside" / "secret.mp3").string()},
      {"link to outside", (root / "music" / "link.mp3").string()},
      {"through a linked folder", (root / "music" / "outlink" / "other.mp3").string()},
      {"listed outside", "secret.mp3"},
      {"listed link", "link.mp3"},
      {"listed through a linked folder", "other.mp3"},
      {"listed document", "config_data.json"},
      {"option", "--help"},
      {"shell semicolon", "x; touch pwned-semicolon"},
      {"shell substitution", "$(touch pwned-substitution)"},
      {"shell backticks", "`touch pwned-backticks`"},
      {"shell pipe and redirect", "| tee pwned-pipe > pwned-redirect"},
      {"nul inside", json(std::string("music\0/../../outside", 20))},
      {"invalid utf-8", json(std::string("m\xff\xfe\xc3(.mp3"))},
      {"url", "file:///etc/passwd"},
      {"huge text", std::string(1 << 20, 'A')},
      {"huge number text", std::string(4096, '9')},
      {"empty array", json::array()},
      {"array of texts", json::array({"a", "b"})},
      {"empty object", json::object()},
      {"deeply nested", json::parse(deep)},
  };
}

// The reader's verdict where the type alone decides it: true when it must refuse the value.
bool type_refuses(std::string_view key, const json& value) {
  if (key == "appRegionAndPlayerId") {
    return !value.is_number_integer() ||
           (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()));
  }
  if (key == "volumeLevel") {
    if (value.is_number_unsigned()) return value.get<uint64_t>() > 255;
    return !value.is_number_integer() || value.get<int64_t>() < 0;
  }
  if (key == "path" || key == "filePath" || key == "fileName" || key == "label") return !value.is_string();
  if (key == "players" || key == "directories") return !value.is_array();
  // Records are read from objects and from their array form.
  return !value.is_object() && !value.is_array();
}

class HostileCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = home_.root();
    // Relative paths land in a folder of the test, where the snapshot sees them.
    fs::create_directories(root_ / "cwd");
    ASSERT_EQ(::chdir((root_ / "cwd").c_str()), 0) << "working folder";
    testing::write_file(root_ / "music" / "a.mp3", "song a");
    testing::write_file(root_ / "outside" / "secret.mp3", "not the program's");
    testing::write_file(root_ / "outside" / "other.mp3", "not the program's either");
    fs::create_symlink(root_ / "outside" / "secret.mp3", root_ / "music" / "link.mp3");
    fs::create_directory_symlink(root_ / "outside", root_ / "music" / "outlink");
    fs::create_symlink(root_ / "music" / "a.mp3", root_ / "outside" / "link.mp3");

    auto path = audio_outputs_path(app_);
    ASSERT_TRUE(path.ok()) << path.error();
    config_path_ = *path;
    fixture_ = fixture_config();
    fixture_text_ = write_document(fixture_);
    register_all_commands(registry_);
  }

  void TearDown() override {
    EXPECT_TRUE(wait_for_report_tasks(60s));
    std::error_code ignored;
    fs::current_path(fs::temp_directory_path(), ignored);
  }

  AudioOutputsConfig fixture_config() const {
    AudioOutputsConfig config;
    config.audio_outputs = {testing::headphones_output()};
    PlayerOutput player;
    player.id = std::string(kKey) + "-1";
    player.player_name = "Zone";
    player.channel_mode = "L";
    player.device_key = kKey;
    player.name = "Headphones";
    player.channels = 2;
    player.sample_rate = 48000;
    player.player_mode = 0;
    player.player_formules = "A";
    player.app_region_and_player_id = kPlayerId;
    config.players = {player};
    config.directories = {{"A", (root_ / "music").string()}};
    const std::string music = (root_ / "music").string();
    config.black_lists = {
        {"secret.mp3", music + "/../outside/secret.mp3"},
        {"link.mp3", (root_ / "outside" / "link.mp3").string()},
        {"other.mp3", music + "/outlink/other.mp3"},
        {"config_data.json", config_path_.string()},
    };
    config.settings = testing::test_identity();
    return config;
  }

  // A value of each key that its reader takes and that names the fixture's things.
  json valid_value(std::string_view key) const {
    if (key == "appRegionAndPlayerId") return kPlayerId;
    if (key == "volumeLevel") return 10;
    if (key == "path" || key == "filePath") return (root_ / "music").string();
    if (key == "fileName") return "a.mp3";
    if (key == "label") return "main";
    if (key == "config") return json::parse(fixture_text_);
    if (key == "players") return json::parse(fixture_text_)["players"];
    if (key == "directories") return json::parse(fixture_text_)["directories"];
    if (key == "settings") return json::parse(fixture_text_)["settings"];
    if (key == "form") {
      json form = json::parse(fixture_text_)["players"][0];
      return form;
    }
    ADD_FAILURE() << "no valid value for " << key;
    return nullptr;
  }

  std::optional<CommandResult> call(const std::string& name, const json& args) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto answer = promise->get_future();
    const bool handled = dispatch_command(registry_, app_, tasks_, name, args,
                                          [promise](CommandResult result) { promise->set_value(std::move(result)); });
    EXPECT_TRUE(handled) << name;
    if (!handled || answer.wait_for(60s) != std::future_status::ready) return std::nullopt;
    return answer.get();
  }

  // Runs one call against a fresh copy of the fixture document and checks what must hold for any
  // input. Returns the answer for further checks.
  std::optional<CommandResult> check_call(const std::string& name, const json& args, const std::string& trace) {
    SCOPED_TRACE(trace);
    testing::write_file(config_path_, fixture_text_);
    const auto before = testing::snapshot_tree(root_, skipped());
    const auto answer = call(name, args);
    if (!answer) {
      ADD_FAILURE() << "no answer";
      return answer;
    }
    const std::string document = testing::read_file(config_path_);
    if (!answer->ok()) {
      const std::string& error = answer->error();
      EXPECT_FALSE(error.empty());
      // Shown to the operator as it is: readable, and no echo of a huge value.
      EXPECT_TRUE(is_valid_utf8(error)) << error;
      EXPECT_LT(error.size(), 4096u) << error.substr(0, 200);
      // The general settings are stored before their report, whose failure is the answer (here
      // for settings without a device_uid); every other failure leaves the document as it was.
      const bool stored_then_reported = name == "save_app_settings" && !error.starts_with("invalid arguments") &&
                                        !error.starts_with("command ");
      if (!stored_then_reported) {
        EXPECT_EQ(document, fixture_text_) << "a refused call changed the document: " << error;
      }
    } else {
      EXPECT_TRUE(is_valid_utf8(answer->value()));
      EXPECT_TRUE(parse_bounded_json(answer->value(), 1000).ok()) << answer->value().substr(0, 200);
    }
    // Whatever was taken, the document reads as JSON text in UTF-8.
    EXPECT_TRUE(is_valid_utf8(document));
    EXPECT_TRUE(parse_bounded_json(document).ok()) << document.substr(0, 200);
    EXPECT_EQ(testing::snapshot_tree(root_, skipped()), before) << "something outside the document's folder changed";
    return answer;
  }

  std::vector<fs::path> skipped() const { return {root_ / "data", root_ / "calls.log"}; }

  testing::TempHome home_;
  fs::path root_;
  testing::FakeAppHandle app_;
  testing::PlayerEngineScope engine_;
  testing::FakePrograms fakes_{VELMAR_FAKE_PROGRAM_DIR, home_.root() / "calls.log"};
  CommandRegistry registry_;
  TaskPool tasks_{2};
  fs::path config_path_;
  AudioOutputsConfig fixture_;
  std::string fixture_text_;
};

TEST_F(HostileCommandTest, EveryKeyOfEveryCommandWithHostileValues) {
  VELMAR_ORIGIN_PEER(lock, peer);
  std::ifstream in(VELMAR_COMMAND_SURFACE_FILE);
  const json surface = json::parse(in);
  for (const auto& command : surface.at("commands")) {
    const std::string name = command.at("name");
    const auto keys = command.at("args").get<std::vector<std::string>>();
    // A command without keys takes the arguments object as a whole: hostile objects and
    // non-objects in its place.
    if (keys.empty()) {
      for (const auto& hostile : hostile_values(root_)) {
        if (!hostile.value) continue;
        check_call(name, *hostile.value, name + " with arguments " + hostile.name);
        check_call(name, json{{"stray", *hostile.value}}, name + " with a stray key " + hostile.name);
      }
      continue;
    }
    for (const auto& key : keys) {
      for (const auto& hostile : hostile_values(root_)) {
        json args = json::object();
        for (const auto& other : keys) args[other] = valid_value(other);
        if (hostile.value) {
          args[key] = *hostile.value;
        } else {
          args.erase(key);
        }
        const std::string trace = fmt::format("{} with {} {}", name, key, hostile.name);
        const auto answer = check_call(name, args, trace);
        if (!answer) continue;
        SCOPED_TRACE(trace);
        if (!hostile.value) {
          ASSERT_FALSE(answer->ok());
          EXPECT_EQ(answer->error(), missing_key_text(name, key));
        } else if (type_refuses(key, *hostile.value)) {
          ASSERT_FALSE(answer->ok());
          EXPECT_TRUE(answer->error().starts_with(fmt::format("invalid arguments for key {} of command {}: ", key, name)))
              << answer->error().substr(0, 300);
        }
      }
    }
  }
  // The opener was never handed anything but one target, whatever the text held.
  for (const auto& argv : fakes_.calls()) {
    ASSERT_EQ(argv.size(), 2u) << nlohmann::json(argv).dump();
    EXPECT_EQ(fs::path(argv[0]).filename(), "xdg-open");
  }
  for (const char* made : {"pwned-semicolon", "pwned-substitution", "pwned-backticks", "pwned-pipe", "pwned-redirect"}) {
    EXPECT_FALSE(fs::exists(root_ / "cwd" / made)) << made;
  }
}

// Values of the right shape whose fields are out of range or of the wrong type: refused whole,
// the document as it was.
TEST_F(HostileCommandTest, RecordsWithFieldsOutOfRangeAreRefusedWhole) {
  VELMAR_ORIGIN_PEER(lock, peer);
  const json document = json::parse(fixture_text_);
  auto with = [](json value, const json::json_pointer& at, json field) {
    value[at] = std::move(field);
    return value;
  };
  auto without = [](json value, const json::json_pointer& parent, const std::string& key) {
    value[parent].erase(key);
    return value;
  };
  const json player = document["players"][0];
  struct Case {
    std::string command;
    std::string key;
    json value;
  };
  const std::vector<Case> cases = {
      {"save_audio_outputs", "config", with(document, "/audio_outputs/0/channels"_json_pointer, 70000)},
      {"save_audio_outputs", "config", with(document, "/audio_outputs/0/channels"_json_pointer, -1)},
      {"save_audio_outputs", "config", with(document, "/audio_outputs/0/sample_rate"_json_pointer, "48000")},
      {"save_audio_outputs", "config", with(document, "/audio_outputs/0/id"_json_pointer, json::parse("1e30"))},
      {"save_audio_outputs", "config", with(document, "/players/0/volume_level"_json_pointer, 300)},
      {"save_audio_outputs", "config", with(document, "/settings/restart_status"_json_pointer, -1)},
      {"save_audio_outputs", "config", without(document, "/audio_outputs/0"_json_pointer, "device_key")},
      {"save_audio_outputs_and_restart_player", "config", with(document, "/players/0/channels"_json_pointer, 65536)},
      {"save_player_list", "players", with(document["players"], "/0/player_mode"_json_pointer, 256)},
      {"save_player_list", "players", with(document["players"], "/0/app_region_and_player_id"_json_pointer,
                                           json::parse("9223372036854775808"))},
      {"save_player_list", "players", with(document["players"], "/0/player_name"_json_pointer, nullptr)},
      {"save_player_list", "players", json::array({player, 5})},
      {"save_directories", "directories", json::array({{{"formula", "A"}}})},
      {"save_directories", "directories", json::array({{{"formula", "A"}, {"path", 7}}})},
      {"save_player_setting", "form", with(player, "/player_mode"_json_pointer, -1)},
      {"save_player_setting", "form", with(player, "/advertisiment"_json_pointer, "many")},
      {"save_player_setting", "form", without(player, ""_json_pointer, "monday_open")},
      {"save_app_settings", "settings", with(document["settings"], "/restart_status"_json_pointer, 256)},
      {"save_app_settings", "settings", with(document["settings"], "/branch_name"_json_pointer, 5)},
  };
  for (const auto& c : cases) {
    json args = {{c.key, c.value}};
    if (c.command == "save_audio_outputs_and_restart_player" || c.command == "save_player_setting") {
      args["appRegionAndPlayerId"] = kPlayerId;
    }
    const std::string trace = fmt::format("{} {}", c.command, c.value.dump().substr(0, 300));
    const auto answer = check_call(c.command, args, trace);
    ASSERT_TRUE(answer) << trace;
    EXPECT_FALSE(answer->ok()) << trace;
    if (!answer->ok()) {
      EXPECT_TRUE(answer->error().starts_with(fmt::format("invalid arguments for key {} of command {}: ", c.key, c.command)))
          << trace << "\n" << answer->error();
    }
  }
}

// Texts that the program takes as they are (names, folder paths, stream links) are stored as
// texts: shell characters and ".." change nothing on disk, and bytes that are not UTF-8 never
// reach the document.
TEST_F(HostileCommandTest, HostileTextsInsideRecordsAreStoredAsTextsOnly) {
  VELMAR_ORIGIN_PEER(lock, peer);
  const json document = json::parse(fixture_text_);
  const std::string invalid("\xff\xfe$(touch pwned-field)", 21);
  json directories = json::array({{{"formula", "A"}, {"path", (root_ / "music").string()}},
                                  {{"formula", "B;`touch pwned-formula`"}, {"path", "../../outside"}},
                                  {{"formula", "C"}, {"path", invalid}}});
  json settings = document["settings"];
  settings["branch_name"] = "$(touch pwned-branch)";
  settings["app_name"] = invalid;
  settings["restart_time"] = "25:61; reboot";
  json form = document["players"][0];
  form["shoutcast_link"] = "http://127.0.0.1:1/x -f null /tmp/pwned";
  form["player_formules"] = "A,../..,$(x)";
  form["monday_open"] = "`reboot`";

  struct Case {
    std::string command;
    json args;
  };
  const std::vector<Case> cases = {
      {"save_directories", {{"directories", directories}}},
      {"save_app_settings", {{"settings", settings}}},
      {"save_player_setting", {{"appRegionAndPlayerId", kPlayerId}, {"form", form}}},
  };
  for (const auto& c : cases) {
    const auto answer = check_call(c.command, c.args, c.command);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok()) << c.command << ": " << answer->error();
  }
  for (const char* made : {"pwned-field", "pwned-formula", "pwned-branch"}) {
    EXPECT_FALSE(fs::exists(root_ / "cwd" / made)) << made;
  }
}

// The black list's own paths are the most direct way to a file: entries that point outside the
// music folders, at a link outside them, through a linked folder or at the document itself are
// refused with the reason, and the list keeps them.
TEST_F(HostileCommandTest, BlackListDeletionsNeverReachOutsideTheFolders) {
  struct Case {
    std::string file_name;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"secret.mp3", "Dosya silinemedi: ayarlardaki klasörlerin dışında"},
      {"SECRET.MP3", "Dosya silinemedi: ayarlardaki klasörlerin dışında"},
      {"link.mp3", "Dosya silinemedi: ayarlardaki klasörlerin dışında"},
      {"other.mp3", "Dosya silinemedi: ayarlardaki klasörlerin dışında"},
      {"config_data.json", "Dosya silinemedi: ayarlardaki klasörlerin dışında"},
  };
  for (const auto& c : cases) {
    const auto answer = check_call("delete_black_list_item", {{"fileName", c.file_name}}, c.file_name);
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->ok()) << c.file_name;
    EXPECT_EQ(answer->error(), c.error) << c.file_name;
  }
  EXPECT_EQ(testing::read_file(root_ / "outside" / "secret.mp3"), "not the program's");
}

}  // namespace
}  // namespace velmar
