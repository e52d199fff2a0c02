// A black-list addition reaches the server through the remote reporter.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "library/black_list.h"
#include "socket/remote_reporter.h"
#include "socket/report_task.h"
#include "socket/socket_event.h"
#include "socket/socket_test_fixture.h"
#include "support/fake_player_engine.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;

// Gives each test a stored configuration with one player and an installed reporter. The player's
// id 101 is what both tests pass in, and its current_file is the track that the first test
// black-lists.
class BlackListReportTest : public testing::DeviceFixture {
 protected:
  void SetUp() override {
    AudioOutputsConfig config;
    config.settings = testing::test_identity();
    PlayerOutput player;
    player.id = "p";
    player.player_mode = 0;
    player.app_region_and_player_id = 101;
    player.current_file = "/music/A/Song.mp3";
    config.players = {player};
    store(config);
    install_remote_reporter();
  }
  void TearDown() override {
    // The report task uses this fixture's handle.
    EXPECT_TRUE(wait_for_report_tasks(60s));
    remove_remote_reporter();
  }
  testing::PlayerEngineScope engine_;
};

TEST_F(BlackListReportTest, TheAdditionIsPostedAndItsOutcomePrinted) {
  VELMAR_ORIGIN_PEER(lock, peer);
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(black_list_current_track(app_, 101).ok());
  const auto request = peer.next_request();
  // The peer having the request is not enough: the outcome line depends on the answer, so the task
  // must end before the captured output is read.
  EXPECT_TRUE(wait_for_report_tasks(60s));
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Checked only after the capture has ended, because a failing ASSERT returns at once and would
  // leave stdout redirected.
  ASSERT_TRUE(request);
  EXPECT_EQ((*request)["url"], "/black-lists/create");
  const auto body = nlohmann::json::parse((*request)["body"].get<std::string>());
  EXPECT_EQ(body["event_name"], "black_list_create");
  // Comparing text works because nlohmann::json keeps object keys sorted. The name is the last
  // part of current_file: "/music/A/Song.mp3" gives "Song.mp3".
  EXPECT_EQ(body["payload"].dump(),
            R"({"description":"Raspb. Karalisteye atıldı.","file_name":"Song.mp3","file_path":"/music/A/Song.mp3",)"
            R"("source":"raspberry_pi","user_id":0,"username":null})");
  EXPECT_NE(out.find("[black_list_create] sync başarılı: {"), std::string::npos) << out;
}

TEST_F(BlackListReportTest, AFailedAdditionReportIsPrintedAndTheAdditionStands) {
  AudioOutputsConfig config = read_audio_outputs(testing::FakeAppHandle::config_path());
  // Without a device uid the report ends in kBlankDeviceUidError, so this test needs no peer.
  config.settings.device_uid.clear();
  store(config);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(add_file_to_black_list_by_region_id_internal(app_, 101, "x.mp3", "", 0, nullptr, nullptr, nullptr).ok());
  EXPECT_TRUE(wait_for_report_tasks(60s));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(fmt::format("[black_list_create] sync hatası: {}\n", kBlankDeviceUidError)), std::string::npos)
      << err;
  // The entry stays in the stored list although its report failed.
  EXPECT_EQ(read_audio_outputs(testing::FakeAppHandle::config_path()).black_lists.size(), 1u);
}

}  // namespace
}  // namespace velmar
