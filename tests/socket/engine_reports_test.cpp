// The engine's reports travel through the remote reporter to the server.
#include <gtest/gtest.h>

#include "engine/engine_fixture.h"
#include "engine/player_operations.h"
#include "engine/player_runtime.h"
#include "socket/remote_reporter.h"
#include "socket/report_task.h"
#include "socket/socket_test_fixture.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;

// Runs the engine against a local peer that stands in for the server. Stdout is captured from the
// end of SetUp to the end of TearDown, so a test body must not start a capture of its own.
class EngineReportsTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    lock_.emplace();
    // The skip returns from SetUp here, leaving peer_ empty and stdout uncaptured. TearDown still
    // runs afterwards and has to cope with both.
    if (!lock_->port()) GTEST_SKIP() << lock_->reason();
    peer_.emplace("server", *lock_->port());
    install_remote_reporter();
    ::testing::internal::CaptureStdout();
  }
  void TearDown() override {
    EngineTest::TearDown();
    // Report tasks use this fixture's handle, and may only reach this test's peer: they end
    // before the handle and the peer do.
    EXPECT_TRUE(wait_for_report_tasks(60s));
    // An engaged peer_ shows that SetUp got past the skip and began the capture; ending a capture
    // that was never started would be an error.
    if (peer_) ::testing::internal::GetCapturedStdout();
  }

  // The payload of the first update-dynamic report that has the key, skipping others.
  static std::optional<nlohmann::json> report_with(testing::TestPeer& peer, const std::string& key) {
    // Each wait gets a fresh 20 seconds, so unrelated reports prolong the search. Requests passed
    // over are consumed and cannot be found by a later call.
    while (auto request = peer.next_request(20s)) {
      if ((*request)["url"] != "/regions-and-players/update-dynamic") continue;
      auto body = nlohmann::json::parse((*request)["body"].get<std::string>());
      EXPECT_EQ(body["event_name"], "player_track_start_stable");
      if (body["payload"].contains(key)) return body["payload"];
    }
    return std::nullopt;
  }

  // Declared before peer_ so that it is destroyed after it: the port stays locked until the peer
  // is gone.
  std::optional<testing::OriginPeerLock> lock_;
  std::optional<testing::TestPeer> peer_;

  // Builds a device whose player "p" plays folder "A", which holds the single file "Song.MP3".
  AudioOutputsConfig device(std::optional<int64_t> region_id) {
    AudioOutputsConfig config;
    config.settings = testing::test_identity();
    config.players.push_back(testing::folder_player("p", "A", region_id));
    config.directories = {{"A", make_folder("A", {"Song.MP3"})}};
    return config;
  }
};

TEST_F(EngineReportsTest, AVolumeChangeReachesTheServer) {
  save(device(101));
  ASSERT_TRUE(set_player_volume_by_region_id_internal(app, 101, 135).ok());
  const auto payload = report_with(*peer_, "volume_level");
  ASSERT_TRUE(payload);
  // The request was 135, but the report carries the value after limiting, 100.
  EXPECT_EQ(payload->dump(), R"({"app_region_and_player_id":101,"region_and_player_id":101,"volume_level":100})");
}

TEST_F(EngineReportsTest, ATrackStartAndAStopReachTheServer) {
  files.length = 10s;
  save(device(101));
  start_player_runtime(app, config_path, "p");
  const auto started = report_with(*peer_, "file_name");
  ASSERT_TRUE(started);
  const std::string path = (home.root() / "music" / "A" / "Song.MP3").string();
  // The file name keeps its case while the type is lower-cased: "Song.MP3" gives "mp3".
  EXPECT_EQ(*started, (nlohmann::json{{"app_region_and_player_id", 101},
                                      {"file_name", "Song.MP3"},
                                      {"file_path", path},
                                      {"file_type", "mp3"},
                                      {"is_playing", 1},
                                      {"region_and_player_id", 101}}));

  ASSERT_TRUE(stop_player_by_region_id_internal(app, 101).ok());
  // The start report has is_playing too. This finds the stop because the earlier search for
  // file_name has already consumed the start report.
  const auto stopped = report_with(*peer_, "is_playing");
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->dump(), R"({"app_region_and_player_id":101,"is_playing":0,"region_and_player_id":101})");
}

}  // namespace
}  // namespace velmar
