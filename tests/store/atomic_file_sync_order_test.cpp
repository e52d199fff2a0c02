// The order in which a write reaches the storage device. A killed process leaves the page cache
// whole, so only a power cut shows a missing flush (an empty document after a save): the test
// sees the calls themselves instead. This executable defines fsync, fdatasync and rename, which
// take the place of the C library's for everything linked into it; while a write is watched they
// note what they act on, and always forward to the next definition.

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "store/atomic_file.h"
#include "store/document_store.h"
#include "store/document_store_fixture.h"

namespace {

struct Call {
  std::string name;  // "sync" (fsync or fdatasync) or "rename"
  std::string path;  // what was synced, or the rename's source
  std::string to;    // the rename's destination
  off_t size = -1;   // a synced regular file's length at the sync
};

std::atomic<bool> watching{false};
std::mutex calls_mutex;
std::vector<Call> calls;

void note(Call call) {
  std::lock_guard lock(calls_mutex);
  calls.push_back(std::move(call));
}

void note_sync(int fd) {
  if (!watching.load()) return;
  Call call{"sync", "", "", -1};
  char target[4096];
  const std::string link = fmt::format("/proc/self/fd/{}", fd);
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  if (length > 0) call.path.assign(target, static_cast<size_t>(length));
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) call.size = info.st_size;
  note(std::move(call));
}

template <class F>
F* next_definition(const char* name) {
  return reinterpret_cast<F*>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  note_sync(fd);
  static auto* const next = next_definition<int(int)>("fsync");
  return next(fd);
}

extern "C" int fdatasync(int fd) {
  note_sync(fd);
  static auto* const next = next_definition<int(int)>("fdatasync");
  return next(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  if (watching.load()) note({"rename", from, to, -1});
  static auto* const next = next_definition<int(const char*, const char*)>("rename");
  return next(from, to);
}

namespace velmar::testing {
namespace {

// The calls that one write made, as text, with its paths made canonical (the temporary file is
// gone by then, so its folder is the part that is resolved).
std::vector<std::string> calls_of(const std::function<Status()>& write) {
  {
    std::lock_guard lock(calls_mutex);
    calls.clear();
  }
  watching = true;
  const Status written = write();
  watching = false;
  EXPECT_TRUE(written.ok()) << written.error();
  std::lock_guard lock(calls_mutex);
  std::vector<std::string> seen;
  for (const Call& call : calls) {
    const std::string path = std::filesystem::weakly_canonical(call.path).string();
    if (call.name == "rename") {
      seen.push_back(fmt::format("rename {} -> {}", path,
                                 std::filesystem::weakly_canonical(call.to).string()));
    } else if (call.size >= 0) {
      seen.push_back(fmt::format("sync {} ({} bytes)", path, call.size));
    } else {
      seen.push_back(fmt::format("sync {}", path));
    }
  }
  return seen;
}

using SyncOrderTest = StoreTest;

TEST_F(SyncOrderTest, TheNewBytesReachTheDeviceBeforeTheRenameAndTheFolderAfterIt) {
  const std::filesystem::path notes = home.root() / "notes" / "notes.txt";
  write_file(notes, "old text");
  ASSERT_TRUE(write_json(path, make_document({make_player("p1", 1)})).ok());

  struct Case {
    std::string name;
    std::filesystem::path target;
    std::function<Status()> write;
  };
  const Case cases[] = {
      {"the file layer", notes,
       [&] { return replace_file_atomically(notes, "new text, longer than the old", 0600); }},
      {"a whole document", path,
       [&] { return write_json(path, make_document({make_player("p1", 1), make_player("p2", 2)})); }},
      {"a change cycle", path,
       [&] {
         return modify_audio_outputs(path, [](AudioOutputsConfig& config) {
                  config.settings.branch_name = "Kuzey Şube";
                  return true;
                }).status();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> seen = calls_of(c.write);
    const std::filesystem::path target = std::filesystem::canonical(c.target);
    const std::filesystem::path folder = target.parent_path();
    // The temporary file's name is its writer's own: take it from the rename.
    std::string temporary = "(no rename)";
    for (const std::string& call : seen) {
      const size_t arrow = call.find(" -> ");
      if (call.rfind("rename ", 0) == 0 && arrow != std::string::npos) temporary = call.substr(7, arrow - 7);
    }
    EXPECT_EQ(std::filesystem::path(temporary).parent_path(), folder);
    EXPECT_EQ(std::filesystem::path(temporary).filename().string().rfind(
                  fmt::format(".{}.", target.filename().string()), 0),
              0u)
        << temporary;
    // The temporary file is synced once it holds every new byte, then renamed, then its folder.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        fmt::format("sync {} ({} bytes)", temporary, std::filesystem::file_size(target)),
                        fmt::format("rename {} -> {}", temporary, target.string()),
                        fmt::format("sync {}", folder.string()),
                    }));
  }
}

}  // namespace
}  // namespace velmar::testing
