// A device whose standard output and error cannot be written (a full disk, a closed terminal)
// keeps playing: a folder's unreadable files are logged into the void and the good files are
// heard on a real-time device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_fixture.h"
#include "common/log.h"
#include "engine/play_file_once.h"
#include "engine/player_runtime.h"
#include "engine_fixture.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::EngineTest;
using testing::folder_player;

// Standard output and error on /dev/full until destroyed.
class OnDevFull {
 public:
  OnDevFull() {
    std::fflush(nullptr);
    saved_out_ = ::dup(STDOUT_FILENO);
    saved_err_ = ::dup(STDERR_FILENO);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ::dup2(full, STDOUT_FILENO);
    ::dup2(full, STDERR_FILENO);
    ::close(full);
  }
  ~OnDevFull() {
    ::dup2(saved_out_, STDOUT_FILENO);
    ::dup2(saved_err_, STDERR_FILENO);
    ::close(saved_out_);
    ::close(saved_err_);
  }

 private:
  int saved_out_ = -1;
  int saved_err_ = -1;
};

class UnwritableLogTest : public EngineTest {
 protected:
  testing::AlsaTestDevices devices{home.root() / "home"};
};

TEST_F(UnwritableLogTest, PlayerOutlivesUnreadableFilesWithItsOutputOnAFullDisk) {
  ignore_broken_pipes();  // as main does
  devices.add_test_device("live");
  devices.write();
  const auto root = home.root();
  // Files that cannot be played, whoever runs the test (root reads a file of mode 000).
  std::filesystem::create_directories(root / "x");
  std::filesystem::create_symlink(root / "nowhere.wav", root / "x" / "a_gone.wav");
  testing::write_file(root / "x" / "b_broken.wav", "RIFF? not audio at all");
  size_t unreadable = 2;
  if (::geteuid() != 0) {
    testing::write_wav(root / "x" / "c_locked.wav", 2, 48000, std::vector<float>(960, 0.25f));
    std::filesystem::permissions(root / "x" / "c_locked.wav", std::filesystem::perms::none);
    ++unreadable;
  }
  std::filesystem::create_directories(root / "g");
  testing::write_wav(root / "g" / "good.wav", 2, 48000, std::vector<float>(4800 * 2, 0.5f));

  PlayerOutput player = folder_player("p", "X,G", 101);
  player.name = "live";
  player.volume_level = 100;
  AudioOutputsConfig config;
  config.players.push_back(player);
  config.directories = {{"X", (root / "x").string()}, {"G", (root / "g").string()}};
  save(config);

  // The real pipeline; the player stops itself once every unreadable file has failed and a good
  // file has played after each.
  auto failed = std::make_shared<std::atomic<size_t>>(0);
  auto good = std::make_shared<std::atomic<size_t>>(0);
  set_file_player([failed, good, unreadable](const PlayerOutput& p, const std::string& path,
                                             const PlayerRuntimeHandle& parts) {
    const Status status = play_file_once(p, path, parts.stop_flag, parts.skip_flag, parts.current_sink,
                                         parts.runtime_volume, parts.progress, parts.announcement_interrupt);
    if (!status.ok()) ++*failed;
    if (status.ok() && path.find("good") != std::string::npos) ++*good;
    if (*failed >= unreadable && *good >= unreadable) stop_player_runtime(p.id);
    return status;
  });

  {
    OnDevFull full;
    start_player_runtime(app, config_path, "p");
    // Every unreadable file costs the loop's 2 s pause.
    ASSERT_TRUE(thread_ended("p", std::chrono::seconds(10 + 4 * unreadable)));
  }

  EXPECT_EQ(failed->load(), unreadable);
  EXPECT_EQ(good->load(), unreadable);
  // What the device got is the good file, every time.
  size_t heard = 0;
  for (float sample : testing::read_f32(devices.capture_dir() / "live.raw")) {
    if (sample == 0.0f) continue;
    EXPECT_EQ(sample, 0.5f);
    ++heard;
  }
  EXPECT_EQ(heard, unreadable * 4800 * 2);
  EXPECT_EQ(load_player("p").is_playing, 0);
}

}  // namespace
}  // namespace velmar
