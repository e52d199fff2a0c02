/*
 * Drives device events from stored settings to what leaves the process. Settings written through
 * the fixture become the identity object, which joins an event name, a payload and a send time in
 * one body. That body is then posted to a local peer holding the origin's port, emitted through a
 * stored socket client, or sent both ways at once. The settings document, the data directory and
 * the stored client are shared state, so a test arranges them before the call it checks. Standard
 * output is captured around posts because the log lines are part of the behaviour.
 */
#include "socket/socket_event.h"

#include "common/process.h"

#include <cstdlib>
#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "socket/socket_test_fixture.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::DeviceFixture;
using testing::StoredSocketClient;
using testing::test_identity;

// Matches a whole UTC time with a numeric offset. The fraction is absent or has exactly 3, 6 or 9
// digits: "2024-05-01T10:20:30.120+00:00" fits, while ".12" or a trailing "Z" does not.
const std::regex kTimeText(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");

class DeviceEventTest : public DeviceFixture {};

// The JSON object keeps its keys sorted, so the wire order is alphabetical. The spaces around the
// branch name must survive, and non-ASCII letters go out as plain UTF-8 rather than as escapes.
TEST_F(DeviceEventTest, IdentityCopiesTheSettingsUnchangedInWireOrder) {
  store_settings(test_identity());
  auto meta = get_device_meta(app_);
  ASSERT_TRUE(meta.ok()) << meta.error();
  EXPECT_EQ(meta->dump(),
            R"({"branch_name":" Şube 1 ","branch_websocket_name":"branch-ws","device_name":"Kasa Önü",)"
            R"("device_secret":"s3cr3t-Value","device_uid":"dev-uid-1","device_websocket_name":"device-ws"})");
}

// Unreadable settings still give a usable identity, with every value empty; an unavailable data
// directory is the case that gives an error. That case comes last because it changes app_ for the
// calls after it.
TEST_F(DeviceEventTest, IdentityOfAMissingOrBrokenDocumentIsEmptyAndOfNoDataDirectoryAnError) {
  auto missing = get_device_meta(app_);
  ASSERT_TRUE(missing.ok());
  for (const auto& [key, value] : missing->items()) EXPECT_EQ(value, "") << key;
  // Without the size check an empty object would pass, since the loop above would have nothing to
  // compare.
  EXPECT_EQ(missing->size(), 6u);

  testing::write_file(testing::FakeAppHandle::config_path(), "{ not json");
  auto broken = get_device_meta(app_);
  ASSERT_TRUE(broken.ok());
  EXPECT_EQ((*broken)["device_uid"], "");

  app_.fail_data_dir("veri klasörü yok");
  auto failed = get_device_meta(app_);
  ASSERT_FALSE(failed.ok());
  // Both functions must report the data directory failure with the same text, so the expected
  // value is asked for rather than spelled out.
  EXPECT_EQ(failed.error(), audio_outputs_path(app_).error());
}

TEST_F(DeviceEventTest, RuntimeDescribesTheDeviceWhateverUnameDoes) {
  // Copied into a string because the pointer from getenv may no longer be valid once setenv has
  // replaced the variable.
  const std::string saved_path = std::getenv("PATH");
  // The address is the source of the machine's route toward the public probe address: the
  // kernel's own answer through iproute2, or empty without such a route.
  const auto route = run_capture_stdout({"ip", "-4", "route", "get", "8.8.8.8"});
  // This has to run before the loop narrows PATH, or ip could not be found.
  ASSERT_TRUE(route.ok()) << "ip: " << route.error();
  std::smatch source;
  const std::string expected_ip =
      std::regex_search(*route, source, std::regex(" src ([0-9.]+)")) ? source[1].str() : "";
  const auto bin = home_.root() / "bin";
  struct Case {
    const char* uname_script;  // none: no uname on PATH
    const char* device_os;
  };
  // The first working script prints its argument after "rpi-", so the double dash in "rpi--r"
  // proves that uname was called with -r, and the missing blanks prove that its output is trimmed.
  // When the release is unavailable or unusable, device_os keeps its fixed start, including the
  // trailing space.
  const Case cases[] = {
      {nullptr, "linux aarch64 "},
      {"printf ' \\t6.1.0-rpi-%s \\n'", "linux aarch64 6.1.0-rpi--r"},
      {"printf '6.1\\377\\n'", "linux aarch64 "},  // not UTF-8
      {"echo broken >&2; exit 1", "linux aarch64 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device_os);
    // Starts from an empty directory, so a script from the previous case cannot answer for this
    // one.
    std::filesystem::remove_all(bin);
    std::filesystem::create_directories(bin);
    if (c.uname_script) {
      testing::write_file(bin / "uname", std::string("#!/bin/sh\n") + c.uname_script + " \"$1\"\n");
      std::filesystem::permissions(bin / "uname", std::filesystem::perms::owner_all);
    }
    // PATH now holds nothing but bin. The script still works because it names /bin/sh in full and
    // uses commands built into the shell.
    setenv("PATH", bin.c_str(), 1);
    const auto runtime = build_device_runtime_payload(app_);
    // Restored straight after the call, before the checks, so nothing later runs with the narrowed
    // PATH.
    setenv("PATH", saved_path.c_str(), 1);

    std::vector<std::string> keys;
    for (const auto& item : runtime.items()) keys.push_back(item.key());
    // Comparing the whole list catches an extra key as well as a missing one.
    EXPECT_EQ(keys, (std::vector<std::string>{"app_version", "connection_status", "device_ip", "device_os",
                                              "device_type", "is_active", "last_connected_at",
                                              "last_seen_at"}));
    EXPECT_EQ(runtime["device_os"], c.device_os);
    EXPECT_EQ(runtime["app_version"], "1.0.0");
    EXPECT_EQ(runtime["connection_status"], "online");
    EXPECT_EQ(runtime["device_type"], "raspberry_pi");
    EXPECT_EQ(runtime["is_active"], true);
    EXPECT_TRUE(std::regex_match(runtime["last_connected_at"].get<std::string>(), kTimeText));
    EXPECT_TRUE(std::regex_match(runtime["last_seen_at"].get<std::string>(), kTimeText));
    // PATH offered no ip command during the call, so the address has to be found without looking
    // that command up there.
    EXPECT_EQ(runtime["device_ip"], expected_ip);
  }
}

// The listed secrets include likely masks themselves. A fixed mask of asterisks would contain "*",
// and a fixed "[hidden]" would contain "hidden", so the mask has to depend on the secret it
// replaces.
TEST(LoggableDeviceEventBody, MasksTheSecretWithAMaskThatDoesNotContainIt) {
  for (const std::string secret : {"s3cr3t", "*", "**", "***", "hidden", "[hidden]", ""}) {
    SCOPED_TRACE(secret);
    const auto body = build_device_event_body({{"device_secret", secret}, {"device_uid", "u"}}, "e",
                                              {{"k", 1}});
    const std::string line = loggable_device_event_body(body);
    const auto shown = nlohmann::json::parse(line);
    const auto mask = shown["device"]["device_secret"].get<std::string>();
    EXPECT_FALSE(mask.empty());
    // Every string contains the empty string, so the containment check makes no sense for an empty
    // secret. A mask must still be shown for it.
    if (!secret.empty()) {
      EXPECT_EQ(mask.find(secret), std::string::npos) << mask;
    }
    EXPECT_EQ(shown["device"]["device_uid"], "u");
    EXPECT_EQ(shown["payload"], body["payload"]);
    // The body itself keeps the real value.
    EXPECT_EQ(body["device"]["device_secret"], secret);
  }
}

TEST_F(DeviceEventTest, PostSendsTheEventBodyAndLogsItWithoutTheSecret) {
  VELMAR_ORIGIN_PEER(lock, peer);
  store_settings(test_identity());
  // Keys are given out of order, with a non-ASCII name and a null, to show that the payload is
  // sorted, sent as UTF-8 and keeps its nulls.
  const nlohmann::json payload = {{"z", 1}, {"a", {{"ç", nullptr}}}};

  ::testing::internal::CaptureStdout();
  auto result = post_event(app_, "/regions-and-players/update-dynamic", "player_track_start_stable", payload);
  const std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->dump(), R"({"result":{"received":true},"status":true,"statusCode":200})");

  auto received = peer.next_request();
  ASSERT_TRUE(received);
  EXPECT_EQ((*received)["url"], "/regions-and-players/update-dynamic");
  EXPECT_EQ((*received)["contentType"], "application/json");
  const std::string wire = (*received)["body"];
  const std::string expected_start =
      R"({"device":{"branch_name":" Şube 1 ","branch_websocket_name":"branch-ws","device_name":"Kasa Önü",)"
      R"("device_secret":"s3cr3t-Value","device_uid":"dev-uid-1","device_websocket_name":"device-ws"},)"
      R"("event_name":"player_track_start_stable","payload":{"a":{"ç":null},"z":1},"sent_at":")";
  // sent_at sorts last, so everything before its value is fixed and can be compared as one prefix.
  // This must be an ASSERT: the substr below relies on the body being longer than the prefix.
  ASSERT_TRUE(wire.starts_with(expected_start)) << wire;
  // The 2 removes the closing quote and brace after the time, leaving the bare timestamp.
  const std::string sent_at = wire.substr(expected_start.size(), wire.size() - expected_start.size() - 2);
  EXPECT_TRUE(std::regex_match(sent_at, kTimeText)) << sent_at;
  EXPECT_TRUE(wire.ends_with("\"}"));

  const std::string url = fmt::format("https://localhost:{}/regions-and-players/update-dynamic", *lock.port());
  EXPECT_NE(log.find("[socket.sync] POST URL => " + url + "\n"), std::string::npos) << log;
  // Compared up to the first key only, because the logged secret is masked and the line therefore
  // differs from the body on the wire.
  const auto body_line = log.find("[socket.sync] POST BODY => {\"device\":{\"branch_name\"");
  EXPECT_NE(body_line, std::string::npos) << log;
  EXPECT_EQ(log.find("s3cr3t-Value"), std::string::npos) << log;
}

// Any HTTP answer is a successful call whose status follows the code. A 200 without a usable body
// keeps status true with a null result, and a redirect is reported as 302 instead of being
// followed.
TEST_F(DeviceEventTest, PostGivesEveryAnswerAsAResult) {
  VELMAR_ORIGIN_PEER(lock, peer);
  store_settings(test_identity());
  const std::pair<const char*, const char*> cases[] = {
      {"/answer/array", R"({"result":[1,2],"status":true,"statusCode":200})"},
      {"/answer/empty", R"({"result":null,"status":true,"statusCode":200})"},
      {"/answer/404-html", R"({"result":null,"status":false,"statusCode":404})"},
      {"/answer/500", R"({"result":null,"status":false,"statusCode":500})"},
      {"/answer/redirect", R"({"result":null,"status":false,"statusCode":302})"},
      {"/answer/cut", R"({"result":null,"status":true,"statusCode":200})"},
  };
  for (const auto& [path, expected] : cases) {
    ::testing::internal::CaptureStdout();
    // The capture is closed before the assertions, since a failing ASSERT would otherwise leave it
    // open and the next CaptureStdout would abort.
    auto result = post_event(app_, path, "e", nlohmann::json::object());
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result.ok()) << path << ": " << result.error();
    EXPECT_EQ(result->dump(), expected) << path;
  }
}

TEST_F(DeviceEventTest, PostWithABlankDeviceUidSendsAndPrintsNothing) {
  VELMAR_ORIGIN_PEER(lock, peer);
  // The last value is a no-break space and a tab, so blank covers Unicode white space and not just
  // ASCII.
  for (const char* uid : {"", "   ", "\u00a0\t"}) {
    auto settings = test_identity();
    settings.device_uid = uid;
    store_settings(settings);
    ::testing::internal::CaptureStdout();
    auto result = post_event(app_, "/x", "e", nlohmann::json::object());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), kBlankDeviceUidError);
  }
  // A missing document reads as empty settings: the same.
  std::filesystem::remove(testing::FakeAppHandle::config_path());
  auto result = post_event(app_, "/x", "e", nullptr);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), kBlankDeviceUidError);
  // Covers all four calls above: none of them may have reached the peer.
  EXPECT_EQ(peer.requests_before_marker(), std::vector<nlohmann::json>{});
}

TEST_F(DeviceEventTest, PostWithoutAServerFailsWithTheClientsText) {
  // The origin's port, held but with nobody listening on it.
  testing::OriginPeerLock lock;
  if (!lock.port()) GTEST_SKIP() << lock.reason();
  store_settings(test_identity());
  ::testing::internal::CaptureStdout();
  auto result = post_event(app_, "/x", "e", nlohmann::json::object());
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("[socket.sync] POST hatası: ")) << result.error();
  // The prefix alone is not enough; the client's own description of the failure has to follow it.
  EXPECT_GT(result.error().size(), std::string("[socket.sync] POST hatası: ").size());
}

TEST_F(DeviceEventTest, PostOnlyReachesPathsOfTheBuiltInOrigin) {
  store_settings(test_identity());
  // Appended to an origin, "@elsewhere.test/x" would turn the origin's host into user information
  // and make elsewhere.test the host. Such paths must fail before the URL is logged, hence the
  // empty output.
  for (const char* path : {"@elsewhere.test/x", "", ".elsewhere.test/x"}) {
    ::testing::internal::CaptureStdout();
    auto result = post_event(app_, path, "e", 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(result.ok()) << path;
    EXPECT_TRUE(result.error().starts_with("[socket.sync] POST hatası: ")) << result.error();
  }
}

TEST_F(DeviceEventTest, EmitSendsDeviceEventThroughTheStoredClient) {
  store_settings(test_identity());
  // Runs before any client is stored. Having no client is an ordinary result with both flags
  // false, not an error.
  auto without = emit_event(app_, "e", 1);
  ASSERT_TRUE(without.ok());
  EXPECT_EQ(without->dump(), R"({"connected":false,"status":false})");

  for (bool sends : {true, false}) {
    StoredSocketClient client(sends);
    auto result = emit_event(app_, "player_track_start_stable", {{"x", 1}});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ((*result)["connected"], true);
    // connected tells whether a client is stored, while status passes on what its emit returned.
    // With sends false the result is connected true and status false, yet the emission is still
    // recorded.
    EXPECT_EQ((*result)["status"], sends);
    const auto emitted = client->emitted();
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0]["event"], "device:event");
    const auto& body = emitted[0]["value"];
    EXPECT_EQ(body["device"], device_meta_from_settings(test_identity()));
    EXPECT_EQ(body["event_name"], "player_track_start_stable");
    EXPECT_EQ(body["payload"], (nlohmann::json{{"x", 1}}));
    EXPECT_TRUE(std::regex_match(body["sent_at"].get<std::string>(), kTimeText));
  }

  // No device_uid check on this side.
  store_settings(AppSettings{});
  StoredSocketClient client(true);
  auto blank = emit_event(app_, "e", 1);
  ASSERT_TRUE(blank.ok());
  EXPECT_EQ((*blank)["status"], true);
}

TEST_F(DeviceEventTest, SendBothIsTrueWhenEitherSideGetsThrough) {
  VELMAR_ORIGIN_PEER(lock, peer);
  // A side that ends in an error is shown as a message with status false, unlike an HTTP answer,
  // which keeps its result and statusCode.
  const std::string uid_failure =
      nlohmann::json{{"message", kBlankDeviceUidError}, {"status", false}}.dump();
  struct Case {
    const char* name;
    const char* device_uid;
    const char* path;
    std::optional<bool> client_sends;  // none: no client stored
    std::string post;
    std::string socket;
    bool status;
  };
  // The overall status is the OR of the two sides. A blank uid stops the post but not the
  // emission, giving true; a 500 with a failed emission gives false.
  const Case cases[] = {
      {"blank uid, emission sent", "  ", "/x", true, uid_failure, R"({"connected":true,"status":true})", true},
      {"500, emission failed", "u", "/answer/500", false, R"({"result":null,"status":false,"statusCode":500})",
       R"({"connected":true,"status":false})", false},
      {"200, no client", "u", "/answer/array", std::nullopt, R"({"result":[1,2],"status":true,"statusCode":200})",
       R"({"connected":false,"status":false})", true},
      {"404, no client", "u", "/answer/404-html", std::nullopt,
       R"({"result":null,"status":false,"statusCode":404})", R"({"connected":false,"status":false})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto settings = test_identity();
    settings.device_uid = c.device_uid;
    store_settings(settings);
    // Lives for one pass, so the cases without a client do not find the one stored by an earlier
    // case.
    std::optional<StoredSocketClient> client;
    if (c.client_sends) client.emplace(*c.client_sends);

    ::testing::internal::CaptureStdout();
    const auto result = send_both(app_, c.path, "e", {{"p", 1}});
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result["post"].dump(), c.post);
    EXPECT_EQ(result["socket"].dump(), c.socket);
    EXPECT_EQ(result["status"], c.status);
    std::vector<std::string> keys;
    for (const auto& item : result.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"post", "socket", "status"}));
    if (client) {
      EXPECT_EQ((*client)->emitted().size(), 1u);
    }
  }
}

// Both sides need the identity, so both carry the same message, and the stored client is never
// asked to emit.
TEST_F(DeviceEventTest, SendBothWithoutADataDirectoryFailsBothSides) {
  StoredSocketClient client(true);
  app_.fail_data_dir("klasör yok");
  const auto result = send_both(app_, "/x", "e", 1);
  const nlohmann::json failure{{"message", audio_outputs_path(app_).error()}, {"status", false}};
  EXPECT_EQ(result, (nlohmann::json{{"post", failure}, {"socket", failure}, {"status", false}}));
  EXPECT_TRUE(client->emitted().empty());
}

// The emission waits for the POST to arrive at the peer: only running both at once finishes it.
class WaitsForPeer : public SocketClient {
 public:
  explicit WaitsForPeer(testing::TestPeer& peer) : peer_(peer) {}
  // The wait is bounded: if the emission ran to its end before the post began, this would return
  // false after 20 seconds and fail the test instead of hanging it.
  bool emit(std::string_view, const nlohmann::json&) override { return peer_.received_within(20s); }

 private:
  testing::TestPeer& peer_;
};

TEST_F(DeviceEventTest, SendBothRunsTheTwoSidesAtOnce) {
  VELMAR_ORIGIN_PEER(lock, peer);
  store_settings(test_identity());
  store_socket_client(std::make_shared<WaitsForPeer>(peer));
  ::testing::internal::CaptureStdout();
  const auto result = send_both(app_, "/x", "e", 1);
  ::testing::internal::GetCapturedStdout();
  // The stored client refers to the local peer, so it is taken out of the store before that peer
  // is destroyed.
  store_socket_client(nullptr);
  EXPECT_EQ(result["socket"]["status"], true);
  EXPECT_EQ(result["post"]["status"], true);
}

}  // namespace
}  // namespace velmar
