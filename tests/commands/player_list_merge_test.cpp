#include "commands/player_list_merge.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/headphones_output.h"
#include "support/record_printers.h"

namespace velmar {
namespace {

constexpr const char* kKey = testing::kHeadphonesKey;

// A stored player with settings of its own, told apart by its volume.
PlayerOutput stored_player(std::string id, std::optional<int64_t> region_id, uint8_t volume) {
  PlayerOutput p = testing::headphones_player(std::move(id));
  p.volume_level = volume;
  p.player_formules = "A";
  p.player_formules_follow = {{"A", volume}};
  p.app_region_and_player_id = region_id;
  return p;
}

// A row as the list screen sends it: the player as it read it, with the row's id and player id.
PlayerOutput row_of(const PlayerOutput& read, std::string row_id, int64_t region_id) {
  PlayerOutput row = read;
  row.id = std::move(row_id);
  row.app_region_and_player_id = region_id;
  row.volume_level = 1;  // what the screen read long ago
  row.player_formules_follow.clear();
  return row;
}

std::vector<int> volumes(const PlayerListMerge& merge) {
  std::vector<int> found;
  for (const auto& player : merge.players) found.push_back(player.volume_level);
  return found;
}

// Which stored player each row is saved as, by the volume each stored player has; 1 is a row
// stored as sent.
TEST(MergePlayerList, EachRowFindsTheStoredPlayerItWasReadFrom) {
  struct Case {
    const char* what;
    std::vector<PlayerOutput> stored;
    std::vector<PlayerOutput> rows;
    std::vector<int> volumes;
  };
  const PlayerOutput a = stored_player("h-1", 842111, 10);
  const PlayerOutput twin = stored_player("h-1", 842111, 20);
  const PlayerOutput gone_left = stored_player("gone-1", 0, 30);
  const PlayerOutput gone_right = stored_player("gone-2", std::nullopt, 40);
  const PlayerOutput without_id = stored_player("", 842112, 50);
  const Case cases[] = {
      {"by the id it carries, whatever its player id says now", {a}, {row_of(a, "h-1", 0)}, {10}},
      {"two players of one id, in order", {a, twin}, {row_of(a, "h-1", 842111), row_of(twin, "h-1", 842111)}, {10, 20}},
      {"players whose player id is 0 each keep their own", {gone_left, gone_right},
       {row_of(gone_right, "gone-2", 0), row_of(gone_left, "gone-1", 0)}, {40, 30}},
      {"a player without an id, by its player id above 0", {a, without_id},
       {row_of(without_id, "saved-1", 842112), row_of(a, "h-1", 842111)}, {50, 10}},
      {"a new row with player id 0 is new, even beside stored players with player id 0", {gone_left, gone_right},
       {row_of(gone_left, "empty-0-1700000000000", 0)}, {1}},
      {"a player id does not take a player that a later row names by its id", {a},
       {row_of(a, "other-1", 842111), row_of(a, "h-1", 842111)}, {1, 10}},
      {"a row whose player is no longer stored is stored as sent", {}, {row_of(a, "h-1", 842111)}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(volumes(merge_player_list(c.stored, c.rows)), c.volumes);
  }
}

TEST(MergePlayerList, OnlyTheListsFieldsComeFromTheRow) {
  PlayerOutput stored = stored_player("h-1", 842111, 35);
  stored.input_source_audio_device_channel_id = 7;
  stored.input_source_channel_mode = "L";
  stored.is_playing = 1;
  stored.current_file = "/m/a/3.mp3";

  PlayerOutput row = row_of(stored, "h-1", 842111);
  row.player_name = "Bahçe";
  row.channel_mode = "R";
  row.device_key = "usb__2ch__44100hz";
  row.name = "USB";
  row.channels = 2;
  row.sample_rate = 44100;
  row.is_default = true;
  row.is_connected = true;
  row.audio_device_channel_id = 55555;
  row.output_audio_device_channel_id = 55555;
  row.input_source_audio_device_channel_id = 1;
  row.input_source_channel_mode = std::nullopt;
  row.is_playing = 0;
  row.current_file = "";

  const PlayerListMerge merge = merge_player_list({stored}, {row});
  ASSERT_EQ(merge.players.size(), 1u);
  PlayerOutput expected = stored;
  expected.id = "usb__2ch__44100hz-2";
  expected.player_name = "Bahçe";
  expected.channel_mode = "R";
  expected.output_channel_mode = "R";
  expected.device_key = "usb__2ch__44100hz";
  expected.name = "USB";
  expected.sample_rate = 44100;
  expected.is_default = true;
  expected.is_connected = true;
  expected.audio_device_channel_id = 55555;
  expected.output_audio_device_channel_id = 55555;
  EXPECT_EQ(merge.players[0], expected);
  EXPECT_EQ(merge.moved, (std::vector<size_t>{0}));
  EXPECT_EQ(merge.stale_runtime_ids, (std::vector<std::string>{"h-1"}));
}

// A runtime runs under the id its player had; it is stale once no saved player of that id is
// that player.
TEST(MergePlayerList, RuntimesOfDroppedAndMovedPlayersAreStale) {
  const PlayerOutput left = stored_player(std::string(kKey) + "-1", 842111, 10);
  const PlayerOutput right = stored_player(std::string(kKey) + "-2", 842112, 20);
  const PlayerOutput dropped = stored_player("old__2ch__48000hz-0", 0, 30);
  const PlayerOutput twin = stored_player(std::string(kKey) + "-1", 842111, 40);

  // Left and right swap channels; the dropped player's id is nobody's; of two twins one stays.
  PlayerOutput to_right = row_of(left, left.id, 842111);
  to_right.channel_mode = "R";
  PlayerOutput to_left = row_of(right, right.id, 842112);
  to_left.channel_mode = "L";
  PlayerListMerge merge = merge_player_list({left, right, dropped}, {to_right, to_left});
  EXPECT_EQ(merge.players[0].id, right.id);
  EXPECT_EQ(merge.players[1].id, left.id);
  EXPECT_EQ(merge.moved, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(merge.stale_runtime_ids, (std::vector<std::string>{left.id, right.id, dropped.id}));

  merge = merge_player_list({left, twin}, {row_of(twin, twin.id, 842111)});
  EXPECT_EQ(volumes(merge), (std::vector<int>{10}));  // the first of the id answers the row
  EXPECT_TRUE(merge.stale_runtime_ids.empty());       // the runtime of the id plays on
  EXPECT_TRUE(merge.moved.empty());

  // A new row on the output and channel that a dropped player had is no continuation of it.
  PlayerOutput fresh = row_of(left, "empty-0-1", 0);
  merge = merge_player_list({left}, {fresh});
  EXPECT_EQ(merge.players[0].id, left.id);
  EXPECT_EQ(merge.players[0].volume_level, 1);
  EXPECT_EQ(merge.stale_runtime_ids, (std::vector<std::string>{left.id}));
}

}  // namespace
}  // namespace velmar
