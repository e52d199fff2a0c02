// How often a playing folder player rewrites the settings document: every write is a full
// rewrite with an fsync, which wears a device's card, so a track should cost at most two.
// Writes are seen from outside through inotify (the document is replaced by a rename).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_fixture.h"
#include "engine/play_file_once.h"
#include "engine/player_runtime.h"
#include "engine_fixture.h"
#include "support/document_renames.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::advertisement_rule;
using testing::DocumentRenames;
using testing::EngineTest;
using testing::folder_player;

class DocumentWritesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    set_file_player(nullptr);
    set_output_check(nullptr);
    devices.add_test_device("zone");
    devices.write();
  }

  // A short file of silence that the device plays in real time.
  void short_wav(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    testing::write_wav(path, 2, 48000, std::vector<float>(2400 * 2, 0.0f));
  }

  // Plays `warm_up` tracks, then counts the document's writes over the next `measured` tracks,
  // each counted at the start of the track (after its pick and its "now playing").
  double writes_per_track(const PlayerOutput& player, const AudioOutputsConfig& base, size_t warm_up,
                          size_t measured, std::vector<std::string>& played) {
    AudioOutputsConfig config = base;
    config.players = {player};
    save(config);
    auto renames = std::make_shared<DocumentRenames>(config_path);
    auto counts = std::make_shared<std::vector<size_t>>();
    auto names = std::make_shared<std::vector<std::string>>();
    const size_t last = warm_up + measured;
    set_file_player([renames, counts, names, last](const PlayerOutput& playing, const std::string& path,
                                                   const PlayerRuntimeHandle& parts) {
      counts->push_back(renames->count());
      names->push_back(std::filesystem::path(path).filename().string());
      if (counts->size() == last + 1) {
        stop_player_runtime(playing.id);
        return Status{};
      }
      return play_file_once(playing, path, parts.stop_flag, parts.skip_flag, parts.current_sink,
                            parts.runtime_volume, parts.progress, parts.announcement_interrupt);
    });
    start_player_runtime(app, config_path, player.id);
    EXPECT_TRUE(thread_ended(player.id, 30s));
    played = *names;
    if (counts->size() != last + 1) {
      ADD_FAILURE() << "only " << counts->size() << " tracks started";
      return 1e9;
    }
    return static_cast<double>((*counts)[last] - (*counts)[warm_up]) / static_cast<double>(measured);
  }

  testing::AlsaTestDevices devices{home.root() / "home"};
};

TEST_F(DocumentWritesTest, APlayingFolderPlayerWritesTheDocumentAtMostTwicePerTrack) {
  const auto music = home.root() / "music";
  for (const char* name : {"S1", "S2", "S3", "S4", "S5"}) short_wav(music / "S" / (std::string(name) + ".wav"));
  for (const char* name : {"AD1", "AD2"}) short_wav(music / "ads" / (std::string(name) + ".wav"));
  AudioOutputsConfig base;
  base.directories = {{"S", (music / "S").string()}, {"T", (music / "S").string()}};

  PlayerOutput songs = folder_player("p", "S,T", 101);
  songs.name = "zone";

  PlayerOutput with_ads = songs;
  with_ads.advertisiment_active = true;
  AdvertisementArea rule = advertisement_rule("r", (music / "ads").string(), 2, 1);
  rule.start_time = "00:00";
  rule.end_time = "23:59";
  with_ads.advertisiment = {rule};

  struct Case {
    const char* name;
    PlayerOutput player;
    size_t advertisements;  // of the 15 tracks
  };
  for (const Case& c :
       {Case{"songs only", songs, 0}, Case{"an advertisement after every second song", with_ads, 5}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> played;
    const double figure = writes_per_track(c.player, base, 3, 12, played);
    EXPECT_EQ(static_cast<size_t>(std::count_if(played.begin(), played.end(),
                                                [](const std::string& n) { return n.rfind("AD", 0) == 0; })),
              c.advertisements);
    std::printf("document writes per track (%s): %.2f\n", c.name, figure);
    RecordProperty(c.name, std::to_string(figure));
    EXPECT_LE(figure, 2.0);
  }
}

}  // namespace
}  // namespace velmar
