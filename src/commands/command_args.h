#pragma once
// The argument keys of the screens' commands and how each value is read. A reader refuses a
// value with a short message; the dispatcher adds the command and the key.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "store/json_codec.h"
#include "store/records.h"

namespace velmar {

// An integer that fits a signed 64-bit number; fractions, texts and null are refused.
Result<int64_t> read_player_id_arg(const nlohmann::json& value);
// An integer from 0 to 255.
Result<uint8_t> read_volume_level_arg(const nlohmann::json& value);
// A JSON string.
Result<std::string> read_text_arg(const nlohmann::json& value);

namespace args {

struct AppRegionAndPlayerId {
  static constexpr std::string_view key = "appRegionAndPlayerId";
  using type = int64_t;
  static Result<type> read(const nlohmann::json& value) { return read_player_id_arg(value); }
};

struct VolumeLevel {
  static constexpr std::string_view key = "volumeLevel";
  using type = uint8_t;
  static Result<type> read(const nlohmann::json& value) { return read_volume_level_arg(value); }
};

template <const std::string_view& Key>
struct Text {
  static constexpr std::string_view key = Key;
  using type = std::string;
  static Result<type> read(const nlohmann::json& value) { return read_text_arg(value); }
};

// A key that a call may leave out: the body then gets no value. Read after the required keys.
template <class Arg>
struct Optional {
  static constexpr std::string_view key = Arg::key;
  static constexpr bool optional = true;
  using type = std::optional<typename Arg::type>;
  static Result<type> read(const nlohmann::json& value) {
    auto read = Arg::read(value);
    if (!read) return fail(read.error());
    return type(std::move(read).value());
  }
};

template <const std::string_view& Key, class Record>
struct RecordArg {
  static constexpr std::string_view key = Key;
  using type = Record;
  static Result<type> read(const nlohmann::json& value) { return read_record<Record>(value); }
};

inline constexpr std::string_view kPath = "path";
inline constexpr std::string_view kFilePath = "filePath";
inline constexpr std::string_view kFileName = "fileName";
inline constexpr std::string_view kLabel = "label";
inline constexpr std::string_view kConfig = "config";
inline constexpr std::string_view kPlayers = "players";
inline constexpr std::string_view kDirectories = "directories";
inline constexpr std::string_view kForm = "form";
inline constexpr std::string_view kSettings = "settings";
inline constexpr std::string_view kPlayerKey = "playerKey";

using Path = Text<kPath>;
using FilePath = Text<kFilePath>;
using FileName = Text<kFileName>;
using Label = Text<kLabel>;
using Config = RecordArg<kConfig, AudioOutputsConfig>;
using Players = RecordArg<kPlayers, std::vector<PlayerOutput>>;
using Directories = RecordArg<kDirectories, std::vector<DirectoryItem>>;
using Form = RecordArg<kForm, PlayerSettingUpdate>;
using Settings = RecordArg<kSettings, AppSettings>;
// The `id` of the player a settings window edits, which its player id may stop naming.
using PlayerKey = Optional<Text<kPlayerKey>>;

}  // namespace args
}  // namespace velmar
