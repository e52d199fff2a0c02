// The remote link against a real Socket.IO server (the Node peer, socket.io 4) over TLS.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iterator>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "engine/engine_fixture.h"
#include "engine/player_operations.h"
#include "socket/server_origin.h"
#include "socket/socket_client.h"
#include "socket/socket_event.h"
#include "socket/socket_service.h"
#include "socket/socket_test_fixture.h"
#include "support/descriptors.h"
#include "support/occurrences.h"
#include "support/tree_snapshot.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::EngineTest;
using testing::folder_player;
using testing::TestPeer;

const std::regex kTimeText(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
const std::string kSecret = testing::test_identity().device_secret;
// Other programs may reach the shared test port; only this device's lines count.
const std::string kUid = testing::test_identity().device_uid;

json identity() { return device_meta_from_settings(testing::test_identity()); }

bool is_event(const json& line, std::string_view name) {
  return line.is_object() && line.value("socket", "") == "event" && line.value("name", "") == name &&
         line.value("uid", json()) == kUid;
}

std::vector<std::string> keys_in_order(const std::string& raw_object) {
  std::vector<std::string> keys;
  const auto parsed = nlohmann::ordered_json::parse(raw_object);
  for (const auto& item : parsed.items()) keys.push_back(item.key());
  return keys;
}

// Captures both standard streams for a whole test, threads included.
class CapturedOutput {
 public:
  CapturedOutput() {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
  }
  ~CapturedOutput() { (void)take(); }
  // {stdout, stderr}; ends the capture. A failure reported meanwhile went into the capture
  // too, so a failed test prints what was captured.
  std::pair<std::string, std::string> take() {
    if (taken_) return {};
    taken_ = true;
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    if (::testing::Test::HasFailure()) std::printf("captured output:\n%s\ncaptured errors:\n%s\n", out.c_str(), err.c_str());
    return {std::move(out), std::move(err)};
  }

 private:
  bool taken_ = false;
};

// A device with the test identity and a folder player "p" (101) that is playing.
class LinkTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    files.length = 30s;
    AudioOutputsConfig config;
    config.players.push_back(folder_player("p", "A", 101));
    config.directories = {{"A", make_folder("a", {"A1.wav", "A2.wav", "A3.wav"})}};
    config.settings = testing::test_identity();
    save(config);
    start_player_runtime(app, config_path, "p");
    ASSERT_TRUE(files.wait_for_plays(1));
  }

  void TearDown() override {
    // Ends the attempts and joins the client's threads before the handle they use goes away.
    stop_socket_link();
    EngineTest::TearDown();
  }

  static void send_command(TestPeer& peer, const json& message, std::string_view event = "device:command",
                           bool ack = false) {
    peer.send({{"cmd", "emit"}, {"event", event}, {"args", json::array({message})}, {"ack", ack}});
  }

  // The next reply: {parsed reply, its raw text}.
  static std::pair<json, std::string> next_reply(TestPeer& peer, std::chrono::milliseconds timeout = 20s) {
    auto line = peer.take([](const json& l) { return is_event(l, "device:commandResponse"); }, timeout);
    if (!line) {
      ADD_FAILURE() << "no reply";
      return {json(), ""};
    }
    const std::string raw = (*line)["raw"];
    return {(*line)["args"][0], raw.substr(1, raw.size() - 2)};
  }

  static void expect_reply_form(const json& reply, const std::string& raw, const json& request_id) {
    EXPECT_EQ(keys_in_order(raw), (std::vector<std::string>{"action", "device", "message", "request_id", "result",
                                                             "sent_at", "status", "type"}));
    EXPECT_EQ(reply["type"], "command_response");
    EXPECT_EQ(reply["request_id"], request_id);
    EXPECT_EQ(reply["device"], identity());
    EXPECT_EQ(keys_in_order(nlohmann::ordered_json::parse(raw)["device"].dump()),
              (std::vector<std::string>{"branch_name", "branch_websocket_name", "device_name", "device_secret",
                                        "device_uid", "device_websocket_name"}));
    EXPECT_TRUE(std::regex_match(reply["sent_at"].get<std::string>(), kTimeText)) << reply["sent_at"];
  }
};

TEST_F(LinkTest, ConnectsWithTheIdentityAsAuthAndNeverLogsTheSecret) {
  CapturedOutput output;
  VELMAR_ORIGIN_PEER(lock, peer);
  ASSERT_TRUE(connect_socket(app).ok());
  EXPECT_TRUE(is_socket_connected());
  const auto connected = peer.take_socket("connect", kUid);
  ASSERT_TRUE(connected);
  // Six keys, values as stored (blanks kept), the real secret included.
  EXPECT_EQ((*connected)["auth"], identity());

  send_command(peer, {{"action", "stop_player"}, {"request_id", "r1"}, {"payload", {{"app_region_and_player_id", 101}}}});
  const auto [reply, raw] = next_reply(peer);
  expect_reply_form(reply, raw, "r1");
  EXPECT_EQ(reply["status"], true);

  // A second run finds the stored client and does nothing else.
  std::cout << "--second--\n" << std::flush;
  ASSERT_TRUE(connect_socket(app).ok());
  const auto [out, err] = output.take();
  EXPECT_EQ(out.find(kSecret), std::string::npos) << out;
  EXPECT_EQ(err.find(kSecret), std::string::npos) << err;
  EXPECT_NE(out.find(fmt::format("[socket] bağlanıyor => {}\n", api_base_url())), std::string::npos);
  EXPECT_NE(out.find(R"([socket] auth => {"branch_name":" Şube 1 ","branch_websocket_name":"branch-ws",)"
                     R"("device_name":"Kasa Önü","device_secret":"***","device_uid":"dev-uid-1",)"
                     R"("device_websocket_name":"device-ws"})"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[socket] client hazır\n"), std::string::npos);
  EXPECT_NE(out.find("[socket] CONNECT => Text([{\"sid\":"), std::string::npos);
  EXPECT_EQ(out.substr(out.find("--second--\n")), "--second--\n");
  EXPECT_EQ(err, "");
}

TEST_F(LinkTest, EveryActionIsAnsweredOnceInTheReplyForm) {
  VELMAR_ORIGIN_PEER(lock, peer);
  ASSERT_TRUE(connect_socket(app).ok());
  ASSERT_TRUE(peer.take_socket("connect", kUid));

  const json id = {{"app_region_and_player_id", 101}};
  struct Case {
    json message;
    bool status;
    json message_text;  // null on success
    std::function<void(const json& result)> check_result;
    // Waits for what the next case needs the action to have brought about.
    std::function<void()> settled = nullptr;
  };
  auto result_is = [](json expected) {
    return [expected](const json& result) { EXPECT_EQ(result, expected); };
  };
  const Case cases[] = {
      {{{"action", "player_next"}, {"payload", id}}, true, nullptr,
       result_is({{"app_region_and_player_id", 101}, {"skipped", true}, {"status", true}}),
       // The pause below needs a file playing: the skip's answer comes before the next one starts.
       [this] { ASSERT_TRUE(files.wait_for_plays(2)); }},
      {{{"action", "player_prev"}, {"payload", id}}, false, "Bu Raspberry sürümünde player_prev yok.", result_is(nullptr)},
      {{{"action", "player_pause"}, {"payload", id}}, true, nullptr,
       result_is({{"app_region_and_player_id", 101}, {"is_playing", 0}, {"status", true}})},
      {{{"action", "player_pause"}, {"payload", {{"region_and_player_id", "101"}, {"is_playing", "false"}}}}, true,
       nullptr, result_is({{"app_region_and_player_id", 101}, {"is_playing", 1}, {"status", true}})},
      {{{"action", "player_set_volume"}, {"payload", {{"app_region_and_player_id", 101}, {"volume_level", 35}}}}, true,
       nullptr, result_is({{"app_region_and_player_id", 101}, {"status", true}, {"volume", 35}})},
      {{{"action", "restart_player"}, {"payload", id}}, true, nullptr,
       result_is({{"app_region_and_player_id", 101}, {"status", true}})},
      {{{"action", "player_power_off"}, {"payload", id}}, true, nullptr,
       result_is({{"app_region_and_player_id", 101}, {"is_active", 0}, {"status", true}})},
      {{{"action", "player_power_off"}, {"payload", {{"app_region_and_player_id", 101}, {"is_active", true}}}}, true,
       nullptr, result_is({{"app_region_and_player_id", 101}, {"is_active", 1}, {"status", true}})},
      {{{"action", "stop_player"}, {"payload", id}}, true, nullptr,
       result_is({{"app_region_and_player_id", 101}, {"status", true}})},
      {{{"action", "get_audio_device_pools"}}, true, nullptr,
       result_is({{"result", {{"received", true}}}, {"status", true}, {"statusCode", 200}})},
      {{{"event_name", "get_device_region_and_player"}}, true, nullptr,
       [](const json& result) {
         EXPECT_EQ(result["status"], true);
         EXPECT_EQ(result["post"]["statusCode"], 200);
         EXPECT_EQ(result["socket"], json({{"connected", true}, {"status", true}}));
       }},
      {{{"action", "add_files_to_black_list"},
        {"payload", {{"app_region_and_player_id", 101}, {"payload", {{"file_name", " x.mp3 "}}}}}},
       true, nullptr,
       result_is({{"app_region_and_player_id", 101},
                  {"description", ""},
                  {"file_name", "x.mp3"},
                  {"file_path", ""},
                  {"message", "Dosya black list'e eklendi ve player sonraki şarkıya geçirildi."},
                  {"source", "web"},
                  {"status", true},
                  {"user_id", 0},
                  {"username", nullptr}})},
      {{{"action", "delete_files_to_black_list"}, {"payload", {{"file_names", {"x.mp3"}}}}}, true, nullptr,
       result_is({{"deleted_count", 1},
                  {"file_names", {"x.mp3"}},
                  {"message", "Seçilen dosyalar black list'ten çıkarıldı."},
                  {"status", true}})},
      // The operation's own error passes through unchanged.
      {{{"action", "delete_files_completely"}, {"payload", {{"file_name", "x.mp3"}}}}, false,
       "Silinecek black list kaydı bulunamadı.", result_is(nullptr)},
      {{{"action", "player_stop"}}, false, "Bilinmeyen action: player_stop", result_is(nullptr)},
      {{{"payload", id}}, false, "Action bilgisi yok.", result_is(nullptr)},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.dump());
    const std::string request_id = fmt::format("r{}", ++number);
    json message = c.message;
    message["request_id"] = request_id;
    send_command(peer, message);
    const auto [reply, raw] = next_reply(peer);
    expect_reply_form(reply, raw, request_id);
    const std::string action = c.message.contains("action")       ? c.message["action"]
                               : c.message.contains("event_name") ? c.message["event_name"]
                                                                  : "unknown";
    EXPECT_EQ(reply["action"], action);
    EXPECT_EQ(reply["status"], c.status);
    EXPECT_EQ(reply["message"], c.message_text);
    c.check_result(reply["result"]);
    if (c.settled) c.settled();
  }

  // The pool syncs went to the server over HTTP, and the region sync's other half over the link.
  EXPECT_TRUE(peer.take([](const json& l) { return l.value("url", "") == "/audio-devices/audio-device-create-or-update"; }));
  const auto device_event = peer.take([](const json& l) { return is_event(l, "device:event"); });
  ASSERT_TRUE(device_event);
  EXPECT_EQ((*device_event)["args"][0]["event_name"], "region_and_player_pools_sync");
  EXPECT_EQ((*device_event)["args"][0]["device"], identity());

  // "restart_app" restarts and is not answered: the next reply is the next command's.
  send_command(peer, {{"action", "restart_app"}, {"request_id", "restart"}});
  send_command(peer, {{"action", "player_prev"}, {"request_id", "after"}});
  EXPECT_EQ(next_reply(peer).first["request_id"], "after");
  EXPECT_EQ(app.restarts(), 1);
}

// A restart that cannot be done is answered, so the server does not wait for a device that
// never comes back; the link serves on.
TEST_F(LinkTest, ARestartThatFailsIsAnsweredAsAFailure) {
  VELMAR_ORIGIN_PEER(lock, peer);
  ASSERT_TRUE(connect_socket(app).ok());
  ASSERT_TRUE(peer.take_socket("connect", kUid));
  app.fail_restart("Uygulama yeniden başlatılamadı: Permission denied");

  send_command(peer, {{"action", "restart_app"}, {"request_id", "restart"}});
  const auto [reply, raw] = next_reply(peer);
  expect_reply_form(reply, raw, "restart");
  EXPECT_EQ(reply["action"], "restart_app");
  EXPECT_EQ(reply["status"], false);
  EXPECT_EQ(reply["message"], "Uygulama yeniden başlatılamadı: Permission denied");
  EXPECT_EQ(reply["result"], nullptr);
  EXPECT_EQ(app.restarts(), 1);

  send_command(peer, {{"action", "player_prev"}, {"request_id", "after"}});
  EXPECT_EQ(next_reply(peer).first["request_id"], "after");
}

// The link's socket, the first one and each made after a drop, is close-on-exec: a restarted
// program or a child started meanwhile (ffmpeg, sudo) must not keep the server's session open.
TEST_F(LinkTest, TheLinksSocketsAreNotInherited) {
  VELMAR_ORIGIN_PEER(lock, peer);
  ASSERT_TRUE(connect_socket(app).ok());
  ASSERT_TRUE(peer.take_socket("connect", kUid));
  EXPECT_EQ(testing::network_sockets(testing::inheritable_descriptors("socket:")), std::vector<std::string>{});

  peer.send({{"cmd", "drop"}, {"how", "transport"}});
  ASSERT_TRUE(peer.take_socket("disconnect", kUid));
  ASSERT_TRUE(peer.take_socket("connect", kUid, 30s));
  EXPECT_EQ(testing::network_sockets(testing::inheritable_descriptors("socket:")), std::vector<std::string>{});
}

TEST_F(LinkTest, PayloadsOfEveryKindAndEventName) {
  CapturedOutput output;
  VELMAR_ORIGIN_PEER(lock, peer);
  ASSERT_TRUE(connect_socket(app).ok());
  ASSERT_TRUE(peer.take_socket("connect", kUid));

  // Five bytes as a binary attachment: the message is {"binary":5}, which names no action.
  peer.send({{"cmd", "emit"}, {"event", "device:command"}, {"args", json::array({{{"$binary", "AQIDBAU="}}})}});
  auto binary = next_reply(peer).first;
  EXPECT_EQ(binary["action"], "unknown");
  EXPECT_EQ(binary["message"], "Action bilgisi yok.");

  // Two arguments make an array; an event that asks for an acknowledgement is answered the same.
  peer.send({{"cmd", "emit"}, {"event", "server:command"}, {"args", json::array({{{"action", "player_prev"}}, 2})}});
  EXPECT_EQ(next_reply(peer).first["action"], "unknown");
  send_command(peer, {{"action", "player_prev"}, {"request_id", "acked"}}, "command", true);
  EXPECT_EQ(next_reply(peer).first["request_id"], "acked");
  // An event without a handler is not answered.
  send_command(peer, {{"action", "player_prev"}, {"request_id", "ignored"}}, "device:other");
  send_command(peer, {{"action", "player_prev"}, {"request_id", "last"}}, "server:command");
  EXPECT_EQ(next_reply(peer).first["request_id"], "last");

  const auto [out, err] = output.take();
  EXPECT_NE(out.find("\n========== SOCKET EVENT device:command ==========\n"
                     "[socket] payload => {\"binary\":5}\n" +
                     std::string(48, '=') + "\n\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n========== SOCKET EVENT server:command ==========\n"
                     "[socket] payload => [{\"action\":\"player_prev\"},2]\n" +
                     std::string(48, '=') + "\n\n"),
            std::string::npos);
  EXPECT_NE(out.find("\n========== SOCKET EVENT command ==========\n"
                     R"([socket] payload => {"action":"player_prev","request_id":"acked"})"
                     "\n" +
                     std::string(41, '=') + "\n\n"),
            std::string::npos);
  EXPECT_EQ(out.find("ignored"), std::string::npos);
}

TEST_F(LinkTest, ACommandSentTheMomentTheLinkIsMadeIsAnswered) {
  VELMAR_ORIGIN_PEER(lock, peer, false, {"--greet", R"({"action":"player_prev","request_id":"hello"})"});
  ASSERT_TRUE(connect_socket(app).ok());
  const auto [reply, raw] = next_reply(peer);
  EXPECT_EQ(reply["request_id"], "hello");
  EXPECT_EQ(reply["message"], "Bu Raspberry sürümünde player_prev yok.");
}

TEST_F(LinkTest, CommandsWaitForEachOtherButNotTheHeartbeat) {
  VELMAR_ORIGIN_PEER(lock, peer, false, {"--ping-interval", "1000", "--ping-timeout", "500"});
  ASSERT_TRUE(connect_socket(app).ok());
  ASSERT_TRUE(peer.take_socket("connect", kUid));
  peer.send({{"cmd", "http-delay"}, {"ms", 4000}});

  // Back to back: the first waits four ping intervals on its HTTP answer.
  send_command(peer, {{"action", "get_audio_device_pools"}, {"request_id", "slow"}});
  send_command(peer, {{"action", "player_set_volume"},
                      {"request_id", "quick"},
                      {"payload", {{"app_region_and_player_id", 101}, {"volume", 12}}}});

  ASSERT_TRUE(peer.take([](const json& l) { return l.contains("method"); }));
  // The second command has not run while the first waits.
  EXPECT_EQ(load_player("p").volume_level, 80);

  const auto first = next_reply(peer).first;
  EXPECT_EQ(first["request_id"], "slow");
  EXPECT_EQ(first["status"], true);
  EXPECT_EQ(first["result"]["statusCode"], 200);
  const auto second = next_reply(peer).first;
  EXPECT_EQ(second["request_id"], "quick");
  EXPECT_EQ(load_player("p").volume_level, 12);

  // The server never lost the device: no ping time-out.
  EXPECT_FALSE(peer.take_socket("disconnect", kUid, 0ms));
  EXPECT_FALSE(peer.take_socket("connect", kUid, 0ms));
}

// Drops in a row, the two ways in turn: each comes back after the first wait, since a connection
// that was made starts the waits over (else the fifth would wait 8-24 s, and a device that lost
// its link a few times in a day would be gone for up to 30 s at each later loss).
TEST_F(LinkTest, EveryDroppedLinkComesBackWithinTheFirstWait) {
  CapturedOutput output;
  VELMAR_ORIGIN_PEER(lock, peer);
  ASSERT_TRUE(connect_socket(app).ok());
  ASSERT_TRUE(peer.take_socket("connect", kUid));

  for (int drop = 1; drop <= 5; ++drop) {
    const std::string how = drop % 2 == 1 ? "disconnect" : "transport";
    const std::string request_id = fmt::format("{}-{}", how, drop);
    SCOPED_TRACE(request_id);
    peer.send({{"cmd", "drop"}, {"how", how}});
    ASSERT_TRUE(peer.take_socket("disconnect", kUid));
    const auto dropped = std::chrono::steady_clock::now();
    // Longer than any wait of the doubling, so that a late connection shows how late it was.
    const auto again = peer.take_socket("connect", kUid, 50s);
    ASSERT_TRUE(again);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - dropped);
    // The first wait is 1 s ± 50 %; the rest is the TLS and Socket.IO handshake on loopback.
    EXPECT_LT(waited, 1500ms + 3s) << "back after " << waited.count() << " ms";
    EXPECT_EQ((*again)["auth"], identity());

    // The same stored client serves the new connection; answered, it counts as made.
    send_command(peer, {{"action", "player_prev"}, {"request_id", request_id}});
    EXPECT_EQ(next_reply(peer).first["request_id"], request_id);
  }
  const auto [out, err] = output.take();
  EXPECT_NE(out.find("[socket] DISCONNECT => Text([\"io server disconnect\"])"), std::string::npos) << out;
  EXPECT_EQ(out.find(kSecret), std::string::npos);
}

// The link drops while a command waits on its HTTP answer: the command still ends, its reply goes
// out at most once (lost while the link is down), the link comes back by itself and the next
// command is answered.
TEST_F(LinkTest, ALinkThatDropsWhileACommandRunsComesBackAndServesTheNext) {
  VELMAR_ORIGIN_PEER(lock, peer);
  ASSERT_TRUE(connect_socket(app).ok());
  ASSERT_TRUE(peer.take_socket("connect", kUid));
  peer.send({{"cmd", "http-delay"}, {"ms", 3000}});

  send_command(peer, {{"action", "get_audio_device_pools"}, {"request_id", "slow"}});
  ASSERT_TRUE(peer.take([](const json& l) { return l.contains("method"); }));
  peer.send({{"cmd", "drop"}, {"how", "transport"}});
  ASSERT_TRUE(peer.take_socket("disconnect", kUid));
  ASSERT_TRUE(peer.take_socket("connect", kUid, 30s));

  send_command(peer, {{"action", "player_prev"}, {"request_id", "after"}});
  int slow_replies = 0;
  bool after = false;
  while (!after) {
    const auto line = peer.take([](const json& l) { return is_event(l, "device:commandResponse"); }, 20s);
    ASSERT_TRUE(line) << "no reply to the command after the drop";
    const json reply = (*line)["args"][0];
    if (reply["request_id"] == "slow") ++slow_replies;
    after = reply["request_id"] == "after";
  }
  EXPECT_LE(slow_replies, 1);
}

TEST_F(LinkTest, AServerThatWasGoneForAWhileIsReachedAgain) {
  testing::OriginPeerLock lock;
  if (!lock.port()) GTEST_SKIP() << lock.reason();
  auto peer = std::make_unique<TestPeer>("server", *lock.port());
  ASSERT_TRUE(connect_socket(app).ok());
  ASSERT_TRUE(peer->take_socket("connect", kUid));

  peer.reset();
  // Down: emissions fail without waiting, while the handle stays stored.
  ASSERT_TRUE(testing::eventually([] { return !emit_socket("device:event", json::object()); }, 10s));
  EXPECT_TRUE(is_socket_connected());
  // Several attempts fail meanwhile (at about 1, 3 and 7 s).
  std::this_thread::sleep_for(2500ms);

  peer = std::make_unique<TestPeer>("server", *lock.port());
  const auto again = peer->take_socket("connect", kUid, 30s);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["auth"], identity());
  send_command(*peer, {{"action", "player_prev"}, {"request_id", "back"}});
  EXPECT_EQ(next_reply(*peer).first["request_id"], "back");
}

// The network or the server comes up after the device (after a power cut): the first
// connection is tried again with the backoff of a lost link until it is made, and the server's
// command is answered. The failures print a few lines, not one per attempt.
TEST_F(LinkTest, AServerThatComesUpAfterTheStartIsReachedAndServed) {
  CapturedOutput output;
  testing::OriginPeerLock lock;
  if (!lock.port()) GTEST_SKIP() << lock.reason();

  socket_startup_task(app);
  EXPECT_FALSE(is_socket_connected());
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(emit_socket("device:event", json::object()));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);

  // Down for 10 s: attempts at about 0, 1, 3 and 7 s fail meanwhile.
  std::this_thread::sleep_for(10s);
  TestPeer peer("server", *lock.port());
  const auto up = std::chrono::steady_clock::now();
  const auto connected = peer.take_socket("connect", kUid, 40s);
  ASSERT_TRUE(connected) << "no second attempt reached the server";
  EXPECT_EQ((*connected)["auth"], identity());
  // The server sees the connection before the client has its answer and stores itself.
  EXPECT_TRUE(testing::eventually([] { return is_socket_connected(); }, 10s));
  send_command(peer, {{"action", "player_prev"}, {"request_id", "late"}});
  const auto reply = next_reply(peer, std::chrono::duration_cast<std::chrono::milliseconds>(up + 40s - std::chrono::steady_clock::now()));
  EXPECT_EQ(reply.first["request_id"], "late");

  stop_socket_link();
  const auto [out, err] = output.take();
  // At least three attempts failed before the server came; the first three are printed, and the
  // later ones with the same text are not.
  const std::string failure = "[socket] ilk bağlantı hatası: [socket] connectSocket error: connect: Connection refused\n";
  std::string three;
  for (int i = 0; i < 3; ++i) three += failure;
  EXPECT_EQ(err, three);
  const size_t connecting = testing::occurrences(out, "[socket] bağlanıyor => ");
  EXPECT_EQ(connecting, 3u) << out;
  EXPECT_NE(out.find("[socket] client hazır\n"), std::string::npos);
}

// A port that takes connections and never says a word: an attempt there waits for its time-out.
class SilentPort {
 public:
  explicit SilentPort(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0) {
      throw std::runtime_error("cannot listen on the origin's port");
    }
  }
  ~SilentPort() {
    for (const int fd : accepted_) ::close(fd);
    ::close(fd_);
  }
  // Waits for the next connection and keeps it open, unanswered.
  void accept_one() { accepted_.push_back(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)); }

 private:
  int fd_ = -1;
  std::vector<int> accepted_;
};

// Stopping the link ends its retries at once, an attempt in progress and an armed wait alike,
// and no attempt follows.
TEST_F(LinkTest, StoppingTheLinkEndsItsAttemptsAtOnce) {
  CapturedOutput output;
  testing::OriginPeerLock lock;
  if (!lock.port()) GTEST_SKIP() << lock.reason();

  {
    // An attempt that would wait 20 s for a handshake that never comes.
    SilentPort silent(*lock.port());
    std::thread task([this] { socket_startup_task(app); });
    silent.accept_one();
    const auto before = std::chrono::steady_clock::now();
    stop_socket_link();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    task.join();
  }
  {
    // Refused at once: the next attempt's wait is armed.
    socket_startup_task(app);
    const auto before = std::chrono::steady_clock::now();
    stop_socket_link();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  }

  TestPeer peer("server", *lock.port());
  EXPECT_FALSE(peer.take_socket("connect", kUid, 4s));
  EXPECT_FALSE(is_socket_connected());
  const auto [out, err] = output.take();
  // Only the refused attempt failed; the one stopped in its handshake is not a failure to print.
  EXPECT_EQ(err, "[socket] ilk bağlantı hatası: [socket] connectSocket error: connect: Connection refused\n");
}

// Hostile values in every key that the remote actions read, sent by the real server: each is
// refused with its reader's text and changes nothing (no document byte, no volume, no file, no
// restart); the player plays on and the link serves the next command.
TEST_F(LinkTest, HostileValuesInRemoteActionsAreRefusedAndChangeNothing) {
  VELMAR_ORIGIN_PEER(lock, peer);
  testing::write_file(home.root() / "outside" / "secret.mp3", "not the program's");
  ASSERT_TRUE(connect_socket(app).ok());
  ASSERT_TRUE(peer.take_socket("connect", kUid));

  const std::string kId = "app_region_and_player_id zorunlu.";
  const std::string kVolume = "volume zorunlu.";
  const std::string kRange = "volume 0-100 arasında olmalıdır.";
  const std::string kFileName = "file_name zorunlu.";
  const std::string kList = "Geçerli dosya listesi gönderilmedi.";
  json deep = 101;
  for (int i = 0; i < 100; ++i) deep = json::array({deep});
  const std::vector<json> bad_ids = {
      nullptr, true, false, 0, -3, "0", "-3", "", " \t ", "1e3", "0x65", "101x", "١٠١", "１０１",
      1.5, json::parse("1e30"), json::parse("9223372036854775808"),
      "9223372036854775808", std::string(100000, '9'), json::array({101}), json{{"id", 101}}, deep};
  const std::vector<json> bad_volumes = {nullptr, -1, "-1", 50.5, "50.5", "1e2", json::parse("1e30"),
                                         "18446744073709551616", std::string(100000, '5'), "", json::array({5})};

  struct Case {
    json message;
    std::string error;
  };
  std::vector<Case> cases;
  for (const char* action : {"player_next", "stop_player", "restart_player", "player_pause", "player_power_off",
                             "player_set_volume", "add_files_to_black_list"}) {
    for (const auto& id : bad_ids) {
      cases.push_back({{{"action", action}, {"payload", {{"app_region_and_player_id", id}, {"volume", 5},
                                                         {"file_name", "x.mp3"}}}}, kId});
    }
    // An unusable first key does not fall back to the second.
    cases.push_back({{{"action", action}, {"payload", {{"app_region_and_player_id", nullptr},
                                                       {"region_and_player_id", 101}}}}, kId});
    for (const json& payload : {json(nullptr), json("101"), json(101), json::array({101}), json::object()}) {
      cases.push_back({{{"action", action}, {"payload", payload}}, kId});
    }
  }
  for (const auto& volume : bad_volumes) {
    cases.push_back({{{"action", "player_set_volume"}, {"payload", {{"app_region_and_player_id", 101}, {"volume", volume}}}},
                     kVolume});
  }
  for (const json& volume : {json(101), json("101"), json(" +255 "), json("18446744073709551615")}) {
    cases.push_back({{{"action", "player_set_volume"}, {"payload", {{"app_region_and_player_id", 101}, {"volume", volume}}}},
                     kRange});
  }
  for (const json& name : {json(nullptr), json(5), json(""), json(" \n "), json::array({"x.mp3"}), json::object()}) {
    cases.push_back({{{"action", "add_files_to_black_list"},
                      {"payload", {{"app_region_and_player_id", 101}, {"file_name", name}, {"file_path", "/etc/passwd"}}}},
                     kFileName});
  }
  for (const char* action : {"delete_files_completely", "delete_files_to_black_list"}) {
    for (const json& payload :
         {json::object(), json(nullptr), json{{"file_names", nullptr}}, json{{"file_names", "x.mp3"}},
          json{{"file_names", json::array({5, nullptr, " ", json::array({"x.mp3"})})}},
          json{{"file_names", json::array()}, {"file_name", "  "}}, json{{"payload", nullptr}, {"file_name", "x.mp3"}}}) {
      cases.push_back({{{"action", action}, {"payload", payload}}, kList});
    }
  }
  // Names that are no action, however close to one.
  for (const char* name : {"player_next; reboot", "$(restart_app)", "RESTART_APP", "restart_app ", "../restart_app"}) {
    cases.push_back({{{"action", name}}, fmt::format("Bilinmeyen action: {}", name)});
  }
  cases.push_back({{{"action", 5}, {"event_name", json::array({"restart_app"})}}, "Action bilgisi yok."});

  // Paused, the player stays on its file and writes nothing by itself while the cases run.
  ASSERT_TRUE(pause_player_by_region_id_internal(app, 101).ok());
  const std::string document = testing::read_file(config_path);
  const auto outside = testing::snapshot_tree(home.root(), {home.root() / "data"});
  const auto played = files.played().size();
  int number = 0;
  for (const auto& c : cases) {
    const std::string trace = c.message.dump().substr(0, 300);
    SCOPED_TRACE(trace);
    const std::string request_id = fmt::format("h{}", ++number);
    json message = c.message;
    message["request_id"] = request_id;
    send_command(peer, message);
    const auto reply = next_reply(peer).first;
    ASSERT_EQ(reply["request_id"], request_id);
    EXPECT_EQ(reply["status"], false);
    EXPECT_EQ(reply["message"], c.error);
    EXPECT_EQ(reply["result"], nullptr);
    EXPECT_EQ(testing::read_file(config_path), document);
  }
  EXPECT_EQ(testing::snapshot_tree(home.root(), {home.root() / "data"}), outside);
  EXPECT_EQ(app.restarts(), 0);
  EXPECT_TRUE(runtime("p").has_value());
  EXPECT_EQ(files.played().size(), played) << "a refused command moved the player on";
  EXPECT_EQ(load_player("p").volume_level, 80);
}

// Paths from the server are only texts in the black list: a deletion through "..", a link or
// a linked folder reaches nothing outside the music folders and says why per file. A link in a
// music folder goes as the link; what it points at stays.
TEST_F(LinkTest, RemoteDeletionsOfHostilePathsReachNothingOutsideTheFolders) {
  VELMAR_ORIGIN_PEER(lock, peer);
  const auto music = home.root() / "music" / "a";
  testing::write_file(home.root() / "outside" / "secret.mp3", "not the program's");
  testing::write_file(home.root() / "outside" / "other.mp3", "not the program's either");
  std::filesystem::create_symlink(home.root() / "outside" / "secret.mp3", music / "link.mp3");
  std::filesystem::create_directory_symlink(home.root() / "outside", music / "outlink");
  ASSERT_TRUE(connect_socket(app).ok());
  ASSERT_TRUE(peer.take_socket("connect", kUid));

  const std::vector<std::pair<std::string, std::string>> listed = {
      {"secret.mp3", (music / ".." / ".." / ".." / "outside" / "secret.mp3").string()},
      {"link.mp3", (music / "link.mp3").string()},
      {"other.mp3", (music / "outlink" / "other.mp3").string()},
      {"config_data.json", config_path.string()},
      {"$(touch pwned).mp3", "`touch pwned`; rm -rf " + home.root().string()},
  };
  int number = 0;
  for (const auto& [name, path] : listed) {
    const std::string request_id = fmt::format("add{}", ++number);
    send_command(peer, {{"action", "add_files_to_black_list"},
                        {"request_id", request_id},
                        {"payload", {{"app_region_and_player_id", 101},
                                     {"payload", {{"file_name", name}, {"file_path", path}, {"username", "$(id)"}}}}}});
    const auto reply = next_reply(peer).first;
    ASSERT_EQ(reply["request_id"], request_id);
    EXPECT_EQ(reply["status"], true) << reply["message"];
  }
  const auto before = testing::snapshot_tree(home.root(), {home.root() / "data", music});
  const auto names_in = [](const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
  };
  auto music_before = names_in(music);

  json names = json::array();
  for (const auto& [name, path] : listed) names.push_back(name);
  send_command(peer, {{"action", "delete_files_completely"}, {"request_id", "delete"}, {"payload", {{"file_names", names}}}});
  const auto reply = next_reply(peer).first;
  ASSERT_EQ(reply["request_id"], "delete");
  ASSERT_EQ(reply["status"], true) << reply.dump();
  const std::string result = reply["result"].dump();
  EXPECT_NE(result.find("ayarlardaki klasörlerin dışında"), std::string::npos) << result;
  EXPECT_EQ(reply["result"]["deletedDiskFileCount"], 1) << result;
  // The link, and the two paths where nothing is.
  EXPECT_EQ(reply["result"]["deletedBlackListCount"], 3) << result;

  EXPECT_EQ(testing::snapshot_tree(home.root(), {home.root() / "data", music}), before);
  music_before.erase("link.mp3");
  EXPECT_EQ(names_in(music), music_before);
  EXPECT_EQ(testing::read_file(home.root() / "outside" / "secret.mp3"), "not the program's");
  EXPECT_TRUE(std::filesystem::exists(config_path));
  // What was not deleted stays listed, so the players still skip it.
  std::vector<std::string> kept;
  for (const auto& entry : load().black_lists) kept.push_back(entry.file_name);
  EXPECT_EQ(kept, (std::vector<std::string>{"other.mp3", "config_data.json"}));
}

// Packets the reader refuses (nested deeper than it takes, a lone surrogate that is no text) are
// dropped unanswered; the link stays and answers the next command.
TEST_F(LinkTest, PacketsTheReaderRefusesAreDroppedAndTheLinkServesOn) {
  VELMAR_ORIGIN_PEER(lock, peer);
  ASSERT_TRUE(connect_socket(app).ok());
  ASSERT_TRUE(peer.take_socket("connect", kUid));

  json deep = {{"action", "restart_app"}};
  for (int i = 0; i < 200; ++i) deep = json{{"payload", deep}};
  deep["action"] = "restart_app";
  send_command(peer, deep);
  // The server writes a lone surrogate as its JSON escape: valid JSON syntax, but no text.
  peer.send({{"cmd", "emit"},
             {"event", "device:command"},
             {"args", json::array({{{"$json", R"({"action":"player_prev","request_id":"\ud800"})"}}})}});
  send_command(peer, {{"action", "player_prev"}, {"request_id", "after"}});
  const auto reply = next_reply(peer).first;
  EXPECT_EQ(reply["request_id"], "after");
  EXPECT_EQ(app.restarts(), 0);
  EXPECT_FALSE(peer.take_socket("disconnect", kUid, 0ms));
}

// The client on its own, against peers on free ports.
class ClientTest : public ::testing::Test {
 protected:
  static SocketIoOptions options_for(const TestPeer& peer) {
    SocketIoOptions options;
    options.endpoint = {"localhost", peer.port(), testing::test_cert_dir() + "/ca.pem"};
    options.auth = {{"device_uid", "u"}};
    options.connect_timeout = 10s;
    return options;
  }
};

TEST_F(ClientTest, OnlyACertificateForTheHostFromATrustedCaIsAccepted) {
  struct Case {
    const char* cert;
    bool accepted;
  };
  for (const Case c : {Case{"server", true}, Case{"wrong-host", false}, Case{"untrusted", false}}) {
    SCOPED_TRACE(c.cert);
    TestPeer peer(c.cert);
    SocketIoClient client(options_for(peer));
    const Status connected = client.connect();
    EXPECT_EQ(connected.ok(), c.accepted) << (connected.ok() ? "" : connected.error());
    if (!c.accepted) {
      EXPECT_NE(connected.error().find("certificate verify failed"), std::string::npos) << connected.error();
      EXPECT_FALSE(client.is_up());
      EXPECT_FALSE(client.emit("device:event", json::object()));
    }
    EXPECT_EQ(peer.take_socket("connect", "u", c.accepted ? 20s : 0s).has_value(), c.accepted);
  }
}

TEST_F(ClientTest, AServerThatRefusesTheConnectionIsAFailedAttempt) {
  TestPeer peer("server", 0, false, {"--reject-connect", "cihaz tanınmadı"});
  SocketIoClient client(options_for(peer));
  const Status connected = client.connect();
  ASSERT_FALSE(connected.ok());
  EXPECT_EQ(connected.error(), "connection refused by the server: cihaz tanınmadı");
  EXPECT_FALSE(client.is_up());
}

// A handler may drop the last hold of its own client (the link is stopped while a command's reply
// is on its way): the client ends on its own event thread, which then ends by itself.
TEST_F(ClientTest, AHandlerThatDropsTheLastHoldOfItsClientEndsItCleanly) {
  TestPeer peer("server");
  const auto threads = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator{});
  };
  const auto threads_before = threads();
  auto client = std::make_shared<SocketIoClient>(options_for(peer));
  auto handled = std::make_shared<std::promise<void>>();
  client->on("command", [&client, handled](const ReceivedPayload&) {
    client.reset();
    handled->set_value();
  });
  ASSERT_TRUE(client->connect().ok());
  client->start_events();
  ASSERT_TRUE(peer.take_socket("connect", "u", 20s));
  peer.send({{"cmd", "emit"}, {"event", "command"}, {"args", json::array({json::object()})}, {"ack", false}});
  EXPECT_EQ(handled->get_future().wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(testing::eventually([&] { return threads() == threads_before; }, 10s))
      << threads() << " threads, " << threads_before << " before";
}

TEST(ReceivedPayload, BecomesOneJsonValue) {
  struct Case {
    ReceivedPayload payload;
    json expected;
  };
  const Case cases[] = {
      {ReceivedPayload::binary("\x01\x02\x03\x04\x05"), {{"binary", 5}}},
      {ReceivedPayload::binary(""), {{"binary", 0}}},
      {ReceivedPayload::text({json{{"action", "x"}}}), {{"action", "x"}}},
      {ReceivedPayload::text({1, "two"}), json::array({1, "two"})},
      {ReceivedPayload::text({}), json::array()},
      {ReceivedPayload::raw_string(R"({"action":"player_next"})"), {{"action", "player_next"}}},
      {ReceivedPayload::raw_string("not json"), "not json"},
      {ReceivedPayload::raw_string("  7 "), 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(debug_rendering(c.payload));
    EXPECT_EQ(payload_to_json(c.payload), c.expected);
  }
}

class OfflineLinkTest : public testing::DeviceFixture {};

TEST_F(OfflineLinkTest, AnUnreadableIdentityAtStartIsPrintedAndNothingIsTried) {
  app_.fail_data_dir("veri klasörü yok");
  const std::string store_error = audio_outputs_path(app_).error();
  CapturedOutput output;
  socket_startup_task(app_);
  stop_socket_link();
  const auto [out, err] = output.take();
  EXPECT_EQ(err, fmt::format("[socket] ilk bağlantı hatası: {}\n", store_error));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(is_socket_connected());
}

TEST_F(OfflineLinkTest, ReplyOfAFailureAndWithoutIdentity) {
  store_settings(testing::test_identity());
  RemoteCommandOutcome failed{std::nullopt, "player_next", false, "app_region_and_player_id zorunlu.", nullptr};
  auto reply = build_command_response(app_, failed);
  EXPECT_EQ(reply["device"], identity());
  EXPECT_EQ(reply["message"], "app_region_and_player_id zorunlu.");
  EXPECT_TRUE(reply["request_id"].is_null());
  EXPECT_TRUE(reply["result"].is_null());
  EXPECT_EQ(reply["status"], false);

  app_.fail_data_dir("veri klasörü yok");
  RemoteCommandOutcome done{"r9", "stop_player", true, std::nullopt, {{"status", true}}};
  reply = build_command_response(app_, done);
  EXPECT_EQ(reply["device"], json::object());
  EXPECT_TRUE(reply["message"].is_null());
  EXPECT_EQ(reply["request_id"], "r9");
  EXPECT_EQ(reply["result"], json({{"status", true}}));
  EXPECT_EQ(reply["status"], true);
  EXPECT_EQ(reply["type"], "command_response");
}

}  // namespace
}  // namespace velmar
