#pragma once
// A device with its own home and settings document, for the remote link's tests.

#include <gtest/gtest.h>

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
