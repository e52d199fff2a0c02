/*
 * Checks a folder listing with its filter and sort order, and two helpers that cut up path text.
 * The program defines its own readdir in place of the C library's, so that read errors can be put
 * at a chosen entry. Its counters are global: a test sets them just before the listing and puts
 * fault_after back to -1 right after, or later directory reads would fail as well.
 */
#include "library/folder_listing.h"

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "common/path_text.h"
#include "support/temp_home.h"

// Read faults of a folder, injected under the listing: after `fault_after` good entries, the
// next `faults` reads fail with EIO, as a flaky card does. -1 injects nothing.
namespace {
std::atomic<int> fault_after{-1};
std::atomic<int> faults{0};
std::atomic<int> good_reads{0};
}  // namespace

extern "C" struct dirent* readdir(DIR* dir) {
  using Real = struct dirent* (*)(DIR*);
  // RTLD_NEXT looks past this definition to the next readdir; calling readdir by name here would
  // recurse without end.
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "readdir"));
  // A fault returns before the real read, so the stream does not move and the entry due next comes
  // with the first read that succeeds.
  if (fault_after >= 0 && good_reads >= fault_after && faults > 0) {
    --faults;
    // readdir also returns null at the end of a folder; only errno tells the two apart.
    errno = EIO;
    return nullptr;
  }
  struct dirent* entry = real(dir);
  if (entry) ++good_reads;
  return entry;
}

namespace velmar {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_file;

class FolderListing : public ::testing::Test {
 protected:
  std::string make_folder(const std::vector<std::string>& names) {
    const auto folder = home_.root() / "music";
    fs::create_directories(folder);
    for (const auto& name : names) write_file(folder / name, "x");
    return folder.string();
  }
  std::vector<std::string> names_of(const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    for (const auto& path : paths) names.push_back(fs::path(path).filename().string());
    return names;
  }
  TempHome home_;
};

TEST_F(FolderListing, KeepsPlayableExtensionsInLowerCasedByteOrder) {
  // "e" and ".mp3" have no extension and drop out, as does "d.ogg". "Zeta" sorts as "zeta", after
  // "x.flac", and "ç" starts with byte 0xC3, above the ASCII letters.
  const auto folder = make_folder({"b.MP3", "A.wav", "c.flac", "d.ogg", "e", ".mp3", "Zeta.mp3",
                                   "çay.mp3", "10.mp3", "x.Flac"});
  // The name alone decides: a folder called "live.mp3" is listed, while the file inside "sub" is
  // not, since subfolders are not entered.
  fs::create_directories(fs::path(folder) / "live.mp3");
  write_file(fs::path(folder) / "sub" / "inner.mp3", "x");
  const auto paths = ordered_files_from_dir(folder, {});
  EXPECT_EQ(names_of(paths), (std::vector<std::string>{"10.mp3", "A.wav", "b.MP3", "c.flac",
                                                       "live.mp3", "x.Flac", "Zeta.mp3", "çay.mp3"}));
  EXPECT_EQ(paths.front(), folder + "/10.mp3");
}

TEST_F(FolderListing, SameNameInOtherCaseBothStay) {
  // Needs a file system that tells case apart, or both names would be one file.
  const auto folder = make_folder({"Song.mp3", "song.mp3"});
  EXPECT_EQ(ordered_files_from_dir(folder, {}).size(), 2u);
}

TEST_F(FolderListing, MissingFolderOrAFileListsNothing) {
  const auto folder = make_folder({"a.mp3"});
  EXPECT_TRUE(ordered_files_from_dir(folder + "/nope", {}).empty());
  EXPECT_TRUE(ordered_files_from_dir(folder + "/a.mp3", {}).empty());
}

TEST_F(FolderListing, BlackListMatchesTheStoredNameCaseInsensitively) {
  const auto folder = make_folder({"song.mp3", "other.mp3"});
  // The path in this entry lies elsewhere and the song is still removed, so the name alone counts.
  const std::vector<BlackListItem> removes = {{"SONG.MP3", "/elsewhere/SONG.MP3"}};
  EXPECT_EQ(names_of(ordered_files_from_dir(folder, removes)),
            (std::vector<std::string>{"other.mp3"}));
  // Stored names are compared unchanged: not trimmed, not reduced to their last component.
  const std::vector<BlackListItem> keeps = {{"song.mp3 ", ""}, {"/music/song.mp3", ""}};
  EXPECT_EQ(ordered_files_from_dir(folder, keeps).size(), 2u);
}

TEST_F(FolderListing, AReadErrorPartwayIsPassedOverAndTheListingGoesOn) {
  const std::vector<std::string> all = {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3"};
  const auto folder = make_folder(all);
  struct Case {
    const char* what;
    int faults;
    size_t at_least;  // files listed
  };
  // ".", ".." and two files come before the fault.
  const Case cases[] = {{"one failed read", 1, 6}, {"a few failed reads", 5, 6},
                        {"a read that keeps failing keeps what was read", 1000, 2}};
  for (const auto& c : cases) {
    good_reads = 0;
    faults = c.faults;
    fault_after = 4;
    const auto names = names_of(ordered_files_from_dir(folder, {}));
    fault_after = -1;
    EXPECT_GE(names.size(), c.at_least) << c.what;
    // A read that fails 1000 times may end the listing early, so that case only demands the two
    // files read before the fault.
    if (c.faults < 1000) {
      EXPECT_EQ(names, all) << c.what;
    }
  }
}

TEST(AudioFileFilter, ChecksExtensionAndName) {
  const std::vector<BlackListItem> black_list = {{"Şarkı.mp3", ""}};
  EXPECT_TRUE(audio_file_filter("/m/a.WAV", black_list));
  EXPECT_FALSE(audio_file_filter("/m/şarkı.MP3", black_list));
  EXPECT_FALSE(audio_file_filter("/m/a.mp3.txt", black_list));
  EXPECT_FALSE(audio_file_filter("/m/\xff.mp3", {{"", ""}}));  // an unreadable name counts as empty
  EXPECT_TRUE(audio_file_filter("/m/\xff.mp3", {}));
}

TEST(FileNameOrder, ComparesLowerCasedNamesByBytes) {
  EXPECT_TRUE(file_name_order("/z/a.mp3", "/a/B.mp3"));
  EXPECT_TRUE(file_name_order("/a/ab.mp3", "/a/abc.mp3"));
  EXPECT_TRUE(file_name_order("/a/z.mp3", "/a/ü.mp3"));
  // Both names lower to "a.mp3", and a strict order must answer false for equal items.
  EXPECT_FALSE(file_name_order("/a/A.mp3", "/b/a.mp3"));
}

TEST(NormalizeFileName, TakesTheTrimmedLastComponent) {
  // A last component of ".." names no file, so the whole text comes back, while a closing "." is
  // skipped. Trimming also applies to the component itself and takes the no-break space.
  const std::pair<std::string, std::string> cases[] = {
      {"/music/rock/song.mp3", "song.mp3"}, {"  song.mp3 ", "song.mp3"},
      {"/music/rock/song.mp3/", "song.mp3"}, {"/music/..", "/music/.."},
      {"", ""}, {"C:\\Music\\song.mp3", "C:\\Music\\song.mp3"},
      {"/music/./", "music"}, {"/", "/"}, {"/a/ b.mp3\u00a0", "b.mp3"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(normalize_file_name(text), expected) << text;
  }
}

TEST(PathExtension, FollowsTheLastDot) {
  // A lone leading dot belongs to the name, so ".mp3" has no extension, but "..mp3" has one. "b."
  // yields an empty extension, which is not the same as none.
  EXPECT_EQ(path_extension("/a/b.tar.gz"), "gz");
  EXPECT_EQ(path_extension("/a/.mp3"), std::nullopt);
  EXPECT_EQ(path_extension("/a/..mp3"), "mp3");
  EXPECT_EQ(path_extension("/a/b."), "");
  EXPECT_EQ(path_extension("/a/b"), std::nullopt);
  EXPECT_EQ(path_extension("/a/b.mp3/.."), std::nullopt);
}

}  // namespace
}  // namespace velmar
