// A writer killed at any moment leaves a whole document: the old one or the new one; and the
// temporary files of killed writers never pile up.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "store/document_store.h"
#include "store/document_store_fixture.h"
#include "store/json_codec.h"
#include "support/record_printers.h"

namespace velmar::testing {
namespace {

using CrashTest = StoreTest;

TEST_F(CrashTest, KilledWriterLeavesOneOfTheWrittenDocuments) {
  // Large enough that a write takes a while, so kills land inside it.
  std::vector<AudioOutputsConfig> documents;
  std::set<std::string> texts;
  for (int generation = 0; generation < 4; ++generation) {
    std::vector<PlayerOutput> players;
    for (int p = 0; p < 60; ++p) {
      PlayerOutput player = make_player(fmt::format("g{}-p{}", generation, p), p);
      player.player_formules = "A,B,C";
      player.advertisiment.resize(5);
      player.announcements.resize(5);
      players.push_back(player);
    }
    AudioOutputsConfig config = make_document(players);
    config.settings.branch_name = fmt::format("generation {}", generation);
    texts.insert(write_document(config));
    documents.push_back(std::move(config));
  }
  ASSERT_TRUE(write_json(path, documents[0]).ok());

  // Kills land anywhere in the child's first few writes, however fast this machine writes.
  const auto timing = std::chrono::steady_clock::now();
  for (const auto& document : documents) ASSERT_TRUE(write_json(path, document).ok());
  const auto one_write = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - timing) / documents.size();
  ASSERT_TRUE(write_json(path, documents[0]).ok());
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int64_t> delay_us(0, 4 * one_write.count() + 100);
  // Kills go on until they have shown both what this test is about: several different written
  // documents in place, and kills inside a write (a temporary file left behind). The bound
  // only stops a test that cannot get there. The leftovers are not removed here: the next
  // writer's own write must clear them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  constexpr size_t kTextsWanted = 3;
  constexpr size_t kMidWriteWanted = 3;
  std::set<std::string> seen;
  std::set<std::string> leftovers;
  size_t most_left = 0;
  int kills = 0;
  while ((kills < 20 || seen.size() < kTextsWanted || leftovers.size() < kMidWriteWanted) &&
         std::chrono::steady_clock::now() < deadline) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      (void)!::write(ready[1], "r", 1);
      for (size_t i = 1;; ++i) (void)write_json(path, documents[i % documents.size()]);
    }
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ++kills;

    const std::string bytes = read_file(path);
    ASSERT_TRUE(texts.count(bytes) == 1)
        << "after kill " << kills << " the file holds " << bytes.size() << " unexpected bytes";
    seen.insert(bytes);
    // A writer clears what killed ones left before it makes its own temporary file, so at most
    // the last killed writer's is there.
    const std::vector<std::string> left = stray_files(path.parent_path());
    most_left = std::max(most_left, left.size());
    leftovers.insert(left.begin(), left.end());
  }
  EXPECT_LE(most_left, 1u) << "temporary files left at once";
  // The next write in this process clears the last one.
  ASSERT_TRUE(write_json(path, documents[1]).ok());
  EXPECT_TRUE(stray_files(path.parent_path()).empty());
  EXPECT_GE(kills, 20);
  EXPECT_GE(seen.size(), kTextsWanted) << "different documents found after " << kills << " kills";
  EXPECT_GE(leftovers.size(), kMidWriteWanted) << "kills inside a write, of " << kills;
  EXPECT_NE(read_audio_outputs(path), AudioOutputsConfig{});
}

TEST_F(CrashTest, WritersInTwoProcessesNeverTakeEachOthersTemporaryFiles) {
  // Each write clears the temporary files it finds unlocked; the other process's live one must
  // survive that, or its rename fails.
  const std::vector<AudioOutputsConfig> documents = {make_document({make_player("a")}),
                                                     make_document({make_player("b")})};
  constexpr int kWrites = 200;
  std::vector<pid_t> writers;
  for (const auto& document : documents) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failed = 0;
      for (int i = 0; i < kWrites; ++i) failed += write_json(path, document).ok() ? 0 : 1;
      _exit(std::min(failed, 100));
    }
    writers.push_back(child);
  }
  for (const pid_t writer : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed writes in one writer";
  }
  const AudioOutputsConfig stored = read_audio_outputs(path);
  EXPECT_TRUE(stored == documents[0] || stored == documents[1]);
  EXPECT_TRUE(stray_files(path.parent_path()).empty());
}

}  // namespace
}  // namespace velmar::testing
