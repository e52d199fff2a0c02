// What a failed comparison of documents, records and folder trees shows: the JSON the store
// writes and the paths of the files, with gtest's line diff naming what differs.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "store/json_codec.h"
#include "support/record_printers.h"
#include "support/temp_home.h"
#include "support/tree_snapshot.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

AudioOutputsConfig document_with_volume(uint8_t volume) {
  AudioOutputsConfig config;
  PlayerOutput player;
  player.id = "p1";
  player.volume_level = volume;
  config.players = {player};
  config.black_lists = {{"a.mp3", "/m/a.mp3"}};
  return config;
}

TEST(Printers, ADocumentShowsItsTextAndAFailedComparisonTheFieldThatDiffers) {
  const AudioOutputsConfig stored = document_with_volume(50);
  EXPECT_EQ(::testing::PrintToString(stored), ::testing::PrintToString(write_document(stored)));

  const AudioOutputsConfig changed = document_with_volume(80);
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(changed, stored), "With diff:");
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(changed, stored), R"(-      \"volume_level\": 80,)");
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(changed, stored), R"(+      \"volume_level\": 50,)");
}

TEST(Printers, ARecordShowsItsCompactText) {
  const BlackListItem entry{"a.mp3", "/m/a.mp3"};
  EXPECT_EQ(::testing::PrintToString(entry), write_compact(entry));
  EXPECT_EQ(::testing::PrintToString(std::vector<BlackListItem>{entry}),
            R"({ {"file_name":"a.mp3","file_path":"/m/a.mp3"} })");
}

TEST(Printers, AFailedComparisonOfTreesNamesTheFileThatChanged) {
  testing::TempHome home;
  const fs::path root = home.root() / "tree";
  // More files than gtest shows of a map, the changed one last.
  for (int i = 0; i < 40; ++i) testing::write_file(root / "music" / fmt::format("{:02}.mp3", i), "xx");
  fs::create_symlink("music/00.mp3", root / "link.mp3");
  const testing::TreeSnapshot before = testing::snapshot_tree(root);

  testing::write_file(root / "music" / "39.mp3", "xxxx");
  const testing::TreeSnapshot after = testing::snapshot_tree(root);
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(after, before), "\n-music/39.mp3: file, 4 bytes #");
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(after, before), "\n+music/39.mp3: file, 2 bytes #");

  const std::string printed = ::testing::PrintToString(before.at("link.mp3"));
  EXPECT_EQ(printed.rfind("link -> music/00.mp3, mode 120777, mtime ", 0), 0u) << printed;
  // A file's bytes are left out: only its size and a digest.
  EXPECT_EQ(::testing::PrintToString(before.at("music/00.mp3")).find("xx"), std::string::npos);
}

}  // namespace
}  // namespace velmar
