// A player goes on through its folders while the data folder cannot be written (full, or mounted
// read-only): the document stays whole and unchanged, the positions move on in memory, the
// failure is said once, and the positions reach the document once a write succeeds again.
//
// The data folder is a small tmpfs of the test's own: the suite runs in a mount namespace of its
// own, which needs root (as the tests run in CI) and fails, not skips, without it.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "engine/folder_player.h"
#include "engine_fixture.h"

namespace velmar {
namespace {

using testing::EngineTest;
using testing::folder_player;
using testing::read_file;

std::string errno_text() { return std::system_category().message(errno); }

// Takes the process into a mount namespace of its own before any test (and any thread) starts,
// so that the tmpfs mounts below vanish with it.
class PrivateMounts : public ::testing::Environment {
 public:
  void SetUp() override {
    if (::unshare(CLONE_NEWNS) != 0) {
      problem = "unshare(CLONE_NEWNS): " + errno_text();
    } else if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      problem = "making the mounts private: " + errno_text();
    }
  }
  static inline std::string problem;
};
[[maybe_unused]] ::testing::Environment* const private_mounts =
    ::testing::AddGlobalTestEnvironment(new PrivateMounts);

// How the data folder is made to refuse writes, and given back.
struct DiskFault {
  std::string name;
  std::string error;  // the store's text for a refused write
  std::function<void(const std::filesystem::path& folder)> break_it;
  std::function<void(const std::filesystem::path& folder)> mend_it;
};

void PrintTo(const DiskFault& fault, std::ostream* out) { *out << fault.name; }

void fill_up(const std::filesystem::path& folder) {
  const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << errno_text();
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  EXPECT_EQ(errno, ENOSPC);
  ::close(fd);
}

void remount(const std::filesystem::path& folder, unsigned long flags) {
  ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | flags, nullptr), 0)
      << errno_text();
}

DiskFault full_disk() {
  return {"Full", "JSON yazılamadı: No space left on device", fill_up,
          [](const std::filesystem::path& folder) { std::filesystem::remove(folder / "filler"); }};
}

DiskFault read_only_disk() {
  return {"ReadOnly", "JSON yazılamadı: Read-only file system",
          [](const std::filesystem::path& folder) { remount(folder, MS_RDONLY); },
          [](const std::filesystem::path& folder) { remount(folder, 0); }};
}

class UnwritableDataFolderTest : public EngineTest,
                                 public ::testing::WithParamInterface<DiskFault> {
 protected:
  void SetUp() override {
    ASSERT_EQ(PrivateMounts::problem, "") << "this suite needs its own mounts (run it as root)";
    EngineTest::SetUp();
    folder = config_path.parent_path();
    ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=128k,mode=0700"), 0)
        << "tmpfs on " << folder << ": " << errno_text();
    mounted = true;
  }

  void TearDown() override {
    EngineTest::TearDown();
    if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
  }

  // Files in the data folder other than the document and the filler.
  std::vector<std::string> strays() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename();
      if (name != "config_data.json" && name != "filler") names.push_back(name);
    }
    return names;
  }

  std::filesystem::path folder;
  bool mounted = false;
};

TEST_P(UnwritableDataFolderTest, PlaybackMovesOnInMemoryAndIsStoredWhenWritesWork) {
  const DiskFault& fault = GetParam();
  AudioOutputsConfig config;
  PlayerOutput player = folder_player("p", "A", 101);
  player.advertisiment_active = true;
  AdvertisementArea rule;
  rule.id = "r";
  rule.active = true;
  rule.folder_path = make_folder("ads", {"AD1.wav", "AD2.wav"});
  rule.every_song_count = 1;
  rule.play_ad_count = 1;
  player.advertisiment = {rule};
  config.players.push_back(player);
  config.directories = {{"A", make_folder("a", {"A1.wav", "A2.wav", "A3.wav"})}};
  save(config);
  const std::string stored = read_file(config_path);
  fault.break_it(folder);

  // While the folder refuses writes the document must never change; the eighth file gives the
  // folder back, and the tenth stops the player.
  std::vector<std::string> seen_while_broken;
  std::vector<std::vector<std::string>> strays_while_broken;
  files.on_start = [&](size_t index, const std::string&, const PlayerRuntimeHandle&) {
    if (index < 8) {
      if (read_file(config_path) != stored) seen_while_broken.push_back(read_file(config_path));
      strays_while_broken.push_back(strays());
    }
    if (index == 7) fault.mend_it(folder);
    if (index == 9) stop_player_runtime("p");
  };
  ::testing::internal::CaptureStderr();
  start_player_runtime(app, config_path, "p");
  const bool ended = thread_ended("p");
  const std::string errors = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended);

  // Without the positions in memory every turn would start A1 and AD1 again.
  EXPECT_EQ(files.names(), (std::vector<std::string>{"A1.wav", "AD1.wav", "A2.wav", "AD2.wav",
                                                     "A3.wav", "AD1.wav", "A1.wav", "AD2.wav",
                                                     "A2.wav", "AD1.wav"}));
  EXPECT_TRUE(seen_while_broken.empty()) << "the document changed while it could not be written";
  for (const auto& left : strays_while_broken) EXPECT_TRUE(left.empty()) << left.front();
  EXPECT_EQ(errors, "POSITIONS NOT SAVED: p: " + fault.error + "\nPOSITIONS SAVED: p\n");

  // The first write that worked stored where playback had got to.
  const PlayerOutput after = load_player("p");
  EXPECT_EQ(after.player_formules_follow, (std::map<std::string, uint64_t>{{"A", 2}}));
  ASSERT_EQ(after.advertisiment.size(), 1u);
  EXPECT_EQ(after.advertisiment[0].follow_index, 1u);
  EXPECT_EQ(after.advertisiment[0].ad_counter, 5u);
  EXPECT_EQ(after.advertisiment[0].song_counter, 0u);
  EXPECT_EQ(after.is_playing, 0);
  EXPECT_TRUE(strays().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, UnwritableDataFolderTest,
                         ::testing::Values(full_disk(), read_only_disk()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velmar
