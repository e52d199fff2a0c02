/*
 * Checks the black list kept in the settings document, from listing a player's current track to
 * removing entries and deleting the files behind them. The fixture writes a document with four
 * players into a temporary home. Each test then calls the library on that document and compares
 * the stored entries, the recorded engine calls, the events and the reports with what is expected.
 * The second fixture adds a tree of files and links, and runs one table of cases through both the
 * screen deletion and the remote one. Refusals are checked by comparing the document's text before
 * and after, so even a rewrite with other formatting would fail.
 */
#include "library/black_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "library/listed_file_delete.h"
#include "store/document_store.h"
#include "support/fake_app_handle.h"
#include "support/fake_player_engine.h"
#include "support/record_printers.h"
#include "support/recording_reporter.h"
#include "support/temp_home.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::read_file;
using testing::write_file;

// Builds a player in folder mode (player_mode 0) that differs from the others only in id, region
// id and active flag. It has no stored current file, so a test that needs one sets it afterwards.
PlayerOutput folder_player(std::string id, int64_t region_id, uint8_t active) {
  PlayerOutput p;
  p.id = std::move(id);
  p.player_name = "Zone";
  p.channel_mode = "L";
  p.device_key = "zone__2ch__48000hz";
  p.name = "zone";
  p.channels = 2;
  p.sample_rate = 48000;
  p.player_mode = 0;
  p.player_formules = "A";
  p.is_played_active = active;
  p.app_region_and_player_id = region_id;
  return p;
}

// Holds the document twice: config_ is what the tests prepare, and the file at path_ is what the
// library reads and changes. A change to config_ counts only after store(), and config_ does not
// follow what the library writes.
class BlackListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto resolved = audio_outputs_path(app_);
    ASSERT_TRUE(resolved.ok()) << resolved.error();
    path_ = *resolved;
    // The order matters, since tests reach these players by index: 0 is active without a stored
    // file, 1 is active with one, 2 is inactive with one. The player added last, region id 104, is
    // the stream.
    config_.players = {folder_player("p", 101, 1), folder_player("idle", 102, 1), folder_player("off", 103, 0)};
    config_.players[1].current_file = "/music/A/stored one.mp3";
    config_.players[2].current_file = "/music/A/off.mp3";
    PlayerOutput stream = folder_player("s", 104, 1);
    stream.player_mode = 1;
    config_.players.push_back(stream);
    store();
  }
  // Replaces the whole document with config_, so anything the library wrote before is lost unless
  // it is in config_ too.
  void store() { ASSERT_TRUE(write_json(path_, config_).ok()); }
  // Reads from disk on each call, so a check sees what was really stored and not the fixture's own
  // copy.
  AudioOutputsConfig load() const { return read_audio_outputs(path_); }

  // Members are built in this order and destroyed in reverse, so the temporary home is there
  // before the app handle and the fakes, and goes after them.
  testing::TempHome home_;
  testing::FakeAppHandle app_;
  testing::PlayerEngineScope engine_;
  testing::ReporterScope reports_;
  fs::path path_;
  AudioOutputsConfig config_;
};

TEST_F(BlackListTest, TheCurrentTrackIsListedOnceAndThePlayerMovesOnEachTime) {
  // The title has blanks around its last part. The listed name is that part trimmed, "Song 1.mp3",
  // while the path keeps its blanks, because trimming it would name another file.
  engine_->set_running("p", "/music/A B/ Song 1.mp3 ");
  ASSERT_TRUE(black_list_current_track(app_, 101).ok());
  const std::vector<BlackListItem> listed = {{"Song 1.mp3", "/music/A B/ Song 1.mp3 "}};
  EXPECT_EQ(load().black_lists, listed);
  const auto sent = reports_->reports_of("black_list");
  ASSERT_EQ(sent.size(), 1u);
  // Compared as text, so the sorted key order counts as well. A listing made on the device carries
  // user id 0 and a null username.
  EXPECT_EQ(sent[0].value.dump(),
            R"({"description":"Raspb. Karalisteye atıldı.","file_name":"Song 1.mp3",)"
            R"("file_path":"/music/A B/ Song 1.mp3 ","source":"raspberry_pi","user_id":0,"username":null})");
  EXPECT_EQ(engine_->call_names(), (std::vector<std::string>{"next:p"}));
  // No engine call may be made while the config lock is held.
  EXPECT_FALSE(engine_->any_under_config_lock());
  EXPECT_EQ(app_.event_names(), (std::vector<std::string>{"players-config-updated", "player-runtime-changed"}));
  // The runtime event carries the player's id "p", not the region id 101 that the call was given.
  EXPECT_EQ(app_.events()[1].payload, "p");

  // The same name in other case is listed already: nothing added or reported, but the player
  // still moves on and the screens still hear of it.
  engine_->set_running("p", "/other/SONG 1.MP3");
  const std::string before = read_file(path_);
  ASSERT_TRUE(black_list_current_track(app_, 101).ok());
  EXPECT_EQ(read_file(path_), before);
  EXPECT_EQ(reports_->reports_of("black_list").size(), 1u);
  EXPECT_EQ(engine_->call_names(), (std::vector<std::string>{"next:p", "next:p"}));
  // Two events for each of the two calls, although the second call stored nothing.
  EXPECT_EQ(app_.events().size(), 4u);
}

// Player 102 was never set running, so its track comes from the stored current_file. Moving on
// then takes two engine calls: next, followed by apply with the player's stored record. A running
// player gets next alone.
TEST_F(BlackListTest, WithoutARuntimeTheStoredFileIsListedAndAnActivePlayerIsAppliedAgain) {
  ASSERT_TRUE(black_list_current_track(app_, 102).ok());
  EXPECT_EQ(load().black_lists, (std::vector<BlackListItem>{{"stored one.mp3", "/music/A/stored one.mp3"}}));
  const auto calls = engine_->calls();
  EXPECT_EQ(engine_->call_names(), (std::vector<std::string>{"next:idle", "apply:idle"}));
  EXPECT_EQ(calls[1].player, load().players[1]);

  // An inactive player is not moved on at all.
  ASSERT_TRUE(black_list_current_track(app_, 103).ok());
  // Player 103's stored file is the second entry, so an inactive player's track is still listed.
  // The engine calls stay at the two made for player 102.
  EXPECT_EQ(load().black_lists.size(), 2u);
  EXPECT_EQ(engine_->calls().size(), 2u);
  // One for each call, so the event is sent for the inactive player as well.
  EXPECT_EQ(app_.count("player-runtime-changed"), 2u);
}

TEST_F(BlackListTest, TheCurrentTrackFailsForAStreamAnUnknownPlayerAndNoFile) {
  const std::string before = read_file(path_);
  struct Case {
    int64_t player_id;
    const char* error;
  };
  // A stream, an id no player has, and a folder player with neither a running title nor a stored
  // file. Each must give its own message.
  const Case cases[] = {
      {104, "Black List sadece dizin modundaki dosyalar için kullanılabilir."},
      {999, "Player bulunamadı. app_region_and_player_id=999"},
      {101, "Black List'e eklenecek aktif dosya bulunamadı."},  // no runtime, no stored file
  };
  for (const auto& c : cases) {
    const Status status = black_list_current_track(app_, c.player_id);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), c.error);
  }
  engine_->set_running("p", "  ");  // a blank title falls back to the (empty) stored file
  EXPECT_EQ(black_list_current_track(app_, 101).error(), "Black List'e eklenecek aktif dosya bulunamadı.");
  // Covers all four failures at once: a failed listing leaves no trace in the document, the
  // engine, the events or the reports.
  EXPECT_EQ(read_file(path_), before);
  EXPECT_TRUE(engine_->calls().empty());
  EXPECT_TRUE(app_.events().empty());
  EXPECT_TRUE(reports_->reports().empty());
}

// Player 104 is the stream that the current-track call refuses; here the file is named by the
// caller, so the mode does not matter.
TEST_F(BlackListTest, ARemoteAdditionListsTheNamedFileForAnyModeAndFillsTheReport) {
  engine_->set_running("s");
  struct Case {
    std::string file_name, file_path;
    json source, description;
    BlackListItem stored;
    json sent_source, sent_description;
  };
  const std::string fallback = "Raspberry pi içerisinden black list atandı.";
  // The name is cut to its last path part and trimmed, so " /m/a.mp3 " becomes "a.mp3", and an
  // empty path is replaced by that name. A given path is stored with its blanks. A source or
  // description that is not a string, or is blank, gets the fallback, while " panel " is passed on
  // untrimmed.
  const Case cases[] = {
      {" /m/a.mp3 ", "", 5, nullptr, {"a.mp3", "a.mp3"}, "raspberry_pi", fallback},
      {"b.mp3", " /m/B/b.mp3", nullptr, "  ", {"b.mp3", " /m/B/b.mp3"}, "raspberry_pi", fallback},
      {"c.mp3", "/m/c.mp3", "  ", 1, {"c.mp3", "/m/c.mp3"}, "raspberry_pi", fallback},
      {"d.mp3", "/m/d.mp3", " panel ", " elle ", {"d.mp3", "/m/d.mp3"}, " panel ", " elle "},
  };
  // Grows by one entry per case, since the document is not reset between them; new entries go to
  // the end of the list.
  std::vector<BlackListItem> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_name);
    ASSERT_TRUE(add_file_to_black_list_by_region_id_internal(app_, 104, c.file_name, c.file_path, 7, "op",
                                                             c.source, c.description)
                    .ok());
    expected.push_back(c.stored);
    EXPECT_EQ(load().black_lists, expected);
    const auto sent = reports_->reports_of("black_list");
    ASSERT_EQ(sent.size(), expected.size());
    EXPECT_EQ(sent.back().value, (json{{"description", c.sent_description},
                                       {"file_name", c.stored.file_name},
                                       {"file_path", c.stored.file_path},
                                       {"source", c.sent_source},
                                       {"user_id", 7},
                                       {"username", "op"}}));
  }
  // One next per addition and no apply, because the player was set running at the start.
  EXPECT_EQ(engine_->call_names(), (std::vector<std::string>(4, "next:s")));

  // Listed already, blank name, unknown player.
  ASSERT_TRUE(add_file_to_black_list_by_region_id_internal(app_, 104, "A.MP3", "", 0, nullptr, nullptr, nullptr).ok());
  // "A.MP3" matches the listed "a.mp3" without regard to case, so the call succeeds but adds no
  // entry and, as the next check shows, sends no report.
  EXPECT_EQ(load().black_lists, expected);
  EXPECT_EQ(reports_->reports_of("black_list").size(), 4u);
  // Nothing follows the last slash of " /m/ \t" once it is trimmed, so the name counts as blank.
  // The path "x" is not used to make up for it.
  EXPECT_EQ(add_file_to_black_list_by_region_id_internal(app_, 104, " /m/ \t", "x", 0, nullptr, nullptr, nullptr).error(),
            "Black List'e eklenecek file_name boş olamaz.");
  EXPECT_EQ(add_file_to_black_list_by_region_id_internal(app_, 9, "x.mp3", "", 0, nullptr, nullptr, nullptr).error(),
            "Player bulunamadı. app_region_and_player_id=9");
}

TEST_F(BlackListTest, ScreenRemovalComparesStoredNamesAndRemoteRemovalNormalisesBothSides) {
  // Four entries that tell the two rules apart: a stored name that is a whole path, two names
  // differing only in case, and one whose name has nothing to do with its path.
  config_.black_lists = {{"/music/song.mp3", "/music/song.mp3"}, {"Keep.mp3", "/x/Keep.mp3"},
                         {"other", "/music/B/Path Name.MP3"}, {"keep.MP3", "/y/keep.mp3"}};
  store();

  // Stored-name rule: "/music/song.mp3" is not the name song.mp3; "keep.mp3" matches both
  // entries whose stored name lower-cases to it.
  const auto kept = remove_black_list_item(app_, " /z/KEEP.mp3 ");
  ASSERT_TRUE(kept.ok());
  // The asked name " /z/KEEP.mp3 " is reduced to "keep.mp3" first, and both entries of that name
  // go. The answer is the list that remains, in its old order.
  EXPECT_EQ(*kept, (std::vector<BlackListItem>{config_.black_lists[0], config_.black_lists[2]}));
  // Finding no match is not an error; the unchanged list of two comes back.
  EXPECT_EQ(remove_black_list_item(app_, "song.mp3")->size(), 2u);
  EXPECT_TRUE(app_.events().empty());

  // Normalised rule: by the name key of the stored name or of the path.
  const auto removed = delete_files_to_black_list_internal(app_, {"song.mp3", "SONG.mp3", "path name.mp3"});
  ASSERT_TRUE(removed.ok()) << removed.error();
  // Counts entries, not names: "song.mp3" and "SONG.mp3" hit the same entry, and "path name.mp3"
  // hits the one named "other" through its path. Three names thus remove two entries.
  EXPECT_EQ(*removed, 2u);
  EXPECT_TRUE(load().black_lists.empty());
  EXPECT_EQ(app_.event_names(), (std::vector<std::string>{"players-config-updated", "black-list-updated"}));

  const std::string before = read_file(path_);
  // A valid name that matches nothing gives zero, whereas a list with only blank names is an
  // error. Neither writes the document nor sends an event.
  EXPECT_EQ(*delete_files_to_black_list_internal(app_, {"nothing.mp3"}), 0u);
  EXPECT_EQ(delete_files_to_black_list_internal(app_, {" ", "", "\t"}).error(), "Geçerli dosya listesi gönderilmedi.");
  EXPECT_EQ(read_file(path_), before);
  EXPECT_EQ(app_.events().size(), 2u);
}

// The deletions: a folder of music, advertisements and an announcement under the home, and
// things outside them, links among them.
class DeleteFilesTest : public BlackListTest {
 protected:
  // The base set-up runs first because the document link and the "D" directory need path_, and the
  // players changed below must exist already.
  void SetUp() override {
    BlackListTest::SetUp();
    music_ = home_.root() / "music" / "A";
    outside_ = home_.root() / "elsewhere";
    for (const char* name : {"ok.mp3", "ok2.mp3", "keep.mp3", "inner.mp3", "slash.mp3", "through.mp3"}) {
      write_file(music_ / name, "x");
    }
    write_file(home_.root() / "ads" / "ad.mp3", "x");
    write_file(home_.root() / "ann" / "bell.mp3", "x");
    // The folder "A2" begins with the same letters as the named folder "A", so a plain text prefix
    // comparison of paths would wrongly let this file be deleted.
    write_file(home_.root() / "music" / "A2" / "prefix.mp3", "x");
    write_file(home_.root() / "music" / "parent.mp3", "x");
    write_file(outside_ / "secret.mp3", "x");
    write_file(outside_ / "via.mp3", "x");
    fs::create_directories(music_ / "folder.mp3");
    fs::create_symlink(outside_ / "secret.mp3", music_ / "link.mp3");
    fs::create_symlink(music_ / "inner.mp3", music_ / "inlink.mp3");
    fs::create_symlink(music_ / "inner.mp3", music_ / "slashlink.mp3");
    fs::create_symlink(music_ / "never there.mp3", music_ / "dangling.mp3");
    fs::create_symlink(path_, music_ / "doclink.mp3");
    fs::create_symlink(music_ / "inner.mp3", outside_ / "outlink.mp3");
    fs::create_symlink(outside_, music_ / "sub");
    // "A" is stored with a trailing slash to show that it makes no difference. "D" names the
    // document's own folder, so refusing to delete the document must come from a rule of its own
    // and not from the folder check.
    config_.directories = {{"A", music_.string() + "/"}, {"D", path_.parent_path().string()}};
    AdvertisementArea ad;
    ad.folder_path = (home_.root() / "ads").string();
    config_.players[0].advertisiment = {ad};
    AnnouncementArea bell;
    // An announcement names a file, not a folder; the folder that file lies in is what becomes
    // open to deletion.
    bell.file_path = (home_.root() / "ann" / "bell.mp3").string();
    config_.players[1].announcements = {bell};
    // Needed again, since the base set-up stored config_ before the directories, advertisement and
    // announcement were added.
    store();
  }

  // The screen deletion treats the first two alike, as the entry goes in both. The remote one
  // tells them apart in its disk count and its failure list.
  enum class Fate { deleted, gone, refused };
  struct Case {
    std::string name;
    fs::path path;
    Fate fate;
    std::string reason;  // of a refusal
    fs::path target;     // of a link: stays whatever becomes of the link
  };
  // One entry each; a refusal leaves the file and the entry, a deletion or a file already gone
  // takes the entry off the list.
  std::vector<Case> cases() const {
    // Expected texts of the two most common refusals: not a regular file, and outside the folders
    // named in the settings.
    const std::string not_a_file = "normal bir dosya değil";
    const std::string outside = "ayarlardaki klasörlerin dışında";
    return {
        {"ok.mp3", music_ / "ok.mp3", Fate::deleted, "", ""},
        {"ad.mp3", home_.root() / "ads" / "ad.mp3", Fate::deleted, "", ""},
        {"bell.mp3", home_.root() / "ann" / "bell.mp3", Fate::deleted, "", ""},
        // A link in a named folder goes as the link, wherever it points or whether it points at all.
        {"inlink.mp3", music_ / "inlink.mp3", Fate::deleted, "", music_ / "inner.mp3"},
        {"link.mp3", music_ / "link.mp3", Fate::deleted, "", outside_ / "secret.mp3"},
        {"dangling.mp3", music_ / "dangling.mp3", Fate::deleted, "", ""},
        {"doclink.mp3", music_ / "doclink.mp3", Fate::deleted, "", path_},
        {"gone.mp3", music_ / "gone.mp3", Fate::gone, "", ""},
        // A trailing slash finds nothing on disk, yet the file is there and would play on.
        {"slash.mp3", music_ / "slash.mp3/", Fate::refused, not_a_file, ""},
        {"slashlink.mp3", music_ / "slashlink.mp3/", Fate::refused, not_a_file, music_ / "inner.mp3"},
        // A file really gone, and a name below a file, are nothing there.
        {"goneslash.mp3", music_ / "goneslash.mp3/", Fate::gone, "", ""},
        {"below.mp3", music_ / "through.mp3" / "below.mp3", Fate::gone, "", ""},
        {"folder.mp3", music_ / "folder.mp3", Fate::refused, not_a_file, ""},
        {"secret.mp3", outside_ / "secret.mp3", Fate::refused, outside, ""},
        // A link is judged by the folder it lies in, also when that folder is reached through a link.
        {"outlink.mp3", outside_ / "outlink.mp3", Fate::refused, outside, music_ / "inner.mp3"},
        {"vialink.mp3", music_ / "sub" / "outlink.mp3", Fate::refused, outside, music_ / "inner.mp3"},
        {"via.mp3", music_ / "sub" / "via.mp3", Fate::refused, outside, ""},
        {"prefix.mp3", home_.root() / "music" / "A2" / "prefix.mp3", Fate::refused, outside, ""},
        {"parent.mp3", home_.root() / "music" / "parent.mp3", Fate::refused, outside, ""},
        {"config_data.json", path_, Fate::refused, "ayar dosyası silinemez", ""},
        {"dots.mp3", music_ / ".." / ".." / "elsewhere" / "secret.mp3", Fate::refused, outside, ""},
    };
  }

  // An unrelated entry that goes with each case and must still be there afterwards, so a deletion
  // that emptied the whole list would be noticed.
  BlackListItem keep() const { return {"keep.mp3", (music_ / "keep.mp3").string()}; }

  // Stores the case's entry and the one that stays; the document's bytes.
  std::string list(const Case& c) {
    // Starts from the stored document and replaces only its black list, so the cases can follow
    // each other without entries piling up. Files are not restored, so a case must not rely on one
    // that an earlier case deletes.
    auto config = load();
    config.black_lists = {{c.name, c.path.string()}, keep()};
    EXPECT_TRUE(write_json(path_, config).ok());
    return read_file(path_);
  }

  void expect_files_after(const Case& c) {
    // A path with a trailing slash names the file before it.
    const fs::path named = c.path.has_filename() ? c.path : c.path.parent_path();
    // Looks at the link itself and does not follow it. A plain exists() would call a dangling link
    // absent even if the deletion had left it in place.
    const bool there = fs::exists(fs::symlink_status(named));
    EXPECT_EQ(there, c.fate == Fate::refused) << c.path;
    if (!c.target.empty()) {
      EXPECT_TRUE(fs::exists(c.target)) << "the link's target " << c.target;
    }
  }

  fs::path music_, outside_;
};

TEST_F(DeleteFilesTest, AScreenDeletionDeletesAFileOrLinkInsideANamedFolderAndKeepsTheEntryOfARefusal) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string before = list(c);

    const auto answer = delete_black_list_item(app_, c.name);
    expect_files_after(c);
    if (c.fate == Fate::refused) {
      ASSERT_FALSE(answer.ok());
      // The screen gets the reason behind a fixed prefix; the remote report carries the bare
      // reason.
      EXPECT_EQ(answer.error(), "Dosya silinemedi: " + c.reason);
      EXPECT_EQ(read_file(path_), before);
    } else {
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(*answer, std::vector<BlackListItem>{keep()});
      EXPECT_EQ(load().black_lists, *answer);
    }
  }
  // Several cases reach this file through a link, through ".." or directly, and none of them may
  // remove it.
  EXPECT_EQ(read_file(outside_ / "secret.mp3"), "x");
  EXPECT_TRUE(fs::is_directory(music_ / "folder.mp3"));
  EXPECT_TRUE(app_.events().empty());
}

TEST_F(DeleteFilesTest, ARemoteDeletionTakesAnEntryOffOnlyWhenItsFileWasDeletedOrIsGone) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string before = list(c);

    const auto report = delete_files_completely_internal(app_, {c.name});
    ASSERT_TRUE(report.ok()) << report.error();
    expect_files_after(c);
    // The one-element failure list expected for this case. The path must come back as it was
    // stored, trailing slash included.
    const auto failure = [&](const std::string& error) {
      return json::array({{{"error", error}, {"file_name", c.name}, {"file_path", c.path.string()}}});
    };
    switch (c.fate) {
      case Fate::deleted:
        EXPECT_EQ((*report)["deletedBlackListCount"], 1);
        EXPECT_EQ((*report)["deletedDiskFileCount"], 1);
        EXPECT_EQ((*report)["failedDiskFiles"], json::array());
        EXPECT_EQ(load().black_lists, std::vector<BlackListItem>{keep()});
        break;
      // The entry leaves the list, yet the file still appears among the failures with the system's
      // "not found" text and does not count as deleted. That holds for "below.mp3" too, whose
      // parent is a file and not a folder.
      case Fate::gone:
        EXPECT_EQ((*report)["deletedBlackListCount"], 1);
        EXPECT_EQ((*report)["deletedDiskFileCount"], 0);
        EXPECT_EQ((*report)["failedDiskFiles"], failure("No such file or directory"));
        EXPECT_EQ(load().black_lists, std::vector<BlackListItem>{keep()});
        break;
      case Fate::refused:
        EXPECT_EQ((*report)["deletedBlackListCount"], 0);
        EXPECT_EQ((*report)["deletedDiskFileCount"], 0);
        EXPECT_EQ((*report)["failedDiskFiles"], failure(c.reason));
        EXPECT_EQ(read_file(path_), before) << "a refused file is still skipped";
        break;
    }
  }
  EXPECT_EQ(read_file(outside_ / "secret.mp3"), "x");
  EXPECT_TRUE(fs::is_directory(music_ / "folder.mp3"));
}

TEST_F(DeleteFilesTest, ARemoteDeletionOfSeveralEntriesReportsEachFileAndKeepsTheRefusedOnes) {
  // The blanks around this path are stored, and the deletion must still find the file, so the path
  // is trimmed before use.
  config_.black_lists = {{"ok.mp3", " " + (music_ / "ok.mp3").string() + " "},
                         {"blank.mp3", "  "},
                         {"secret.mp3", (outside_ / "secret.mp3").string()},
                         {"gone.mp3", (music_ / "gone.mp3").string()},
                         {"link.mp3", (music_ / "link.mp3").string()},
                         {"keep.mp3", (music_ / "keep.mp3").string()}};
  store();
  // The first two names mean the same entry, which must be handled once, and the last is blank and
  // matches nothing.
  const std::vector<std::string> names = {"OK.mp3", "/x/ok.mp3", "blank.mp3", "secret.mp3", "gone.mp3", "link.mp3", " "};
  const auto report = delete_files_completely_internal(app_, names);
  ASSERT_TRUE(report.ok()) << report.error();

  // The entries for ok.mp3, gone.mp3 and link.mp3 leave the list. Only ok.mp3 and the link were on
  // disk, hence two disk files below.
  EXPECT_EQ((*report)["deletedBlackListCount"], 3);
  EXPECT_EQ((*report)["deletedDiskFileCount"], 2);
  // The names are echoed as they were sent, with the duplicate and the blank one.
  EXPECT_EQ((*report)["file_names"], json(names));
  EXPECT_EQ((*report)["message"], "Black List ve Dosya Tamamen Silindi.");
  EXPECT_EQ((*report)["status"], true);
  const json& failed = (*report)["failedDiskFiles"];
  ASSERT_EQ(failed.size(), 3u);
  EXPECT_EQ(failed[0], (json{{"error", "file_path boş"}, {"file_name", "blank.mp3"}, {"file_path", "  "}}));
  EXPECT_EQ(failed[1]["file_name"], "secret.mp3");
  EXPECT_EQ(failed[1]["error"], "ayarlardaki klasörlerin dışında");
  EXPECT_EQ(failed[2]["file_name"], "gone.mp3");
  EXPECT_EQ(failed[2]["error"], "No such file or directory");
  EXPECT_EQ(report->dump().find(R"({"deletedBlackListCount")"), 0u);  // keys go out sorted

  EXPECT_FALSE(fs::exists(music_ / "ok.mp3"));
  // The link itself must be gone; its target is checked on the next line.
  EXPECT_FALSE(fs::exists(fs::symlink_status(music_ / "link.mp3")));
  EXPECT_EQ(read_file(outside_ / "secret.mp3"), "x");
  // A file that was not deleted stays listed, so the players still skip it.
  EXPECT_EQ(load().black_lists, (std::vector<BlackListItem>{{"blank.mp3", "  "},
                                                            {"secret.mp3", (outside_ / "secret.mp3").string()},
                                                            {"keep.mp3", (music_ / "keep.mp3").string()}}));
  // One pair of events for the whole batch, not one per file.
  EXPECT_EQ(app_.event_names(), (std::vector<std::string>{"players-config-updated", "black-list-updated"}));

  const std::string before = read_file(path_);
  // When entries match but each file is refused, the call still succeeds with zero counts and
  // lists the failures. Only a request that matches no entry, or has no usable name, is an error.
  const auto refused = delete_files_completely_internal(app_, {"secret.mp3", "blank.mp3"});
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_EQ((*refused)["deletedBlackListCount"], 0);
  EXPECT_EQ((*refused)["deletedDiskFileCount"], 0);
  EXPECT_EQ((*refused)["failedDiskFiles"].size(), 2u);
  EXPECT_EQ(delete_files_completely_internal(app_, {"none.mp3"}).error(), "Silinecek black list kaydı bulunamadı.");
  EXPECT_EQ(delete_files_completely_internal(app_, {"", "  "}).error(), "Geçerli dosya listesi gönderilmedi.");
  EXPECT_EQ(read_file(path_), before);
}

TEST_F(DeleteFilesTest, TheFoldersADeletionMayReachAreThoseTheDocumentNames) {
  // The order is fixed: first the directories, as written with any trailing slash, then the
  // advertisement folder, then the announcement's folder.
  EXPECT_EQ(deletable_folders(load()),
            (std::vector<std::string>{music_.string() + "/", path_.parent_path().string(),
                                      (home_.root() / "ads").string(), (home_.root() / "ann").string()}));
  // The settings document is refused even inside a named folder.
  const auto folders = deletable_folders(load());
  const auto refused = delete_listed_file(path_.string(), folders, path_);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(fs::exists(path_));

  // So is the document's name when it is a link: without it the next start finds no settings.
  const fs::path real = path_.parent_path() / "real.json";
  // The document moves to another name in the same folder and a link takes its place, so path_
  // still leads to the settings but is now a link. Links in a named folder may otherwise be
  // deleted, which makes this the case where the document's rule must win.
  fs::rename(path_, real);
  fs::create_symlink(real, path_);
  const auto link = delete_listed_file(path_.string(), folders, path_);
  ASSERT_FALSE(link.ok());
  EXPECT_EQ(link.error(), "ayar dosyası silinemez");
  EXPECT_TRUE(fs::is_symlink(path_));
}

}  // namespace
}  // namespace velmar
