/*
 * Checks what the device sends to the server by two routes: an HTTP POST, read back from a peer,
 * and a socket emit, read back from the client stored for the test. The sync tests call each
 * operation directly and compare its returned result, the POST body and the emit. The reporter
 * tests call functions that return no result and leave the sending to a spawned task, so they wait
 * for the emit before reading it. They run on settings that silence the POST, except the last one,
 * which stores a full identity to see it arrive.
 */
#include <gtest/gtest.h>

#include "engine/player_reporter.h"
#include "socket/remote_reporter.h"
#include "socket/report_task.h"
#include "socket/socket_event.h"
#include "socket/socket_sync.h"
#include "socket/socket_test_fixture.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::DeviceFixture;
using testing::StoredSocketClient;
using testing::test_identity;

// One output with two players. The first is bound to the output, and its id 842111 is the output's
// 84211 followed by 1 for the "L" side. The second names a device key that no output has and
// carries id 0, so there is neither a stored id nor an output to derive one from.
AudioOutputsConfig device_with_players() {
  AudioOutputsConfig config;
  config.settings = test_identity();
  AudioOutput output;
  output.id = 84211;
  output.device_key = "headphones__2ch__48000hz";
  output.name = "Headphones";
  output.channels = 2;
  output.sample_rate = 48000;
  config.audio_outputs = {output};
  PlayerOutput with_id;
  with_id.id = "headphones__2ch__48000hz-1";
  with_id.player_name = "Salon";
  with_id.device_key = output.device_key;
  with_id.channel_mode = "L";
  with_id.app_region_and_player_id = 842111;
  // Copied from the bound player, so fields not overwritten below, such as player_name, are the
  // same in both.
  PlayerOutput without_id = with_id;
  without_id.id = "unbound-2";
  without_id.device_key = "gone";
  without_id.channel_mode = "R";
  without_id.app_region_and_player_id = 0;
  config.players = {with_id, without_id};
  return config;
}

class SyncTest : public DeviceFixture {};

// Runs every operation of the table against one peer and one socket client, and checks the POST
// first and then the emit, because the emit is compared with the body that was POSTed.
TEST_F(SyncTest, EachOperationReachesItsPathWithItsEventAndPayload) {
  VELMAR_ORIGIN_PEER(lock, peer);
  const auto config = device_with_players();
  // The operations read the stored document, while the expected payloads are built from this same
  // config, so it has to be stored before any of them runs.
  store(config);
  StoredSocketClient client(true);

  struct Case {
    const char* name;
    // Some operations return plain JSON instead of a Result; their lambdas wrap it so that one
    // loop can treat all alike.
    std::function<Result<nlohmann::json>()> run;
    const char* path;
    const char* event_name;
    // Receives the payload parsed from the POST body, not the value that the operation returned.
    std::function<void(const nlohmann::json& payload)> check;
    // True when the operation emits its payload over the socket besides the POST. It is the one
    // difference expected between sync_audio_device_pools and send_audio_device_pools, which share
    // path, event and payload.
    bool also_emitted;
  };
  const auto empty = nlohmann::json::object();
  const Case cases[] = {
      {"sync_audio_device_pools", [&] { return sync_audio_device_pools(app_); },
       "/audio-devices/audio-device-create-or-update", "audio_device_pools_sync",
       [&](const auto& payload) { EXPECT_EQ(payload, audio_device_pools_document(config)); }, false},
      {"send_audio_device_pools", [&] { return send_audio_device_pools(app_); },
       "/audio-devices/audio-device-create-or-update", "audio_device_pools_sync",
       [&](const auto& payload) { EXPECT_EQ(payload, audio_device_pools_document(config)); }, true},
      {"sync_region_and_player_pools", [&] { return sync_region_and_player_pools(app_, empty); },
       "/regions-and-players/region-player-create-or-update", "region_and_player_pools_sync",
       [&](const auto& payload) { EXPECT_EQ(payload, region_and_player_pools_document(config, empty)); }, true},
      {"sync_app_device_save_or_update",
       [&] { return sync_app_device_save_or_update(app_, {{"app_version", "0.0.1"}, {"extra", 1}}); },
       "/app-devices/syncAppDeviceSaveOrUpdate", "app_device_save_or_update",
       [&](const auto& payload) {
         // A key that the runtime does not know is passed through.
         EXPECT_EQ(payload["extra"], 1);
         EXPECT_EQ(payload["app_version"], "1.0.0");  // the runtime's key wins
         EXPECT_EQ(payload["connection_status"], "online");
         // Nine keys are the caller's extra and eight others; app_version counts once although the
         // caller gave it too.
         EXPECT_EQ(payload.size(), 9u);
       },
       false},
      {"sync_black_list_save",
       [&] {
         return sync_black_list_save(app_, {{"description", "d"}, {"file_name", "a.mp3"}, {"file_path", "/m/a.mp3"},
                                            {"source", "device"}, {"user_id", nullptr}, {"username", "op"}});
       },
       "/black-lists/create", "black_list_create",
       [&](const auto& payload) {
         // Compared as text, so a null user_id must be sent as null and not dropped. The key order
         // is no concern of the caller, since nlohmann::json sorts object keys.
         EXPECT_EQ(payload.dump(),
                   R"({"description":"d","file_name":"a.mp3","file_path":"/m/a.mp3","source":"device",)"
                   R"("user_id":null,"username":"op"})");
       },
       false},
      {"send_region_and_player_delete",
       [&] { return Result<nlohmann::json>(send_region_and_player_delete(app_, 842111)); },
       "/regions-and-players/remove-many-by-device", "region_and_player_delete",
       [&](const auto& payload) { EXPECT_EQ(payload.dump(), R"({"rawIds":[842111]})"); }, true},
      {"send_region_and_player_column_update",
       [&] { return Result<nlohmann::json>(send_region_and_player_column_update(app_, {{"volume_level", 70}, {"app_region_and_player_id", 842111}})); },
       "/regions-and-players/update-dynamic", "player_track_start_stable",
       [&](const auto& payload) {
         // The caller gave only app_region_and_player_id; region_and_player_id is filled in from
         // it before sending.
         EXPECT_EQ(payload.dump(),
                   R"({"app_region_and_player_id":842111,"region_and_player_id":842111,"volume_level":70})");
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The client lives through all cases and its list keeps growing, so each case counts from
    // where the previous one stopped.
    const size_t emitted_before = client->emitted().size();
    ::testing::internal::CaptureStdout();
    auto result = c.run();
    ::testing::internal::GetCapturedStdout();
    // Stops the whole test on a failure, since the next line dereferences the result.
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ((*result)["status"], true);

    // Each case takes its own request from the peer; one left behind would be read by the next
    // case as its own.
    auto received = peer.next_request();
    ASSERT_TRUE(received);
    EXPECT_EQ((*received)["url"], c.path);
    // The peer hands the body over as a string inside its own JSON record, so it needs a second
    // parse.
    const auto body = nlohmann::json::parse((*received)["body"].get<std::string>());
    EXPECT_EQ(body["event_name"], c.event_name);
    c.check(body["payload"]);

    const auto emitted = client->emitted();
    // An exact count: an emit from an operation that should only POST fails here, as does a
    // doubled one.
    ASSERT_EQ(emitted.size(), emitted_before + (c.also_emitted ? 1 : 0));
    if (c.also_emitted) {
      EXPECT_EQ(emitted.back()["value"]["event_name"], c.event_name);
      EXPECT_EQ(emitted.back()["value"]["payload"], body["payload"]);
    }
  }
}

// A failure to find the data directory must come back unchanged from the payload builders and from
// the operations on top of them, before anything is emitted.
TEST_F(SyncTest, DocumentSyncsWithoutADataDirectorySendNothing) {
  StoredSocketClient client(true);
  app_.fail_data_dir("klasör yok");
  // The expected text is taken from the path lookup itself, so the test checks that the error is
  // passed on and does not depend on its wording.
  const std::string store_error = audio_outputs_path(app_).error();
  EXPECT_EQ(build_audio_device_pools_payload(app_).error(), store_error);
  EXPECT_EQ(build_region_and_player_pools_payload(app_, {}).error(), store_error);
  EXPECT_EQ(sync_audio_device_pools(app_).error(), store_error);
  EXPECT_EQ(send_audio_device_pools(app_).error(), store_error);
  EXPECT_EQ(sync_region_and_player_pools(app_, {}).error(), store_error);
  EXPECT_TRUE(client->emitted().empty());
}

TEST_F(SyncTest, ColumnUpdateFillsTheMissingIdFromTheOther) {
  // With a blank device_uid only the socket side sends, which is where the payload is read here.
  store_settings(AppSettings{});
  StoredSocketClient client(true);
  // A missing id is copied from the other one whatever its type, null and strings included. Two
  // given ids stay as they are, and with neither given none is added. A payload that is not an
  // object is sent as an empty one.
  const std::pair<nlohmann::json, const char*> cases[] = {
      {{{"app_region_and_player_id", 5}, {"is_playing", 0}},
       R"({"app_region_and_player_id":5,"is_playing":0,"region_and_player_id":5})"},
      {{{"region_and_player_id", 7}}, R"({"app_region_and_player_id":7,"region_and_player_id":7})"},
      {{{"region_and_player_id", 7}, {"app_region_and_player_id", 8}},
       R"({"app_region_and_player_id":8,"region_and_player_id":7})"},
      {{{"app_region_and_player_id", nullptr}}, R"({"app_region_and_player_id":null,"region_and_player_id":null})"},
      {{{"app_region_and_player_id", "x"}}, R"({"app_region_and_player_id":"x","region_and_player_id":"x"})"},
      {{{"volume_level", 3}}, R"({"volume_level":3})"},
      {nlohmann::json::array({1, 2}), "{}"},
      {nullptr, "{}"},
  };
  for (const auto& [payload, sent] : cases) {
    const auto result = send_region_and_player_column_update(app_, payload);
    EXPECT_EQ(result["status"], true);
    // The emit is made before the call returns, so the last entry belongs to this case and no wait
    // is needed.
    EXPECT_EQ(client->emitted().back()["value"]["payload"].dump(), sent) << payload.dump();
  }
}

// Without the origin's peer the device has no device_uid, so that nothing is POSTed to a peer
// that another test holds; the reports are read on the socket side.
class ReporterTest : public DeviceFixture {
 protected:
  ReporterTest() { store_settings(AppSettings{}); }
  // The spawned tasks use this fixture's handle and home: they must end first.
  ~ReporterTest() override { EXPECT_TRUE(wait_for_report_tasks(std::chrono::seconds(60))); }
  // Storing a whole document replaces the settings that the constructor stored, so the device_uid
  // must be cleared here again or the report would be POSTed too.
  void store_players_without_uid() {
    auto config = device_with_players();
    config.settings.device_uid.clear();
    store(config);
  }
  // The payload of the one report that the spawned task emits.
  nlohmann::json reported(StoredSocketClient& client) {
    // Waits for the first emit the client has ever seen, so a test needs a new client for each
    // report it reads.
    EXPECT_TRUE(client->wait_for(1));
    const auto emitted = client->emitted();
    // After a timeout the list is empty and back() would be undefined; the null returned instead
    // fails the caller's comparison.
    if (emitted.empty()) return nullptr;
    EXPECT_EQ(emitted.back()["value"]["event_name"], "player_track_start_stable");
    return emitted.back()["value"]["payload"];
  }
};

TEST_F(ReporterTest, TrackStartReportsTheFileNameAndType) {
  PlayerOutput player = device_with_players().players[0];
  struct Case {
    std::string path;
    const char* file_name;
    const char* file_type;
    // Kept apart from the input path because the two differ when the path is not valid UTF-8.
    const char* file_path;
  };
  // The type is the lower-cased extension, while the name keeps its case. A leading dot starts no
  // extension and a trailing one gives an empty type. "/music/A/./" is named after "A", whereas
  // ".." and "/" give no name. The byte 0xff is not valid UTF-8: the name is then left blank and
  // the path carries U+FFFD in its place.
  const Case cases[] = {
      {"/music/A/Song.MP3", "Song.MP3", "mp3", "/music/A/Song.MP3"},
      {"/music/A/noext", "noext", "", "/music/A/noext"},
      {"/music/A/.hidden", ".hidden", "", "/music/A/.hidden"},
      {"/music/A/.hidden.FLAC", ".hidden.FLAC", "flac", "/music/A/.hidden.FLAC"},
      {"/music/A/trail.", "trail.", "", "/music/A/trail."},
      {"/music/A/./", "A", "", "/music/A/./"},
      {"/music/..", "", "", "/music/.."},
      {"/", "", "", "/"},
      {"/music/ŞARKI.WaV", "ŞARKI.WaV", "wav", "/music/ŞARKI.WaV"},
      {"/music/x\xff.mp3", "", "mp3", "/music/x\uFFFD.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    StoredSocketClient client(true);
    send_player_track_start_update(app_, player, c.path);
    const auto payload = reported(client);
    EXPECT_EQ(payload, (nlohmann::json{{"app_region_and_player_id", 842111},
                                       {"file_name", c.file_name},
                                       {"file_path", c.file_path},
                                       {"file_type", c.file_type},
                                       {"is_playing", 1},
                                       {"region_and_player_id", 842111}}));
  }
}

TEST_F(ReporterTest, TrackStartOfAPlayerWithoutIdIsLoggedAndNotSent) {
  // No id, zero and a negative number all count as having no id.
  for (std::optional<int64_t> id : {std::optional<int64_t>{}, std::optional<int64_t>{0}, std::optional<int64_t>{-4}}) {
    PlayerOutput player = device_with_players().players[1];
    player.app_region_and_player_id = id;
    StoredSocketClient client(true);
    ::testing::internal::CaptureStderr();
    send_player_track_start_update(app_, player, "/music/a.mp3");
    // The capture ends as soon as the call returns, so the message has to be written by then and
    // not later by a task.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[region_player_column_update] region_and_player_id boş: player_id=unbound-2\n");
    // Absence can only be watched for a while; at 200 ms for each of the three ids this costs 0.6
    // s.
    EXPECT_FALSE(client->wait_for(1, 200ms));
  }
}

TEST_F(ReporterTest, PlayingStateIsReportedForAPlayerWithAnId) {
  store_players_without_uid();
  const auto players = device_with_players().players;
  {
    // The block ends this client's life before the loop below stores clients of its own.
    StoredSocketClient client(true);
    // Zero is a value to report, not a blank to leave out.
    send_player_is_playing_update(app_, players[0], 0);
    EXPECT_EQ(reported(client).dump(),
              R"({"app_region_and_player_id":842111,"is_playing":0,"region_and_player_id":842111})");
  }
  for (std::optional<int64_t> id : {std::optional<int64_t>{}, std::optional<int64_t>{0}, std::optional<int64_t>{-4}}) {
    PlayerOutput player = players[1];
    player.app_region_and_player_id = id;
    StoredSocketClient client(true);
    send_player_is_playing_update(app_, player, 1);
    EXPECT_FALSE(client->wait_for(1, 200ms)) << id.value_or(0);
  }
}

TEST_F(ReporterTest, TheRemoteReporterSendsToTheServer) {
  StoredSocketClient client(true);
  install_remote_reporter();
  player_reporter()->send_player_column_update(app_, {{"app_region_and_player_id", 5}, {"volume_level", 9}});
  EXPECT_EQ(reported(client).dump(), R"({"app_region_and_player_id":5,"region_and_player_id":5,"volume_level":9})");
  // The report must be finished before the reporter is removed on the next line.
  EXPECT_TRUE(wait_for_report_tasks(60s));
  remove_remote_reporter();
}

TEST_F(ReporterTest, ColumnUpdateReturnsAtOnceAndReachesThePeer) {
  VELMAR_ORIGIN_PEER(lock, peer);
  // Brings back a device_uid in place of the constructor's blank one, which is what lets the POST
  // go out.
  store(device_with_players());
  ::testing::internal::CaptureStdout();
  send_player_column_update(app_, {{"app_region_and_player_id", 842111}, {"volume_level", 35}});
  auto received = peer.next_request();
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(received);
  EXPECT_EQ((*received)["url"], "/regions-and-players/update-dynamic");
  const auto body = nlohmann::json::parse((*received)["body"].get<std::string>());
  EXPECT_EQ(body["event_name"], "player_track_start_stable");
  EXPECT_EQ(body["payload"].dump(), R"({"app_region_and_player_id":842111,"region_and_player_id":842111,"volume_level":35})");
  // The task ends while this test still holds the server's port.
  EXPECT_TRUE(wait_for_report_tasks(60s));
}

}  // namespace
}  // namespace velmar
