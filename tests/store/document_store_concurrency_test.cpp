// Many threads changing the document at once: every change lands, nobody sees a default document.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "store/document_store.h"
#include "store/document_store_fixture.h"
#include "store/record_operations.h"

namespace velmar::testing {
namespace {

using ConcurrentStoreTest = StoreTest;

// Four threads each update their own player while two others append to the black list, 240 changes
// in all to one file. A cycle that wrote back a stale copy would undo another thread's change,
// which the final counts and values are there to show.
TEST_F(ConcurrentStoreTest, FieldUpdatesAndSaveCyclesLoseNoWrite) {
  constexpr int kPlayers = 4;
  constexpr int kSavers = 2;
  constexpr int kRounds = 40;
  std::vector<PlayerOutput> players;
  for (int p = 0; p < kPlayers; ++p) players.push_back(make_player(fmt::format("p{}", p)));
  AudioOutputsConfig initial = make_document(players);
  // Starting empty, the list must end with exactly 2 * 40 = 80 entries.
  initial.black_lists.clear();
  ASSERT_TRUE(write_json(path, initial).ok());

  std::atomic<int> default_reads{0};
  std::atomic<int> failed_writes{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < kPlayers; ++p) {
    // p is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, p] {
      const std::string id = fmt::format("p{}", p);
      for (int round = 1; round <= kRounds; ++round) {
        // Each round overwrites the last, so the final checks see round 40 alone: volume 40,
        // playing 40 % 2 = 0, file "p0-40".
        update_player_field(path, id, static_cast<uint8_t>(round % 2), std::nullopt,
                            static_cast<uint8_t>(round), fmt::format("{}-{}", id, round));
        // A reader that met a missing or half-written document would not find four players.
        if (read_audio_outputs(path).players.size() != kPlayers) ++default_reads;
      }
    });
  }
  for (int s = 0; s < kSavers; ++s) {
    threads.emplace_back([&, s] {
      for (int round = 0; round < kRounds; ++round) {
        CycleOutcome<void> outcome = modify_audio_outputs(path, [&](AudioOutputsConfig& config) {
          if (config.players.size() != kPlayers) ++default_reads;
          const std::string name = fmt::format("s{}-{}.mp3", s, round);
          config.black_lists.push_back({name, "/music/" + name});
          return true;
        });
        if (!outcome.status().ok()) ++failed_writes;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(default_reads.load(), 0);
  EXPECT_EQ(failed_writes.load(), 0);
  const AudioOutputsConfig stored = read_audio_outputs(path);
  ASSERT_EQ(stored.players.size(), static_cast<size_t>(kPlayers));
  for (int p = 0; p < kPlayers; ++p) {
    const PlayerOutput& player = stored.players[p];
    EXPECT_EQ(player.volume_level, kRounds) << player.id;
    EXPECT_EQ(player.is_playing, kRounds % 2) << player.id;
    EXPECT_EQ(player.current_file, fmt::format("p{}-{}", p, kRounds)) << player.id;
  }
  // Each saver's entries all arrived, in its own order.
  ASSERT_EQ(stored.black_lists.size(), static_cast<size_t>(kSavers * kRounds));
  // Savers may interleave freely, but each one's rounds must come in order. "s1-7.mp3" belongs to
  // saver 1 and is expected when next[1] is 7. Reading a single digit limits kSavers to ten.
  std::vector<int> next(kSavers, 0);
  for (const BlackListItem& item : stored.black_lists) {
    const int saver = item.file_name[1] - '0';
    EXPECT_EQ(item.file_name, fmt::format("s{}-{}.mp3", saver, next[saver]));
    ++next[saver];
  }
  EXPECT_TRUE(stray_files(path.parent_path()).empty());
}

}  // namespace
}  // namespace velmar::testing
