// Runs for the whole request limit (30 s), so it is left out of the sanitizer runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "socket/report_task.h"
#include "socket/socket_event.h"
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

}  // namespace
}  // namespace velmar
