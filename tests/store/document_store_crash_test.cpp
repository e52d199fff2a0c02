// A writer killed at any moment leaves a whole document: the old one or the new one.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, 4000);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int kills = 0;
  while (kills < 400 && std::chrono::steady_clock::now() < deadline) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (size_t i = 1;; ++i) (void)write_json(path, documents[i % documents.size()]);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ++kills;

    const std::string bytes = read_file(path);
    ASSERT_TRUE(texts.count(bytes) == 1)
        << "after kill " << kills << " the file holds " << bytes.size() << " unexpected bytes";
  }
  EXPECT_GE(kills, 20);
  EXPECT_NE(read_audio_outputs(path), AudioOutputsConfig{});
}

}  // namespace
}  // namespace velmar::testing
