// Runs for the whole request limit (30 s) and more, so it is left out of the sanitizer runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "socket/report_task.h"
#include "socket/socket_client.h"
#include "socket/socket_event.h"
#include "socket/socket_service.h"
#include "socket/socket_sync.h"
#include "socket/socket_test_fixture.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;

class PostTimeoutTest : public testing::DeviceFixture {
 protected:
  ~PostTimeoutTest() override { EXPECT_TRUE(wait_for_report_tasks(90s)); }
};

TEST_F(PostTimeoutTest, APeerThatNeverAnswersIsGivenUpOnWhileTheReporterReturnsAtOnce) {
  VELMAR_ORIGIN_PEER(lock, peer, /*hang_all=*/true);
  store_settings(testing::test_identity());
  ::testing::internal::CaptureStdout();

  auto started = std::chrono::steady_clock::now();
  send_player_column_update(app_, {{"app_region_and_player_id", 842111}, {"volume_level", 20}});
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  ASSERT_TRUE(peer.next_request());

  started = std::chrono::steady_clock::now();
  auto result = post_event(app_, "/regions-and-players/update-dynamic", "player_track_start_stable", 1);
  const auto waited = std::chrono::steady_clock::now() - started;
  ::testing::internal::GetCapturedStdout();

  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), ::testing::MatchesRegex(
                                 "\\[socket\\.sync\\] POST hatası: Timeout was reached: Operation timed out "
                                 "after [0-9]+ milliseconds with 0 bytes received"));
  EXPECT_GE(waited, 29s);
  EXPECT_LT(waited, 60s);
}


// The two remote actions that wait for an HTTP answer, against a server whose HTTP side never
// answers while its socket side works: each is answered once the request limit has run out, the
// first with its failure and the second with the POST's failure inside its result, the heartbeat
// keeps the link through the wait, and the next command is answered at once.
TEST_F(PostTimeoutTest, RemoteActionsWaitingOnAServerThatNeverAnswersAreAnsweredAndTheLinkServesOn) {
  VELMAR_ORIGIN_PEER(lock, peer, /*hang_all=*/true, {"--ping-interval", "2000", "--ping-timeout", "1000"});
  const auto identity = testing::test_identity();
  store_settings(identity);
  ASSERT_TRUE(connect_socket(app_).ok());
  ASSERT_TRUE(peer.take_socket("connect", identity.device_uid));

  auto send = [&](const nlohmann::json& message) {
    peer.send({{"cmd", "emit"}, {"event", "device:command"}, {"args", nlohmann::json::array({message})}});
  };
  auto next_reply = [&](std::chrono::milliseconds timeout) -> nlohmann::json {
    auto line = peer.take(
        [&](const nlohmann::json& l) {
          return l.value("socket", "") == "event" && l.value("name", "") == "device:commandResponse" &&
                 l.value("uid", nlohmann::json()) == identity.device_uid;
        },
        timeout);
    return line ? (*line)["args"][0] : nlohmann::json();
  };

  const auto started = std::chrono::steady_clock::now();
  send({{"action", "get_audio_device_pools"}, {"request_id", "pools"}});
  send({{"action", "get_device_region_and_player"}, {"request_id", "regions"}});
  send({{"action", "player_prev"}, {"request_id", "after"}});

  const auto pools = next_reply(60s);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 29s);
  ASSERT_EQ(pools["request_id"], "pools") << pools.dump();
  EXPECT_EQ(pools["status"], false);
  EXPECT_THAT(pools["message"].get<std::string>(),
              ::testing::StartsWith("[socket.sync] POST hatası: Timeout was reached"));

  const auto regions = next_reply(60s);
  ASSERT_EQ(regions["request_id"], "regions") << regions.dump();
  EXPECT_EQ(regions["status"], true);
  // Its other half went out over the link, which was up all the while.
  EXPECT_EQ(regions["result"]["status"], true) << regions.dump();
  EXPECT_EQ(regions["result"]["socket"]["status"], true);
  EXPECT_EQ(regions["result"]["post"]["status"], false);
  EXPECT_THAT(regions["result"]["post"]["message"].get<std::string>(),
              ::testing::StartsWith("[socket.sync] POST hatası: Timeout was reached"));

  const auto after = next_reply(10s);
  EXPECT_EQ(after["request_id"], "after");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 120s);
  // The server never lost the device, for all the waiting.
  EXPECT_FALSE(peer.take_socket("disconnect", identity.device_uid, 0ms));
  store_socket_client(nullptr);
}

}  // namespace
}  // namespace velmar
