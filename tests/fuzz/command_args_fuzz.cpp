// Fuzzes the reading of the screens' command arguments: for every command of the command table
// (src/commands/command_surface.json), the dispatcher's reading of each of its keys through that
// key's reader, on arguments parsed the way the bridge parses a call. No command body runs.
// The first input byte picks the command, the rest is the arguments' JSON text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_args.h"
#include "commands/dispatcher.h"

namespace {

using velmar::command_detail::read_arg;

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "command_args_fuzz: %s\n", what.c_str());
  std::abort();
}

using KeyReader = bool (*)(std::string_view command, const nlohmann::json& args);

// The dispatcher's reading of one key: a refusal always names the command and the key.
template <class Arg>
bool read_key(std::string_view command, const nlohmann::json& args) {
  std::optional<typename Arg::type> value;
  std::string error;
  const bool ok = read_arg<Arg>(command, args, value, error);
  if (ok != value.has_value()) fault("a reading whose verdict and value disagree");
  if (!ok && (error.find(command) == std::string::npos || error.find(Arg::key) == std::string::npos)) {
    fault("a refusal that does not name both the command and the key: " + error);
  }
  return ok;
}

template <class... Args>
std::map<std::string, KeyReader, std::less<>> readers_of() {
  return {{std::string(Args::key), &read_key<Args>}...};
}

struct Command {
  std::string name;
  std::vector<KeyReader> keys;
};

std::vector<Command> load_commands() {
  namespace a = velmar::args;
  const auto readers = readers_of<a::AppRegionAndPlayerId, a::VolumeLevel, a::Path, a::FilePath,
                                  a::FileName, a::Label, a::Config, a::Players, a::Directories,
                                  a::Form, a::Settings, a::PlayerKey>();
  std::ifstream file(VELMAR_COMMAND_SURFACE_FILE);
  const auto surface = nlohmann::json::parse(file);
  std::vector<Command> commands;
  for (const auto& entry : surface.at("commands")) {
    Command command{entry.at("name").get<std::string>(), {}};
    std::vector<std::string> keys = entry.at("args").get<std::vector<std::string>>();
    for (const auto& key : entry.value("optional_args", std::vector<std::string>{})) keys.push_back(key);
    for (const auto& key : keys) {
      const auto found = readers.find(key);
      // A new argument key must be added here, or it would go unfuzzed.
      if (found == readers.end()) fault("no reader for the key " + key);
      command.keys.push_back(found->second);
    }
    commands.push_back(std::move(command));
  }
  if (commands.empty()) fault("the command table is empty");
  return commands;
}

const std::vector<Command>& commands() {
  static const std::vector<Command> table = load_commands();
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)commands();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Command& command = commands()[data[0] % commands().size()];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  // As the bridge: a call's text that is not JSON is refused before any command is looked up.
  const nlohmann::json args = nlohmann::json::parse(text, nullptr, false);
  if (args.is_discarded()) return 0;
  // Reading order as the dispatcher's: the first refused key ends the call.
  for (KeyReader read : command.keys) {
    if (!read(command.name, args)) break;
  }
  return 0;
}
