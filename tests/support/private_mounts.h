#pragma once
// A data folder that really refuses writes: a small tmpfs mounted over it, filled up or
// remounted read-only. Root ignores mode bits, so only a full or read-only file system refuses
// root's writes. The mounts live in a mount namespace of the test process's own, taken before any
// test (and any thread) starts, so they vanish with the process. That needs root, as the tests
// have in CI; a suite using it fails, not skips, without it.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace velmar::testing {

inline std::string errno_text() { return std::system_category().message(errno); }

// Register once per suite with ::testing::AddGlobalTestEnvironment(new PrivateMounts).
class PrivateMounts : public ::testing::Environment {
 public:
  void SetUp() override {
    if (::unshare(CLONE_NEWNS) != 0) {
      problem() = "unshare(CLONE_NEWNS): " + errno_text();
    } else if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      problem() = "making the mounts private: " + errno_text();
    }
  }
  // Empty when the namespace was taken.
  static std::string& problem() {
    static std::string text;
    return text;
  }
};

// A tmpfs of `size` (mount option text, e.g. "128k") over the folder while it lives.
class SmallDisk {
 public:
  SmallDisk(std::filesystem::path folder, const std::string& size) : folder_(std::move(folder)) {
    const std::string options = "size=" + size + ",mode=0700";
    if (!PrivateMounts::problem().empty()) {
      problem_ = "no mount namespace of its own (run as root): " + PrivateMounts::problem();
    } else if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      problem_ = "tmpfs on " + folder_.string() + ": " + errno_text();
    }
  }
  ~SmallDisk() {
    if (problem_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Empty when the tmpfs is in place.
  const std::string& problem() const { return problem_; }

  // Takes all the free space but `leave` bytes (rounded down to whole pages by tmpfs) into
  // a file named "filler".
  void fill_up(size_t leave = 0) const {
    const int fd = ::open((folder_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << errno_text();
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    if (leave > 0) {
      const off_t size = ::lseek(fd, 0, SEEK_END);
      ASSERT_EQ(::ftruncate(fd, size > static_cast<off_t>(leave) ? size - leave : 0), 0);
    }
    ::close(fd);
  }
  void empty_out() const { std::filesystem::remove(folder_ / "filler"); }

  void remount_read_only(bool read_only) const {
    ASSERT_EQ(::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | (read_only ? MS_RDONLY : 0),
                      nullptr),
              0)
        << errno_text();
  }

 private:
  std::filesystem::path folder_;
  std::string problem_;
};

}  // namespace velmar::testing
