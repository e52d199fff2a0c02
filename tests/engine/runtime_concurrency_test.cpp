// Starts of the same player from many threads at once never leave two playback threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/player_runtime.h"
#include "engine_fixture.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::EngineTest;
using testing::eventually;
using testing::folder_player;

class RuntimeConcurrencyTest : public EngineTest {};

TEST_F(RuntimeConcurrencyTest, ConcurrentStartsLeaveOneThreadAndItIsTheRegisteredOne) {
  AudioOutputsConfig config;
  config.players.push_back(folder_player("p", "A", 101));
  config.players.push_back(folder_player("q", "A", 102));
  config.directories = {{"A", make_folder("a", {"A1.wav", "A2.wav"})}};
  save(config);
  files.length = 30s;

  std::vector<std::thread> starters;
  for (int t = 0; t < 4; ++t) {
    starters.emplace_back([&] {
      for (int i = 0; i < 10; ++i) start_player_runtime(app, config_path, "p");
    });
  }
  for (int t = 0; t < 2; ++t) {
    starters.emplace_back([&] {
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(start_all_active_players(app).ok());
    });
  }
  for (auto& starter : starters) starter.join();

  for (const char* id : {"p", "q"}) {
    EXPECT_TRUE(eventually([&] { return live_playback_threads(id) == 1; }, 10s)) << id;
    const auto registered = runtime(id);
    ASSERT_TRUE(registered.has_value());
    EXPECT_FALSE(registered->stop_flag->load());
    // What still sounds is the registered runtime's file, and nothing else.
    ASSERT_TRUE(eventually([&] {
      for (const auto& played : files.played()) {
        if (played.stop_flag == registered->stop_flag.get()) return true;
      }
      return false;
    }));
  }
  // Every file of a replaced runtime has ended: the registered ones are all that sound.
  const std::atomic<bool>* p_flag = runtime("p")->stop_flag.get();
  const std::atomic<bool>* q_flag = runtime("q")->stop_flag.get();
  EXPECT_TRUE(eventually([&] {
    for (const auto& played : files.played()) {
      if (played.stop_flag != p_flag && played.stop_flag != q_flag && !played.cut) return false;
    }
    return true;
  }, 10s));
  EXPECT_EQ(live_playback_threads(), 2);
}

}  // namespace
}  // namespace velmar
