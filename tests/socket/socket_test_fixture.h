#pragma once
// A device with its own home and settings document, for the remote link's tests, and what the
// server's side sees of a device: its reply to a command, its reports of a track start.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "socket/recording_socket_client.h"
#include "socket/test_peer.h"
#include "store/document_store.h"
#include "store/json_codec.h"
#include "support/fake_app_handle.h"
#include "support/temp_home.h"

namespace velmar::testing {

inline AppSettings test_identity() {
  AppSettings settings;
  settings.branch_name = " Şube 1 ";
  settings.branch_connection_code = "branch-ws";
  settings.app_name = "Kasa Önü";
  settings.app_connection_code = "device-ws";
  settings.device_uid = "dev-uid-1";
  settings.device_secret = "s3cr3t-Value";
  return settings;
}

// Sends the command (which carries a request_id) to the device as the server does; the device's
// reply to it (the argument of its device:commandResponse), or none after the time. Other lines
// stay with the peer.
inline std::optional<nlohmann::json> command_reply(TestPeer& peer, std::string_view uid,
                                                   const nlohmann::json& command,
                                                   std::chrono::milliseconds timeout) {
  const nlohmann::json request_id = command.value("request_id", nlohmann::json());
  peer.send({{"cmd", "emit"}, {"event", "device:command"}, {"args", nlohmann::json::array({command})}});
  auto line = peer.take(
      [&](const nlohmann::json& l) {
        if (!l.is_object() || l.value("socket", "") != "event" || l.value("name", "") != "device:commandResponse" ||
            l.value("uid", "") != uid) {
          return false;
        }
        const auto args = l.value("args", nlohmann::json());
        return args.is_array() && !args.empty() && args[0].is_object() &&
               args[0].value("request_id", nlohmann::json()) == request_id;
      },
      timeout);
  if (!line) return std::nullopt;
  return (*line)["args"][0];
}

// The payload of the first track start of the player with this region id that reached the
// server (an update-dynamic report naming a file), or none after the time. Other lines stay.
inline std::optional<nlohmann::json> take_track_start(TestPeer& peer, int64_t region_id,
                                                      std::chrono::milliseconds timeout) {
  auto line = peer.take(
      [&](const nlohmann::json& l) {
        if (!l.is_object() || l.value("url", "") != "/regions-and-players/update-dynamic") return false;
        const auto body = nlohmann::json::parse(l.value("body", ""), nullptr, false);
        return body.is_object() && body["payload"].is_object() &&
               body["payload"].value("region_and_player_id", nlohmann::json()) == region_id &&
               body["payload"].contains("file_name");
      },
      timeout);
  if (!line) return std::nullopt;
  return nlohmann::json::parse((*line)["body"].get<std::string>())["payload"];
}

class DeviceFixture : public ::testing::Test {
 protected:
  void store(const AudioOutputsConfig& config) {
    write_file(FakeAppHandle::config_path(), write_document(config));
  }
  void store_settings(const AppSettings& settings) {
    AudioOutputsConfig config;
    config.settings = settings;
    store(config);
  }

  TempHome home_;
  FakeAppHandle app_;
};

}  // namespace velmar::testing

// Starts the peer on the build's server origin, or skips when the build has another server.
#define VELMAR_ORIGIN_PEER(lock, peer, ...)                        \
  ::velmar::testing::OriginPeerLock lock;                          \
  if (!lock.port()) GTEST_SKIP() << lock.reason();                 \
  ::velmar::testing::TestPeer peer("server", *lock.port() __VA_OPT__(, ) __VA_ARGS__)
