// Writes into a data folder that refuses them, as a full or read-only disk does: a clear error,
// the stored document byte for byte as it was (also when the disk fills up halfway through the
// new text), no temporary file left, and the next write after the mend works.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "store/document_store.h"
#include "store/document_store_fixture.h"
#include "store/json_codec.h"
#include "support/private_mounts.h"
#include "support/record_printers.h"

namespace velmar::testing {
namespace {

[[maybe_unused]] ::testing::Environment* const private_mounts =
    ::testing::AddGlobalTestEnvironment(new PrivateMounts);

struct DiskFault {
  std::string name;
  std::string error;
  std::function<void(const SmallDisk&)> break_it;
  std::function<void(const SmallDisk&)> mend_it;
};

void PrintTo(const DiskFault& fault, std::ostream* out) { *out << fault.name; }

class RefusingDiskTest : public StoreTest, public ::testing::WithParamInterface<DiskFault> {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    disk.emplace(path.parent_path(), "1m");
    ASSERT_EQ(disk->problem(), "");
  }
  void TearDown() override { disk.reset(); }

  std::optional<SmallDisk> disk;
};

// About 100 KiB of text: more than the room left in the half-full case.
AudioOutputsConfig large_document(const std::string& branch) {
  std::vector<PlayerOutput> players;
  for (int p = 0; p < 60; ++p) {
    PlayerOutput player = make_player(fmt::format("p{}", p), p);
    player.advertisiment.resize(4);
    player.announcements.resize(4);
    players.push_back(player);
  }
  AudioOutputsConfig config = make_document(players);
  config.settings.branch_name = branch;
  return config;
}

TEST_P(RefusingDiskTest, RefusedWritesLeaveTheStoredDocumentWholeAndSaySo) {
  const DiskFault& fault = GetParam();
  ASSERT_TRUE(write_json(path, make_document({make_player("stored")})).ok());
  const std::string before = read_file(path);
  const AudioOutputsConfig next = large_document("yeni");
  ASSERT_GT(write_document(next).size(), 64u * 1024);
  fault.break_it(*disk);

  // A wholesale write and a command's cycle alike.
  const Status written = write_json(path, next);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), fault.error);
  const auto cycle = modify_audio_outputs(path, [&](AudioOutputsConfig& config) {
    config.players = next.players;
    return true;
  });
  ASSERT_TRUE(cycle.write);
  EXPECT_EQ(cycle.status().error(), fault.error);

  EXPECT_EQ(read_file(path), before);
  EXPECT_EQ(read_audio_outputs(path), make_document({make_player("stored")}));
  std::vector<std::string> left = stray_files(path.parent_path());
  std::erase(left, "filler");
  EXPECT_TRUE(left.empty()) << left.front();

  fault.mend_it(*disk);
  ASSERT_TRUE(write_json(path, next).ok());
  EXPECT_EQ(read_audio_outputs(path), next);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RefusingDiskTest,
    ::testing::Values(
        DiskFault{"Full", "JSON yazılamadı: No space left on device",
                  [](const SmallDisk& disk) { disk.fill_up(); },
                  [](const SmallDisk& disk) { disk.empty_out(); }},
        // The new text starts to go in and the disk fills up under it.
        DiskFault{"FullHalfway", "JSON yazılamadı: No space left on device",
                  [](const SmallDisk& disk) { disk.fill_up(16 * 1024); },
                  [](const SmallDisk& disk) { disk.empty_out(); }},
        DiskFault{"ReadOnly", "JSON yazılamadı: Read-only file system",
                  [](const SmallDisk& disk) { disk.remount_read_only(true); },
                  [](const SmallDisk& disk) { disk.remount_read_only(false); }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velmar::testing
