// A player goes on through its folders while the data folder cannot be written (full, or mounted
// read-only): the document stays whole and unchanged, the positions move on in memory, the
// failure is said once, and the positions reach the document once a write succeeds again.
//
// The data folder is a small tmpfs (see support/private_mounts.h).

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/folder_player.h"
#include "engine_fixture.h"
#include "support/private_mounts.h"

namespace velmar {
namespace {

using testing::advertisement_rule;
using testing::EngineTest;
using testing::folder_player;
using testing::read_file;

using testing::PrivateMounts;
using testing::SmallDisk;

[[maybe_unused]] ::testing::Environment* const private_mounts =
    ::testing::AddGlobalTestEnvironment(new PrivateMounts);

// How the data folder is made to refuse writes, and given back.
struct DiskFault {
  std::string name;
  std::string error;  // the store's text for a refused write
  std::function<void(const SmallDisk& disk)> break_it;
  std::function<void(const SmallDisk& disk)> mend_it;
};

void PrintTo(const DiskFault& fault, std::ostream* out) { *out << fault.name; }

DiskFault full_disk() {
  return {"Full", "JSON yazılamadı: No space left on device",
          [](const SmallDisk& disk) { disk.fill_up(); },
          [](const SmallDisk& disk) { disk.empty_out(); }};
}

DiskFault read_only_disk() {
  return {"ReadOnly", "JSON yazılamadı: Read-only file system",
          [](const SmallDisk& disk) { disk.remount_read_only(true); },
          [](const SmallDisk& disk) { disk.remount_read_only(false); }};
}

class UnwritableDataFolderTest : public EngineTest,
                                 public ::testing::WithParamInterface<DiskFault> {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    folder = config_path.parent_path();
    disk.emplace(folder, "128k");
    ASSERT_EQ(disk->problem(), "");
  }

  void TearDown() override {
    EngineTest::TearDown();
    disk.reset();
  }

  // Files in the data folder other than the document and the filler.
  std::vector<std::string> strays() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename();
      if (name != "config_data.json" && name != "filler") names.push_back(name);
    }
    return names;
  }

  std::filesystem::path folder;
  std::optional<SmallDisk> disk;
};

TEST_P(UnwritableDataFolderTest, PlaybackMovesOnInMemoryAndIsStoredWhenWritesWork) {
  const DiskFault& fault = GetParam();
  AudioOutputsConfig config;
  PlayerOutput player = folder_player("p", "A", 101);
  player.advertisiment_active = true;
  player.advertisiment = {advertisement_rule("r", make_folder("ads", {"AD1.wav", "AD2.wav"}), 1, 1)};
  config.players.push_back(player);
  config.directories = {{"A", make_folder("a", {"A1.wav", "A2.wav", "A3.wav"})}};
  save(config);
  const std::string stored = read_file(config_path);
  fault.break_it(*disk);

  // While the folder refuses writes the document must never change; the eighth file gives the
  // folder back, and the tenth stops the player.
  std::vector<std::string> seen_while_broken;
  std::vector<std::vector<std::string>> strays_while_broken;
  files.on_start = [&](size_t index, const std::string&, const PlayerRuntimeHandle&) {
    if (index < 8) {
      if (read_file(config_path) != stored) seen_while_broken.push_back(read_file(config_path));
      strays_while_broken.push_back(strays());
    }
    if (index == 7) fault.mend_it(*disk);
    if (index == 9) stop_player_runtime("p");
  };
  ::testing::internal::CaptureStderr();
  start_player_runtime(app, config_path, "p");
  const bool ended = thread_ended("p");
  const std::string errors = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended);

  // Without the positions in memory every turn would start A1 and AD1 again.
  EXPECT_EQ(files.names(), (std::vector<std::string>{"A1.wav", "AD1.wav", "A2.wav", "AD2.wav",
                                                     "A3.wav", "AD1.wav", "A1.wav", "AD2.wav",
                                                     "A2.wav", "AD1.wav"}));
  EXPECT_TRUE(seen_while_broken.empty()) << "the document changed while it could not be written";
  for (const auto& left : strays_while_broken) EXPECT_TRUE(left.empty()) << left.front();
  EXPECT_EQ(errors, "POSITIONS NOT SAVED: p: " + fault.error + "\nPOSITIONS SAVED: p\n");

  // The first write that worked stored where playback had got to.
  const PlayerOutput after = load_player("p");
  EXPECT_EQ(after.player_formules_follow, (std::map<std::string, uint64_t>{{"A", 2}}));
  ASSERT_EQ(after.advertisiment.size(), 1u);
  EXPECT_EQ(after.advertisiment[0].follow_index, 1u);
  EXPECT_EQ(after.advertisiment[0].ad_counter, 5u);
  EXPECT_EQ(after.advertisiment[0].song_counter, 0u);
  EXPECT_EQ(after.is_playing, 0);
  EXPECT_TRUE(strays().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, UnwritableDataFolderTest,
                         ::testing::Values(full_disk(), read_only_disk()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velmar
