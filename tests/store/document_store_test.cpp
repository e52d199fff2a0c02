/*
 * Drives the document store through real files in a temporary home: finding the path, reading,
 * whole writes, the locked read-change-write cycle and the player helpers. A typical test seeds
 * the file with write_json or raw bytes, runs one operation, then compares the records read back,
 * the raw bytes, the inode or the folder listing. A write puts a new file in place by a rename, so
 * an unchanged inode shows that nothing was written. CONFIG_LOCK and XDG_DATA_HOME belong to the
 * whole process, so these tests cannot run side by side in threads.
 */
#include "store/document_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/document_store_fixture.h"
#include "store/json_codec.h"
#include "store/record_operations.h"
#include "support/record_printers.h"

namespace velmar::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Masks off the file type and keeps the permission, set-id and sticky bits, so a regular file can
// be compared with plain 0600. A failed stat gives 0, which none of the tests expects.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// --- Locating the document -------------------------------------------------------------------

TEST(AudioOutputsPath, CreatesMissingDataFolderPrivatelyButNotTheFile) {
  TempHome home;
  const std::filesystem::path nested = home.root() / "not" / "yet";
  // Set before the handle is built. Neither "not" nor "yet" exists, so one lookup has to create
  // the whole chain of folders.
  setenv("XDG_DATA_HOME", nested.c_str(), 1);
  FakeAppHandle app;

  Result<std::filesystem::path> path = audio_outputs_path(app);

  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, nested / "com.velmar.player" / "config_data.json");
  EXPECT_TRUE(std::filesystem::is_directory(path->parent_path()));
  // 0700 shuts out group and others. The check covers the innermost folder and leaves the modes of
  // "not" and "yet" open.
  EXPECT_EQ(mode_of(path->parent_path()), 0700u);
  EXPECT_FALSE(std::filesystem::exists(*path));

  // A second resolution finds the folder there.
  Result<std::filesystem::path> again = audio_outputs_path(app);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, *path);
}

TEST(AudioOutputsPath, ShellErrorIsReported) {
  TempHome home;
  FakeAppHandle app;
  // The handle's own text must come back behind the store's prefix, and the whole message is
  // compared.
  app.fail_data_dir("no home");

  Result<std::filesystem::path> path = audio_outputs_path(app);

  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error(), "App data path alınamadı: no home");
}

TEST(AudioOutputsPath, FolderThatCannotBeCreatedIsReported) {
  struct Case {
    const char* name;
    const char* blocker;  // a regular file placed here, relative to the temp root
    const char* xdg;      // XDG_DATA_HOME relative to the temp root
  };
  // A regular file blocks the way in both rows. In the first it is the parent, so nothing can be
  // created below it; in the second it already has the name of the folder to be created.
  const Case cases[] = {
      {"file in place of a parent", "data", "data"},
      {"file in place of the data folder", "data/com.velmar.player", "data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    // Frees the name "data" for the blocker. remove_all accepts a missing path, so this works
    // whether or not the home comes with that folder.
    std::filesystem::remove_all(home.root() / "data");
    write_file(home.root() / c.blocker, "x");
    setenv("XDG_DATA_HOME", (home.root() / c.xdg).c_str(), 1);
    FakeAppHandle app;

    Result<std::filesystem::path> path = audio_outputs_path(app);

    ASSERT_FALSE(path.ok());
    EXPECT_THAT(path.error(), StartsWith("Klasör oluşturulamadı: "));
    // The system's reason follows the prefix, and one word of it is enough here.
    EXPECT_THAT(path.error(), HasSubstr("directory"));
  }
}

// --- Reading ----------------------------------------------------------------------------------

using ReadTest = StoreTest;

TEST_F(ReadTest, EmptyOrInvalidFilesReadAsTheEmptyDefault) {
  const std::string valid_player =
      R"({"id":"p","player_name":"n","channel_mode":"L","device_key":"k","name":"n",)"
      R"("channels":2,"sample_rate":48000,"is_default":false,"is_connected":true})";
  struct Case {
    const char* name;
    std::string bytes;
  };
  // "{}" is the one valid document in the table; the other rows fail to parse or break a record
  // rule. The fourth row puts a complete player in front of an incomplete one: expecting the
  // default there shows that good players are not salvaged from a bad file.
  const Case cases[] = {
      {"empty file", ""},
      {"only white space", " \n "},
      {"empty object", "{}"},
      {"player without a required key",
       R"({"players":[)" + valid_player + R"(,{"id":"q","player_name":"n"}]})"},
      {"trailing text", "{} {}"},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"invalid UTF-8 in a text", "{\"settings\":{\"branch_name\":\"\xC3\x28\"}}"},
      {"duplicate key", R"({"directories":[],"directories":[]})"},
      {"not JSON", "players: []"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path, c.bytes);
    EXPECT_EQ(read_audio_outputs(path), AudioOutputsConfig{});
    EXPECT_EQ(read_file(path), c.bytes) << "reading must not repair the file";
  }
}

TEST_F(ReadTest, MissingFileReadsAsDefaultAndIsNotCreated) {
  EXPECT_EQ(read_audio_outputs(path), AudioOutputsConfig{});
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A reader cannot tell this case from a missing file, as both give the default. The cycle does
// tell them apart and refuses to write, as FolderInPlaceOfTheFileCountsAsUnreadable shows.
TEST_F(ReadTest, FolderInPlaceOfTheFileReadsAsDefault) {
  std::filesystem::create_directory(path);
  EXPECT_EQ(read_audio_outputs(path), AudioOutputsConfig{});
}

// --- Writing ----------------------------------------------------------------------------------

using WriteTest = StoreTest;

TEST_F(WriteTest, WritesThePrettyDocumentPrivatelyAndReadsItBack) {
  const AudioOutputsConfig config = make_document({make_player("a", 123451), make_player("b")});

  Status written = write_json(path, config);

  ASSERT_TRUE(written.ok()) << written.error();
  const std::string bytes = read_file(path);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.front(), '{');
  // The closing brace is the last byte; no line feed follows it.
  EXPECT_EQ(bytes.back(), '}');
  // Each search text includes the line feed and the two-space indent, so a nested key of the same
  // name or a compact layout cannot match.
  const size_t order[] = {bytes.find("\n  \"audio_outputs\": "), bytes.find("\n  \"players\": "),
                          bytes.find("\n  \"directories\": "), bytes.find("\n  \"black_lists\": "),
                          bytes.find("\n  \"settings\": ")};
  for (size_t i = 0; i < std::size(order); ++i) {
    // Checked before the order: npos is the largest size_t, so a missing last key would otherwise
    // pass as standing after the others.
    ASSERT_NE(order[i], std::string::npos) << i;
    if (i > 0) {
      EXPECT_LT(order[i - 1], order[i]);
    }
  }
  EXPECT_THAT(bytes, HasSubstr("Merkez Şube")) << "non-ASCII is written as it is";
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_THAT(stray_files(path.parent_path()), IsEmpty());
  EXPECT_EQ(read_audio_outputs(path), config);
}

TEST_F(WriteTest, ReplacesAnOlderFileAndItsLooserMode) {
  write_file(path, "old");
  ::chmod(path.c_str(), 0644);
  const AudioOutputsConfig config = make_document({make_player("a")});

  ASSERT_TRUE(write_json(path, config).ok());

  EXPECT_EQ(read_audio_outputs(path), config);
  // The old 0644 goes because the file is replaced. Opening the old file and writing into it would
  // have kept its mode.
  EXPECT_EQ(mode_of(path), 0600u);
}

TEST_F(WriteTest, InvalidUtf8NeverFailsAWrite) {
  PlayerOutput player = make_player("a");
  // The bytes FF and FE occur nowhere in valid UTF-8, yet a Linux file name may hold them. The
  // record read back therefore differs from the one written, and the test compares with the
  // replaced text.
  player.current_file = "/music/a/\xFF\xFEname.mp3";
  const AudioOutputsConfig config = make_document({player});

  Status written = write_json(path, config);

  ASSERT_TRUE(written.ok()) << written.error();
  AudioOutputsConfig stored = read_audio_outputs(path);
  ASSERT_EQ(stored.players.size(), 1u);
  // Each byte that is not UTF-8 becomes one U+FFFD; the rest stays as it was.
  EXPECT_EQ(stored.players[0].current_file, "/music/a/\uFFFD\uFFFDname.mp3");
}

TEST_F(WriteTest, FailedRenameKeepsNothingBehind) {
  // A folder where the document should be: the temporary file is written, the rename fails.
  std::filesystem::create_directory(path);
  // Shows afterwards that the folder was neither removed nor emptied to make room for the
  // document.
  write_file(path / "inside", "kept");

  Status written = write_json(path, make_document({}));

  ASSERT_FALSE(written.ok());
  EXPECT_THAT(written.error(), StartsWith("JSON yazılamadı: "));
  EXPECT_EQ(read_file(path / "inside"), "kept");
  // stray_files leaves out config_data.json, so the folder is listed directly to show that this
  // one entry is all there is.
  std::vector<std::string> others;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
    others.push_back(entry.path().filename());
  }
  EXPECT_THAT(others, ElementsAre("config_data.json"));
}

TEST_F(WriteTest, AWriteClearsTemporaryFilesOfDeadWritersOnly) {
  const std::filesystem::path folder = path.parent_path();
  // Left by killed writers: no one holds them.
  write_file(folder / ".config_data.json.a1B2c3", "{\"half");
  write_file(folder / ".config_data.json.Zz9999", "");
  // Not temporary files of this document: other names stay whatever they hold.
  const std::vector<std::string> others = {".config_data.json.bak", ".config_data.json.1234567",
                                           "config_data.json.abcdef", ".other.json.abcdef"};
  // None of these has the form of a temporary name, which is ".config_data.json." and six letters
  // or digits: "bak" is too short, "1234567" too long, the third name lacks the leading dot and
  // the fourth belongs to another document.
  for (const auto& name : others) write_file(folder / name, "kept");
  // A writer at work, here or in another process, holds a lock on its temporary file.
  const std::filesystem::path live = folder / ".config_data.json.LiVe01";
  write_file(live, "{\"in progress");
  const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // An flock belongs to the open file description and not to the process, so a second open of the
  // same file conflicts with it even within this process. That lets the test play the other writer
  // without starting one.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  ASSERT_TRUE(write_json(path, make_document({make_player("p")})).ok());

  std::vector<std::string> expected = others;
  expected.push_back(".config_data.json.LiVe01");
  EXPECT_THAT(stray_files(folder), ::testing::UnorderedElementsAreArray(expected));
  for (const auto& name : others) EXPECT_EQ(read_file(folder / name), "kept") << name;

  // Once its writer is gone, the next write clears it too.
  ::close(held);
  ASSERT_TRUE(write_json(path, make_document({make_player("q")})).ok());
  // The live file was appended last, so this leaves the four foreign names.
  expected.pop_back();
  EXPECT_THAT(stray_files(folder), ::testing::UnorderedElementsAreArray(expected));
  EXPECT_EQ(read_audio_outputs(path), make_document({make_player("q")}));
}

// Runs write_json where writing into the folder is really refused. Root ignores folder
// permissions, so as root the write runs in a child that has dropped to the unprivileged uid.
// Returns the write's error text, an empty text on success, or nullopt when no such
// environment can be made.
std::optional<std::string> write_into_read_only_folder(const std::filesystem::path& root,
                                                       const std::filesystem::path& path,
                                                       const AudioOutputsConfig& config) {
  ::chmod(path.parent_path().c_str(), 0555);
  // Mode 0555 takes away write permission, which is enough to refuse an ordinary user within this
  // process.
  if (::geteuid() != 0) {
    Status written = write_json(path, config);
    return written.ok() ? std::string() : written.error();
  }
  // The unprivileged child must be able to reach the folder.
  for (std::filesystem::path p = path.parent_path(); p != root.parent_path(); p = p.parent_path()) {
    ::chmod(p.c_str(), p == path.parent_path() ? 0555 : 0755);
  }
  // The child works on a copy of this process's memory, so its error text has to come back through
  // a pipe.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The group is changed first, because setgid is no longer permitted once setuid has given up
    // root. The parent turns exit code 3 into nullopt.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
    Status written = write_json(path, config);
    const std::string report = written.ok() ? std::string() : written.error();
    (void)!::write(pipe_fds[1], report.data(), report.size());
    // Ends the child here, so that it does not return into the test runner as a second copy. _exit
    // also skips exit handlers and leaves alone the output buffers inherited from the parent.
    _exit(0);
  }
  ::close(pipe_fds[1]);
  // With the parent's write end closed, read returns 0 once the child has gone; left open, it
  // would keep the loop waiting for ever. Reading comes before waitpid so that a child with a long
  // report cannot block on a full pipe.
  std::string report;
  char buffer[512];
  ssize_t got;
  while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) report.append(buffer, got);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that was killed or could not change its user has usually sent nothing, and an empty
  // report would look like a successful write.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return report;
}

TEST_F(WriteTest, ReadOnlyFolderFailsAndLeavesTheOldFileByteForByte) {
  ASSERT_TRUE(write_json(path, make_document({make_player("old")})).ok());
  const std::string before = read_file(path);

  // The helper leaves the folder at 0555. The mode is put back straight after it, before an
  // assertion can end the test and leave a home that is hard to clear away.
  std::optional<std::string> error =
      write_into_read_only_folder(home.root(), path, make_document({make_player("new")}));
  ::chmod(path.parent_path().c_str(), 0700);

  // Root and ordinary users can both make the refusal; a machine that can do neither cannot
  // test this and says so.
  ASSERT_TRUE(error) << "cannot drop to an unprivileged user here; writes cannot fail";
  EXPECT_THAT(*error, StartsWith("JSON yazılamadı: "));
  EXPECT_THAT(*error, HasSubstr("Permission denied"));
  EXPECT_EQ(read_file(path), before);
  EXPECT_THAT(stray_files(path.parent_path()), IsEmpty());
}

// --- The read-change-write cycle --------------------------------------------------------------

using CycleTest = StoreTest;

TEST_F(CycleTest, WriteOnMissingFileCreatesIt) {
  // A change that returns a plain bool gives an outcome without a value, and true asks for the
  // write. A missing file counts as the default document here, so there is something to add the
  // player to.
  CycleOutcome<void> outcome = modify_audio_outputs(path, [](AudioOutputsConfig& config) {
    EXPECT_EQ(config, AudioOutputsConfig{});
    config.players.push_back(make_player("a"));
    return true;
  });

  // write stays empty when no write was asked for, so its presence is checked apart from its
  // success.
  ASSERT_TRUE(outcome.write.has_value());
  EXPECT_TRUE(outcome.status().ok()) << outcome.status().error();
  AudioOutputsConfig expected;
  expected.players.push_back(make_player("a"));
  EXPECT_EQ(read_audio_outputs(path), expected);
}

TEST_F(CycleTest, ReturnsTheChangesValueAndWritesOnlyWhenAsked) {
  ASSERT_TRUE(write_json(path, make_document({make_player("a", 7)})).ok());
  const std::string before = read_file(path);
  const ino_t inode = inode_of(path);

  // Change carries a value out of the cycle together with the wish to write. With false the edited
  // copy is dropped and write stays empty, yet status() is ok, so status() alone does not tell a
  // caller that the file was updated.
  auto looked_up = modify_audio_outputs(path, [](AudioOutputsConfig& config) {
    config.players.clear();  // changed in memory only
    return Change{std::string("seen"), false};
  });

  EXPECT_EQ(looked_up.value, "seen");
  EXPECT_FALSE(looked_up.write.has_value());
  EXPECT_TRUE(looked_up.status().ok());
  EXPECT_EQ(read_file(path), before);
  // Equal bytes could also come from a rewrite; the same inode rules that out.
  EXPECT_EQ(inode_of(path), inode);

  auto renamed = modify_audio_outputs(path, [](AudioOutputsConfig& config) {
    config.players[0].player_name = "Bahçe";
    return Change{config.players[0], true};
  });

  ASSERT_TRUE(renamed.write.has_value());
  EXPECT_TRUE(renamed.write->ok()) << renamed.write->error();
  EXPECT_EQ(renamed.value.player_name, "Bahçe");
  EXPECT_EQ(read_audio_outputs(path).players.at(0).player_name, "Bahçe");
}

TEST_F(CycleTest, UnchangedDocumentIsNotRewritten) {
  ASSERT_TRUE(write_json(path, make_document({make_player("a")})).ok());
  // A replacement file exists beside the old one until the rename, so the two cannot share an
  // inode number and the comparison below is reliable.
  const ino_t inode = inode_of(path);

  // The change asks for a write but alters nothing. The outcome then holds a successful write
  // although the file was left in place.
  CycleOutcome<void> outcome = modify_audio_outputs(path, [](AudioOutputsConfig&) { return true; });

  ASSERT_TRUE(outcome.write.has_value());
  EXPECT_TRUE(outcome.write->ok());
  EXPECT_EQ(inode_of(path), inode) << "identical bytes were written again";
}

// The same change that does nothing does cause a write here, because texts are compared and not
// records. This file is compact and has a single root key, while write_document puts out the five
// root keys on indented lines.
TEST_F(CycleTest, DifferentlyFormattedFileIsRewrittenInTheDocumentForm) {
  write_file(path, R"({"directories":[{"formula":"A","path":"/a"}]})");

  CycleOutcome<void> outcome = modify_audio_outputs(path, [](AudioOutputsConfig&) { return true; });

  EXPECT_TRUE(outcome.status().ok());
  AudioOutputsConfig expected;
  expected.directories.push_back({"A", "/a"});
  EXPECT_EQ(read_file(path), write_document(expected));
}

TEST_F(CycleTest, UnreadableFileIsNeverOverwritten) {
  // The outer brace is not closed, so the text fails to parse although it plainly holds someone's
  // player.
  const std::string broken = R"({"players":[{"id":"a"}], "settings": {})";
  write_file(path, broken);

  bool saw_default = false;
  // The change still runs, on the default document, and its value still reaches the caller; the
  // refusal comes at the write. Writing would have replaced the unread players with the single new
  // one.
  auto outcome = modify_audio_outputs(path, [&](AudioOutputsConfig& config) {
    saw_default = config == AudioOutputsConfig{};
    config.players.push_back(make_player("new"));
    return Change{42, true};
  });

  EXPECT_TRUE(saw_default);
  EXPECT_EQ(outcome.value, 42);
  ASSERT_TRUE(outcome.write.has_value());
  ASSERT_FALSE(outcome.write->ok());
  EXPECT_THAT(outcome.write->error(), StartsWith("JSON yazılamadı: "));
  EXPECT_THAT(outcome.write->error(), HasSubstr("config_data.json okunamadığı"));
  EXPECT_EQ(read_file(path), broken);
  EXPECT_THAT(stray_files(path.parent_path()), IsEmpty());

  // A wholesale replacement is still possible, and cycles work again afterwards.
  ASSERT_TRUE(write_json(path, make_document({})).ok());
  EXPECT_TRUE(modify_audio_outputs(path, [](AudioOutputsConfig& config) {
                config.players.push_back(make_player("b"));
                return true;
              }).status().ok());
  // The one player is "b" from the working cycle; nothing of the refused change was kept for
  // later.
  EXPECT_EQ(read_audio_outputs(path).players.size(), 1u);
}

TEST_F(CycleTest, FolderInPlaceOfTheFileCountsAsUnreadable) {
  std::filesystem::create_directory(path);

  // A folder at the path exists but cannot be read, so the cycle reports the read error instead of
  // taking the document for missing and creating it.
  CycleOutcome<void> outcome = modify_audio_outputs(path, [](AudioOutputsConfig&) { return true; });

  ASSERT_FALSE(outcome.status().ok());
  EXPECT_THAT(outcome.status().error(), HasSubstr("okunamadığı"));
  EXPECT_THAT(outcome.status().error(), HasSubstr("Is a directory"));
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

// A change runs with CONFIG_LOCK held, so it must not start another cycle itself. The exception
// reaches the caller, and the lock has to be given up on the way.
TEST_F(CycleTest, LockIsHeldDuringTheChangeAndReleasedWhenItThrows) {
  EXPECT_THROW((void)modify_audio_outputs(path,
                                          [](AudioOutputsConfig&) -> bool {
                                            EXPECT_FALSE(CONFIG_LOCK.try_lock());
                                            throw std::runtime_error("boom");
                                          }),
               std::runtime_error);
  // Succeeds because unwinding released the lock. It is given back at once, or later cycles in
  // this process would block.
  ASSERT_TRUE(CONFIG_LOCK.try_lock());
  CONFIG_LOCK.unlock();
  // The throw came before the write, so the missing file was not created.
  EXPECT_FALSE(std::filesystem::exists(path));
}

// --- State fields of one player ----------------------------------------------------------------

using PlayerFieldTest = StoreTest;

TEST_F(PlayerFieldTest, SetsOnlyTheGivenValuesOnTheFirstMatchingPlayer) {
  PlayerOutput first = make_player("dup", 1);
  first.current_file = "/m/old.mp3";
  first.is_played_active = 1;
  const PlayerOutput second = make_player("dup", 2);
  const PlayerOutput other = make_player("other", 3);
  // "other" stands in front, so the match is at index 1 and a helper that always took the first
  // record would be caught. The two "dup" players differ in their region id, which shows which one
  // was changed.
  ASSERT_TRUE(write_json(path, make_document({other, first, second})).ok());

  // The optional arguments are is_playing, is_played_active, volume_level and current_file, in
  // that order, and nullopt leaves a field alone. A volume of 150 is stored as 100.
  update_player_field(path, "dup", 1, std::nullopt, 150, std::nullopt);

  AudioOutputsConfig stored = read_audio_outputs(path);
  ASSERT_EQ(stored.players.size(), 3u);
  PlayerOutput expected = first;
  expected.is_playing = 1;
  expected.volume_level = 100;
  EXPECT_EQ(stored.players[1], expected);
  EXPECT_EQ(stored.players[0], other);
  EXPECT_EQ(stored.players[2], second);

  // Here 0 is a value to store and not an absent one: is_played_active goes from 1 to 0, while
  // is_playing keeps the 1 of the call before.
  update_player_field(path, "dup", std::nullopt, 0, 30, std::string("/m/new.mp3"));
  stored = read_audio_outputs(path);
  expected.is_played_active = 0;
  expected.volume_level = 30;
  expected.current_file = "/m/new.mp3";
  EXPECT_EQ(stored.players[1], expected);

  update_player_playing_flag(path, "dup", 0);
  EXPECT_EQ(read_audio_outputs(path).players[1].is_playing, 0);
}

TEST_F(PlayerFieldTest, NothingToChangeLeavesTheFileAlone) {
  PlayerOutput player = make_player("a");
  player.is_playing = 1;
  player.volume_level = 100;
  ASSERT_TRUE(write_json(path, make_document({player})).ok());
  const std::string before = read_file(path);
  const ino_t inode = inode_of(path);

  // Two of these four calls match no player, and the other two ask for what is stored already.
  // Either way the file must not be replaced.
  update_player_field(path, "unknown", 0, 0, 10, std::string("x"));
  update_player_field(path, "a", 1, std::nullopt, 200, std::nullopt);  // 200 lowers to the stored 100
  update_player_playing_flag(path, "a", 1);
  update_player_field(path, "A", 0, std::nullopt, std::nullopt, std::nullopt);  // ids match exactly

  EXPECT_EQ(read_file(path), before);
  EXPECT_EQ(inode_of(path), inode);
}

TEST_F(PlayerFieldTest, MissingOrUnreadableFileIsLeftAsItIs) {
  update_player_playing_flag(path, "a", 1);
  // The default document has no player to match, so there is nothing to change and no reason to
  // create the file.
  EXPECT_FALSE(std::filesystem::exists(path));

  write_file(path, "{");
  update_player_field(path, "a", 1, 1, 1, std::string("f"));
  EXPECT_EQ(read_file(path), "{");
}

// A runtime's own write: a late runtime writes nothing, a stopped one never starts the player.
TEST(RuntimeStateWrite, LateOrStoppedRuntimesKeepOffThePlayer) {
  const auto yes = [] { return true; };
  const auto no = [] { return false; };
  struct Case {
    const char* name;
    PlayerStateChange change;
    // Two optional callbacks: the first tells whether the runtime is still the latest, the second
    // whether it has been stopped. One that is not set holds nothing back.
    RuntimeWriteChecks checks;
    bool written;
  };
  // A newer runtime blocks even a change that only clears the state. A stop blocks a change that
  // sets either flag to 1, so {0, 1} is refused, while {0, 0} passes and lets a stopped runtime
  // record its own end.
  const Case cases[] = {
      {"no checks", {1, 1, std::nullopt, "/m/a.mp3"}, {}, true},
      {"latest, running", {1, 1, std::nullopt, "/m/a.mp3"}, {yes, no}, true},
      {"a newer runtime started", {0, 0, std::nullopt, ""}, {no, no}, false},
      {"stopped: playing", {1, std::nullopt, std::nullopt, std::nullopt}, {yes, yes}, false},
      {"stopped: active", {0, 1, std::nullopt, std::nullopt}, {yes, yes}, false},
      {"stopped: its own stop state", {0, 0, std::nullopt, ""}, {yes, yes}, true},
      {"stopped, with no latest check", {0, std::nullopt, std::nullopt, ""}, {{}, yes}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerOutput player = make_player("p");
    // Each flag starts as the opposite of what the change asks for, so an assignment that was left
    // out shows up. A flag the change does not mention starts at 1.
    player.is_playing = c.change.is_playing == uint8_t{1} ? 0 : 1;
    player.is_played_active = c.change.is_played_active == uint8_t{1} ? 0 : 1;
    player.current_file = "/m/old.mp3";
    AudioOutputsConfig config = make_document({player});
    const AudioOutputsConfig before = config;
    // Works on the record in memory, with no file involved; the result tells whether the change
    // was applied.
    EXPECT_EQ(set_player_state(config, "p", c.change, c.checks), c.written);
    if (!c.written) {
      EXPECT_EQ(config, before);
      continue;
    }
    const PlayerOutput& written = config.players[0];
    if (c.change.is_playing) EXPECT_EQ(written.is_playing, *c.change.is_playing);
    if (c.change.is_played_active) EXPECT_EQ(written.is_played_active, *c.change.is_played_active);
    // An absent current_file keeps the old path, while an empty text is a value and clears it.
    EXPECT_EQ(written.current_file, c.change.current_file.value_or("/m/old.mp3"));
  }
}

// --- Finding a player by its player id ---------------------------------------------------------

using ResolveTest = StoreTest;

TEST_F(ResolveTest, FindsTheFirstPlayerWithThatId) {
  ASSERT_TRUE(write_json(path, make_document({make_player("x", 555), make_player("none"),
                                              make_player("zero", 0), make_player("y", 555)}))
                  .ok());
  struct Case {
    int64_t player_id;
    const char* expected_id;
  };
  // "x" and "y" both hold 555, and "x" stands first. For 0 the answer is "none", which has no id
  // at all: a missing id counts as 0, and it stands before "zero".
  const Case cases[] = {{555, "x"}, {0, "none"}};
  for (const Case& c : cases) {
    Result<PlayerOutput> found = resolve_player_by_region_id(app, c.player_id);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found->id, c.expected_id) << c.player_id;
  }
}

// The same two kinds of player the other way round. Now the stored 0 stands first and wins, so
// position decides between a stored 0 and a missing id.
TEST_F(ResolveTest, ExplicitZeroCountsAsNoId) {
  ASSERT_TRUE(write_json(path, make_document({make_player("zero", 0), make_player("none")})).ok());
  Result<PlayerOutput> found = resolve_player_by_region_id(app, 0);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->id, "zero");
}

TEST_F(ResolveTest, ReportsAnUnknownIdAndAPathFailure) {
  ASSERT_TRUE(write_json(path, make_document({make_player("x", 555)})).ok());

  Result<PlayerOutput> missing = resolve_player_by_region_id(app, 123);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Player bulunamadı. app_region_and_player_id=123");

  Result<PlayerOutput> negative = resolve_player_by_region_id(app, -9);
  ASSERT_FALSE(negative.ok());
  EXPECT_EQ(negative.error(), "Player bulunamadı. app_region_and_player_id=-9");

  // The handle fails from here on, so the lookup ends before the document is read, although 555 is
  // stored in it.
  app.fail_data_dir("gone");
  Result<PlayerOutput> no_path = resolve_player_by_region_id(app, 555);
  ASSERT_FALSE(no_path.ok());
  EXPECT_EQ(no_path.error(), "App data path alınamadı: gone");
}

// --- Formula tokens and the follow map ----------------------------------------------------------

TEST(SplitFormulaTokens, CutsTrimsAndDropsEmptyParts) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  };
  // Order and repeats survive, so the second row gives six tokens. Parts are trimmed before empty
  // ones are dropped, which is why the row of blanks and commas gives none. In the row with
  // special spaces the literal is cut before "B", because the hex escape would otherwise take the
  // B as one more digit.
  const Case cases[] = {
      {"A, C,,A", {"A", "C", "A"}},
      {"A,C,A,B,B,B", {"A", "C", "A", "B", "B", "B"}},
      {"", {}},
      {" , ,\t,", {}},
      {"\xC2\xA0" "B\xE3\x80\x80,\tC\n", {"B", "C"}},  // no-break and ideographic spaces
      {"Pop Hits , Jazz", {"Pop Hits", "Jazz"}},         // inner blanks stay
      {",A,", {"A"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_formula_tokens(c.text), c.tokens) << '"' << c.text << '"';
  }
}

TEST(SyncPlayerFormulesFollow, KeepsIndicesOfListedFormulasOnly) {
  struct Case {
    const char* formules;
    std::map<std::string, uint64_t> old_follow;
    std::map<std::string, uint64_t> new_follow;
  };
  // The new map holds exactly the listed formulas: one that had an index keeps it, and a new one
  // starts at 0. In the first row A stays at 4, B enters with 0, C is dropped with its 2, and the
  // second A adds nothing, since a map holds a key once.
  const Case cases[] = {
      {"A, B,,A", {{"A", 4}, {"C", 2}}, {{"A", 4}, {"B", 0}}},
      {"", {{"A", 4}}, {}},
      {"A", {{" A", 9}}, {{"A", 0}}},  // keys match exactly
      {"B,A", {{"A", 1}, {"B", 2}}, {{"A", 1}, {"B", 2}}},
  };
  for (const Case& c : cases) {
    PlayerOutput player = make_player("p");
    player.player_formules = c.formules;
    player.player_formules_follow = c.old_follow;
    sync_player_formules_follow(player);
    EXPECT_EQ(player.player_formules_follow, c.new_follow) << c.formules;
    // The formula text is not tidied along the way: "A, B,,A" keeps its blank and its empty part.
    EXPECT_EQ(player.player_formules, c.formules);
  }
}

}  // namespace
}  // namespace velmar::testing
