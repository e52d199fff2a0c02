// The engine's commands as the screens call them, through the dispatcher and the real table:
// each one is told apart from the others by what it leaves behind, so that two swapped entries
// of the table (stop and shutdown, restart and activate ...) fail here.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "common/task_pool.h"
#include "engine_fixture.h"

namespace velmar {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::EngineTest;
using testing::eventually;
using testing::folder_player;

// The test app handle, with a hook that runs on a chosen later look-up of the data folder: an
// operation looks it up while finding the player and again for the document's path, so the hook
// can change the document between the two.
class HookedApp : public testing::FakeAppHandle {
 public:
  Result<std::filesystem::path> app_data_dir() const override {
    std::function<void()> run;
    {
      std::lock_guard lock(hook_mutex_);
      if (hook_ && --calls_left_ == 0) run = std::exchange(hook_, nullptr);
    }
    if (run) run();
    return FakeAppHandle::app_data_dir();
  }
  // Runs `hook` at the start of the `call`-th look-up from now.
  void on_look_up(int call, std::function<void()> hook) {
    std::lock_guard lock(hook_mutex_);
    calls_left_ = call;
    hook_ = std::move(hook);
  }

 private:
  mutable std::mutex hook_mutex_;
  mutable int calls_left_ = 0;
  mutable std::function<void()> hook_;
};

enum class Runtime { None, Same, New };

// What a command leaves behind for the playing folder player "p".
struct Effect {
  Runtime runtime = Runtime::Same;
  bool sounding = true;      // its runtime's progress runs
  uint8_t is_playing = 1;    // stored
  uint8_t is_played_active = 1;
  std::string current_file = "A1.wav";
  uint8_t volume_level = 80;
  std::vector<uint8_t> playing_reports;
  size_t files_started = 0;  // since the command
  bool operator==(const Effect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Effect& e) {
  const char* runtime = e.runtime == Runtime::None ? "none" : e.runtime == Runtime::Same ? "same" : "new";
  return out << fmt::format(
             "{{runtime {}, sounding {}, is_playing {}, active {}, file '{}', volume {}, reports [{}], "
             "files started {}}}",
             runtime, e.sounding, e.is_playing, e.is_played_active, e.current_file, e.volume_level,
             fmt::join(e.playing_reports, ","), e.files_started);
}

class EngineCommandsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    register_all_commands(registry);
    files.length = 30s;
  }

  // A fresh document with "p" (101) playing its first file.
  void start_playing() {
    std::vector<std::string> ids;
    {
      std::lock_guard lock(PLAYER_RUNTIMES.mutex);
      for (const auto& [id, handle] : PLAYER_RUNTIMES.runtimes) ids.push_back(id);
    }
    for (const auto& id : ids) stop_player_runtime(id);
    ASSERT_TRUE(eventually([] { return live_playback_threads() == 0; }, 10s));
    AudioOutputsConfig config;
    config.players.push_back(folder_player("p", "A", 101));
    config.directories = {{"A", make_folder("a", {"A1.wav", "A2.wav"})}};
    save(config);
    const size_t before = files.played().size();
    start_player_runtime(hooked, config_path, "p");
    ASSERT_TRUE(files.wait_for_plays(before + 1));
    ASSERT_TRUE(eventually([&] { return load_player("p").is_playing == 1; }));
    hooked.clear_events();
    reports->clear();
  }

  CommandResult dispatch(const std::string& name, const json& args) {
    std::optional<CommandResult> result;
    const bool handled = dispatch_command(registry, hooked, tasks, name, args,
                                          [&](CommandResult r) { result.emplace(std::move(r)); });
    EXPECT_TRUE(handled) << name;
    return result.value_or(CommandResult(fail("not answered")));
  }

  const std::atomic<bool>* runtime_flag() const {
    auto handle = runtime("p");
    return handle ? handle->stop_flag.get() : nullptr;
  }

  Effect effect_since(const std::atomic<bool>* old_flag, size_t files_before) const {
    Effect effect;
    const auto handle = runtime("p");
    effect.runtime = !handle ? Runtime::None
                     : handle->stop_flag.get() == old_flag ? Runtime::Same
                                                           : Runtime::New;
    if (handle) {
      std::lock_guard lock(handle->progress->mutex);
      effect.sounding = handle->progress->value.running;
    } else {
      effect.sounding = false;
    }
    // Gone players (see the hook below) are looked at in the copy the hook took away.
    AudioOutputsConfig config = load();
    const PlayerOutput* stored = nullptr;
    for (const auto& player : config.players) {
      if (player.id == "p") stored = &player;
    }
    const PlayerOutput& player = stored ? *stored : removed;
    effect.is_playing = player.is_playing;
    effect.is_played_active = player.is_played_active;
    effect.current_file = player.current_file;
    effect.volume_level = player.volume_level;
    for (const auto& report : reports->reports_of("is_playing"))
      effect.playing_reports.push_back(report.value.get<uint8_t>());
    effect.files_started = files.played().size() - files_before;
    return effect;
  }

  HookedApp hooked;
  TaskPool tasks{1};
  CommandRegistry registry;
  PlayerOutput removed;  // "p" as it was when the hook took it out of the document
};

TEST_F(EngineCommandsTest, EachCommandIsKnownByItsEffect) {
  const json p = {{"appRegionAndPlayerId", 101}};
  struct Case {
    std::string name;
    json args;
    Effect effect;
  };
  // Each case changes the picture of a player left playing (file A1.wav, volume 80, active).
  const auto effect = [](const std::function<void(Effect&)>& change) {
    Effect e;
    change(e);
    return e;
  };
  const std::vector<Case> cases = {
      // The ended playback thread clears the file on its way out.
      {"stop_player", p, effect([](Effect& e) {
         e.runtime = Runtime::None, e.sounding = false, e.is_playing = 0, e.current_file = "";
         e.playing_reports = {0};
       })},
      {"shutdown_player", p, effect([](Effect& e) {
         e.runtime = Runtime::None, e.sounding = false, e.is_playing = 0, e.is_played_active = 0;
         e.current_file = "", e.playing_reports = {0};
       })},
      {"pause_player", p, effect([](Effect& e) {
         e.sounding = false, e.is_playing = 0, e.playing_reports = {0};
       })},
      {"resume_player", p, effect([](Effect& e) { e.playing_reports = {1}; })},
      // Both re-apply the player: a new runtime goes on with the folder's next file.
      {"restart_player", p, effect([](Effect& e) {
         e.runtime = Runtime::New, e.current_file = "A2.wav", e.files_started = 1;
       })},
      {"activate_player", p, effect([](Effect& e) {
         e.runtime = Runtime::New, e.current_file = "A2.wav", e.files_started = 1;
       })},
      {"next_player_track", p, effect([](Effect& e) { e.current_file = "A2.wav", e.files_started = 1; })},
      {"set_player_volume", {{"appRegionAndPlayerId", 101}, {"volumeLevel", 30}},
       effect([](Effect& e) { e.volume_level = 30; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_playing();
    const auto* flag = runtime_flag();
    const size_t files_before = files.played().size();
    const CommandResult result = dispatch(c.name, c.args);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), "null");
    // A stopped runtime's thread writes its last state on its way out.
    if (c.effect.runtime == Runtime::None) thread_ended("p");
    Effect seen;
    // The new runtime of a restart plays on its own thread: wait for the whole picture.
    eventually([&] { return (seen = effect_since(flag, files_before)) == c.effect; });
    EXPECT_EQ(seen, c.effect);
    if (c.name == "set_player_volume") {
      EXPECT_EQ(runtime("p")->runtime_volume->load(), 30u);
    }
  }
}

// Restart and activate differ only when the player has left the document once they have marked
// it active: restart then stops its runtime, activate leaves it playing.
TEST_F(EngineCommandsTest, RestartAndActivateDifferWhenThePlayerIsGone) {
  const json p = {{"appRegionAndPlayerId", 101}};
  struct Case {
    std::string name;
    Runtime runtime;
  };
  for (const Case& c : {Case{"restart_player", Runtime::None}, Case{"activate_player", Runtime::Same}}) {
    SCOPED_TRACE(c.name);
    start_playing();
    const auto* flag = runtime_flag();
    const size_t files_before = files.played().size();
    // The first look-up finds the player, the second (for the document's path) comes after
    // the player was taken out.
    hooked.on_look_up(2, [this] {
      ASSERT_TRUE(modify_audio_outputs(config_path, [this](AudioOutputsConfig& config) {
                    removed = config.players.at(0);
                    config.players.clear();
                    return true;
                  }).status().ok());
    });
    const CommandResult result = dispatch(c.name, p);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(load().players.empty());
    Effect expected;
    expected.runtime = c.runtime;
    expected.sounding = c.runtime != Runtime::None;
    EXPECT_EQ(effect_since(flag, files_before), expected);
    EXPECT_TRUE(hooked.events().empty());
  }
}

}  // namespace
}  // namespace velmar
