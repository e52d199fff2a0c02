/*
 * Gives each store test a data folder of its own and small documents with known contents.
 * StoreTest builds the temporary home and the app handle, then SetUp asks audio_outputs_path for
 * the document's place, so a test starts with a path and no document. The builders fill the
 * records that tests write and compare, and the folder and inode helpers show leftovers and
 * replaced files.
 */
#pragma once
// Shared set-up of the store suites: a temporary home, a test app handle, small documents.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/document_store.h"
#include "store/records.h"
#include "support/fake_app_handle.h"
#include "support/temp_home.h"

namespace velmar::testing {

inline PlayerOutput make_player(std::string id, std::optional<int64_t> region_id = std::nullopt) {
  PlayerOutput player;
  player.id = std::move(id);
  // Uses player.id, since the parameter id has been moved from by now; "a" gives "Zone a".
  player.player_name = "Zone " + player.id;
  player.channel_mode = "L";
  player.device_key = "headphones__2ch__48000hz";
  player.name = "Headphones";
  player.channels = 2;
  player.sample_rate = 48000;
  player.app_region_and_player_id = region_id;
  return player;
}

inline AudioOutputsConfig make_document(std::vector<PlayerOutput> players) {
  AudioOutputsConfig config;
  config.players = std::move(players);
  config.directories.push_back({"A", "/music/a"});
  config.black_lists.push_back({"bad.mp3", "/music/a/bad.mp3"});
  config.settings.branch_name = "Merkez Şube";
  return config;
}

// Names in the folder other than the document itself (temporary files left behind).
inline std::vector<std::string> stray_files(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  // With an error_code, a folder that cannot be opened gives an empty list instead of a throw.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    if (entry.path().filename() != "config_data.json") names.push_back(entry.path().filename());
  }
  return names;
}

inline ino_t inode_of(const std::filesystem::path& path) {
  struct stat info {};
  // Two failed lookups both give 0 and compare equal, so callers need an existing file.
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_ino;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::filesystem::path> resolved = audio_outputs_path(app);
    ASSERT_TRUE(resolved.ok()) << resolved.error();
    path = *resolved;
  }

  // Declared before app, so the home is set up before the handle is built and outlives it.
  TempHome home;
  FakeAppHandle app;
  std::filesystem::path path;
};

}  // namespace velmar::testing
