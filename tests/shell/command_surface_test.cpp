// The program's command registry against the shared table of the screens' commands
// (src/commands/command_surface.json), which the front end's fake bridge answers from too: a
// command that the screens may call but the program lacks, or one registered under another
// name, thread or argument order, shows here.

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "common/screen_events.h"

namespace velmar {
namespace {

using nlohmann::json;

json read_surface() {
  std::ifstream in(VELMAR_COMMAND_SURFACE_FILE);
  EXPECT_TRUE(in.good()) << VELMAR_COMMAND_SURFACE_FILE;
  return json::parse(in);
}

std::string fill(std::string text, const std::string& field, const std::string& value) {
  const std::string placeholder = "{" + field + "}";
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

TEST(CommandSurface, RegistryHoldsExactlyTheBuiltCommandsOfTheTable) {
  const json surface = read_surface();
  CommandRegistry registry;
  register_all_commands(registry);

  const auto& commands = surface.at("commands");
  ASSERT_EQ(commands.size(), 33u);
  std::set<std::string> in_table;
  for (const auto& command : commands) {
    const std::string name = command.at("name");
    SCOPED_TRACE(name);
    EXPECT_TRUE(in_table.insert(name).second) << "listed twice";
    const CommandEntry* entry = registry.find(name);
    if (!command.value("built", true)) {
      EXPECT_EQ(entry, nullptr) << "registered now: remove its \"built\": false from the table";
      continue;
    }
    ASSERT_NE(entry, nullptr) << "listed as built but not registered";
    EXPECT_EQ(entry->runs == RunsOn::task ? "task" : "main", command.at("runs").get<std::string>());
    EXPECT_EQ(entry->arg_keys, command.at("args").get<std::vector<std::string>>());
    EXPECT_EQ(entry->optional_arg_keys, command.value("optional_args", std::vector<std::string>{}));
  }
  for (const auto& name : registry.names()) {
    EXPECT_TRUE(in_table.count(name)) << name << " is registered but is no command of the screens";
  }
}

TEST(CommandSurface, RejectionTextsAreTheDispatchersOwn) {
  const json rejections = read_surface().at("rejections");
  EXPECT_EQ(fill(rejections.at("not_found"), "command", "Stop_player"), command_not_found_text("Stop_player"));
  EXPECT_EQ(fill(fill(rejections.at("missing_key"), "command", "save_player_setting"), "key", "appRegionAndPlayerId"),
            missing_key_text("save_player_setting", "appRegionAndPlayerId"));
}

// The events the program sends are the ones the screens listen for: a name the screens do not
// know is lost, and one they wait for that the program never declares is never sent.
TEST(CommandSurface, TheProgramsEventsAreTheScreensEvents) {
  const json surface = read_surface();
  std::multiset<std::string> in_table;
  for (const auto& event : surface.at("events")) in_table.insert(event.at("name").get<std::string>());
  const std::multiset<std::string> in_program(std::begin(screen_events::kAll), std::end(screen_events::kAll));
  EXPECT_EQ(in_program, in_table);
}

}  // namespace
}  // namespace velmar
