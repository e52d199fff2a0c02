/*
 * Tests the folder and advertisement rules: which file a player gets next, when an advertisement
 * block falls due, when its time window holds, and whether a player can be played. The fixture
 * holds a config with one player and makes small files under a temporary home. Tests fill in
 * directories or rules, call a free function on the config, then check both its result and what it
 * stored back. Follow positions and counters live in the config between calls, so looped calls
 * depend on their order. Where nothing can be picked or counted, the write flag must be false.
 */
#include "engine/folder_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "support/record_printers.h"
#include "support/temp_home.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using testing::advertisement_rule;
using testing::TempHome;
using testing::write_file;

// A document with one folder player "p" and music folders on disk.
class FolderRulesTest : public ::testing::Test {
 protected:
  // Mode 0 and an active flag of 1 form the base state that the picking and counting tests rely
  // on; a test that needs another state overwrites it through player().
  FolderRulesTest() {
    PlayerOutput player;
    player.id = "p";
    player.player_mode = 0;
    player.is_played_active = 1;
    config.players.push_back(player);
  }

  // A folder holding `count` files named <label>1.wav ... in play order.
  std::string make_folder(const std::string& label, int count) {
    // The files hold a single byte, so picking has to work from names alone. Counts stay below ten
    // here, which keeps name order and number order the same: A1.wav, A2.wav, A3.wav.
    const fs::path folder = home.root() / "music" / label;
    fs::create_directories(folder);
    for (int i = 1; i <= count; ++i) write_file(folder / (label + std::to_string(i) + ".wav"), "x");
    return folder.string();
  }

  // Joins the path the same way as make_folder, so the strings compare equal. It creates nothing.
  std::string file(const std::string& label, int n) {
    return (home.root() / "music" / label / (label + std::to_string(n) + ".wav")).string();
  }

  // The reference points into the players vector, so adding another player would invalidate it.
  PlayerOutput& player() { return config.players.front(); }

  TempHome home;
  AudioOutputsConfig config;
};

TEST_F(FolderRulesTest, FormulaFileAdvancesTheLabelsFollowPositionAndWraps) {
  // The directory's name has spaces around it and is still found by the token "A".
  config.directories.push_back({" A ", make_folder("A", 3)});
  player().player_formules_follow = {{"Z", 4}};

  std::vector<std::string> played;
  for (int turn = 0; turn < 4; ++turn) {
    const PickedFile picked = pick_formula_file(config, "p", "A");
    ASSERT_TRUE(picked.file.has_value());
    EXPECT_TRUE(picked.write);
    played.push_back(*picked.file);
  }
  EXPECT_EQ(played, (std::vector<std::string>{file("A", 1), file("A", 2), file("A", 3), file("A", 1)}));
  // With no entry for A, the picks start at A1. The fourth one wraps back to A1 and leaves 1 as
  // the next position, while the entry for Z keeps its 4.
  EXPECT_EQ(player().player_formules_follow, (std::map<std::string, uint64_t>{{"A", 1}, {"Z", 4}}));
}

TEST_F(FolderRulesTest, StoredPositionPastTheEndStartsAtTheFirstFile) {
  config.directories.push_back({"A", make_folder("A", 5)});
  // With five files the last index is 4, so 5 is the first position past the end. A position of 7
  // must reset to A1 and not be taken modulo 5, which would give A3. The maximum value covers
  // overflow when stepping on.
  for (const uint64_t stored : {uint64_t{5}, uint64_t{7}, std::numeric_limits<uint64_t>::max()}) {
    player().player_formules_follow["A"] = stored;
    const PickedFile picked = pick_formula_file(config, "p", "A");
    EXPECT_EQ(picked.file, file("A", 1)) << "stored " << stored;
    EXPECT_EQ(player().player_formules_follow["A"], 1u);
  }
}

TEST_F(FolderRulesTest, NothingToPlayLeavesTheDocumentAlone) {
  config.directories.push_back({"A", make_folder("A", 2)});
  config.directories.push_back({"E", (home.root() / "missing").string()});
  config.directories.push_back({"B", make_folder("B", 1)});
  // The entry differs from the file on disk in letter case and in path, yet it must still rule out
  // B1.wav, the only file in B.
  config.black_lists.push_back({"B1.WAV", "/elsewhere/B1.wav"});
  const AudioOutputsConfig before = config;

  struct Case {
    const char* id;
    const char* token;
  };
  // In turn: a token without a directory, a directory missing on disk, a folder whose only file is
  // blacklisted, and an unknown player.
  for (const Case c : {Case{"p", "X"}, Case{"p", "E"}, Case{"p", "B"}, Case{"other", "A"}}) {
    const PickedFile picked = pick_formula_file(config, c.id, c.token);
    EXPECT_FALSE(picked.file.has_value()) << c.id << " " << c.token;
    EXPECT_FALSE(picked.write);
  }
  EXPECT_EQ(config, before);
}

TEST(AdvertisementWindow, HoldsByTheWindowRules) {
  struct Case {
    const char* start;
    const char* end;
    const char* now;
    bool holds;
  };
  // Turns "22:00" into 22 * 60 + 0 = 1320. Only the now column goes through it, because std::stoi
  // would throw on "bad"; start and end are passed on as text.
  const auto minute = [](const char* hh_mm) {
    return (std::stoi(std::string(hh_mm).substr(0, 2)) * 60) + std::stoi(std::string(hh_mm).substr(3));
  };
  // Both ends belong to the window, and an end before the start runs over midnight. Equal times
  // mean that single minute, except 00:00-00:00, which is the whole day. The "bad" rows behave as
  // if the time were 00:00: 09:00-bad holds at 23:59 and 00:00 but not at 08:59.
  const Case cases[] = {
      {"22:00", "02:00", "23:30", true},  {"22:00", "02:00", "01:00", true},
      {"22:00", "02:00", "12:00", false}, {"22:00", "02:00", "22:00", true},
      {"22:00", "02:00", "02:00", true},  {"22:00", "02:00", "02:01", false},
      {"22:00", "02:00", "21:59", false}, {"00:00", "00:00", "13:17", true},
      {"08:00", "17:00", "08:00", true},  {"08:00", "17:00", "17:00", true},
      {"08:00", "17:00", "07:59", false}, {"08:00", "17:00", "17:01", false},
      {"08:00", "08:00", "08:00", true},  {"08:00", "08:00", "08:01", false},
      {"09:00", "bad", "09:00", true},    {"09:00", "bad", "23:59", true},
      {"09:00", "bad", "00:00", true},    {"09:00", "bad", "08:59", false},
      {"bad", "bad", "05:00", true},      {"00:00", "bad", "05:00", true},
      {"bad", "10:00", "10:00", true},    {"bad", "10:00", "10:01", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(advertisement_window_holds(minute(c.now), c.start, c.end), c.holds)
        << c.start << "-" << c.end << " at " << c.now;
  }
}

TEST_F(FolderRulesTest, SongsAreCountedPerRuleAndABlockIsDueAtTheCount) {
  player().advertisiment_active = true;
  player().advertisiment.push_back(advertisement_rule("every3", "/ads", 3, 2));
  player().advertisiment.push_back(advertisement_rule("zeroes", "/ads", 0, 0));
  auto inactive = advertisement_rule("inactive", "/ads", 1, 1);
  inactive.active = false;
  player().advertisiment.push_back(inactive);
  // A folder made only of spaces counts as no folder, so the rule is skipped although it is
  // active.
  player().advertisiment.push_back(advertisement_rule("blank", "  ", 1, 1));
  auto night = advertisement_rule("night", "/ads", 1, 1);
  night.start_time = "22:00";
  night.end_time = "02:00";
  player().advertisiment.push_back(night);

  std::vector<uint32_t> counters;
  std::vector<std::vector<std::string>> due_ids;
  for (int song = 0; song < 3; ++song) {
    // Noon is minute 720, outside 22:00-02:00, so the night rule is not counted in this loop.
    const AdvertisementCount count = count_advertisement_songs(config, "p", 12 * 60);
    EXPECT_TRUE(count.write);
    counters.push_back(player().advertisiment[0].song_counter);
    std::vector<std::string> ids;
    for (const auto& due : count.due) ids.push_back(due.rule_id);
    due_ids.push_back(ids);
    if (song == 2) {
      ASSERT_EQ(count.due.size(), 2u);
      EXPECT_EQ(count.due[0].play_count, 2u);
    }
  }
  // The third song brings every3 to its count, which makes it due and resets its counter to 0. Due
  // rules come in the order of the rule list.
  EXPECT_EQ(counters, (std::vector<uint32_t>{1, 2, 0}));
  EXPECT_EQ(due_ids, (std::vector<std::vector<std::string>>{
                         {"zeroes"}, {"zeroes"}, {"every3", "zeroes"}}));
  // A stored 0 is written as 1 when first counted; skipped rules keep their values.
  EXPECT_EQ(player().advertisiment[1].every_song_count, 1u);
  EXPECT_EQ(player().advertisiment[1].play_ad_count, 1u);
  EXPECT_EQ(player().advertisiment[2].song_counter, 0u);
  EXPECT_EQ(player().advertisiment[3].song_counter, 0u);
  EXPECT_EQ(player().advertisiment[4].song_counter, 0u);

  // The night rule counts across midnight.
  const AdvertisementCount late = count_advertisement_songs(config, "p", 0);
  // Minute 0 lies inside the window, and a rule for every song is due at its first count. It comes
  // last because it is the last rule in the list.
  EXPECT_EQ(late.due.back().rule_id, "night");
}

TEST_F(FolderRulesTest, CountingSaturatesTheSongCounter) {
  player().advertisiment_active = true;
  const uint32_t max = std::numeric_limits<uint32_t>::max();
  auto full = advertisement_rule("full", "/ads", max, 1);
  full.song_counter = max;
  player().advertisiment.push_back(full);
  const AdvertisementCount count = count_advertisement_songs(config, "p", 600);
  // This size tells saturation from wrapping: a counter that wrapped to 0 would be below the
  // rule's count and nothing would be due. The stored counter ends at 0 either way.
  ASSERT_EQ(count.due.size(), 1u);
  EXPECT_EQ(player().advertisiment[0].song_counter, 0u);
}

TEST_F(FolderRulesTest, CountingNeedsAnActiveFolderPlayer) {
  player().advertisiment.push_back(advertisement_rule("r", "/ads", 1, 1));
  struct Case {
    bool active;
    uint8_t mode;
    const char* id;
  };
  // Each case breaks one condition: advertisements switched off, a mode other than 0, an unknown
  // player. The rule is due at every song, so a call that counted anyway would show up in due.
  for (const Case c : {Case{false, 0, "p"}, Case{true, 1, "p"}, Case{true, 0, "other"}}) {
    player().advertisiment_active = c.active;
    player().player_mode = c.mode;
    const AdvertisementCount count = count_advertisement_songs(config, c.id, 600);
    EXPECT_FALSE(count.write);
    EXPECT_TRUE(count.due.empty());
  }
  EXPECT_EQ(player().advertisiment[0].song_counter, 0u);
}

TEST_F(FolderRulesTest, AdvertisementFileFollowsTheRulesIndex) {
  player().advertisiment.push_back(advertisement_rule("r", make_folder("AD", 3), 1, 1));
  AdvertisementArea& area = player().advertisiment[0];
  struct Case {
    uint64_t follow;
    int plays;
    uint64_t stored;
  };
  // Index 2 plays the third and last file and stores 0; index 5 is past the end, so it plays the
  // first and stores 1.
  for (const Case c : {Case{0, 1, 1}, Case{2, 3, 0}, Case{5, 1, 1}}) {
    area.follow_index = c.follow;
    const PickedFile picked = pick_advertisement_file(config, "p", "r");
    EXPECT_EQ(picked.file, file("AD", c.plays)) << "follow " << c.follow;
    EXPECT_EQ(area.follow_index, c.stored);
  }
  EXPECT_EQ(area.ad_counter, 3u);
  // The counter goes up by one with each pick and has to stay at its maximum, not wrap to 0.
  area.ad_counter = std::numeric_limits<uint32_t>::max();
  (void)pick_advertisement_file(config, "p", "r");
  EXPECT_EQ(area.ad_counter, std::numeric_limits<uint32_t>::max());
}

TEST_F(FolderRulesTest, AdvertisementFileNeedsAnActiveRuleWithFiles) {
  player().advertisiment.push_back(advertisement_rule("empty", (home.root() / "none").string(), 1, 1));
  auto off = advertisement_rule("off", make_folder("AD", 1), 1, 1);
  off.active = false;
  player().advertisiment.push_back(off);
  player().advertisiment.push_back(advertisement_rule("blank", " ", 1, 1));
  const AudioOutputsConfig before = config;
  // In turn: a folder that does not exist, an inactive rule that does have a file, a blank folder,
  // and an id without a rule.
  for (const char* id : {"empty", "off", "blank", "gone"}) {
    const PickedFile picked = pick_advertisement_file(config, "p", id);
    EXPECT_FALSE(picked.file.has_value()) << id;
    EXPECT_FALSE(picked.write);
  }
  EXPECT_EQ(config, before);
}

TEST(Playable, ByActiveFlagModeAndFormulas) {
  struct Case {
    uint8_t active;
    uint8_t mode;
    const char* formules;
    bool playable;
  };
  // The active flag must be exactly 1, so 2 is refused. Mode 0 also needs formula text that is not
  // blank, where a no-break space counts as blank but a lone comma is enough. Modes 1 and 2 do
  // without a formula.
  const Case cases[] = {
      {1, 0, "A", true},  {1, 0, " \t\u00a0", false}, {1, 1, "", true}, {1, 2, "", true},
      {2, 1, "A", false}, {0, 0, "A", false},         {1, 0, ",", true},
  };
  for (const auto& c : cases) {
    PlayerOutput player;
    player.is_played_active = c.active;
    player.player_mode = c.mode;
    player.player_formules = c.formules;
    // The casts print numbers; a uint8_t would be streamed as a character.
    EXPECT_EQ(is_playable(player), c.playable) << int(c.active) << " " << int(c.mode) << " [" << c.formules << "]";
  }
}

}  // namespace
}  // namespace velmar
