/*
 * Checks how a player's stored name is turned into a device, using a scripted host. The lookup
 * walks the host's list in order and takes the first playable device whose name is equal; if there
 * is none, or the list cannot be had, it fails with a text that includes the cause.
 */
#include <gtest/gtest.h>

#include "fake_audio_host.h"
#include "outputs/output_device.h"

namespace velmar {
namespace {

using testing::config;
using testing::FakeAudioHost;
using testing::FakeDevice;

PlayerOutput player_named(const std::string& name) {
  PlayerOutput player;
  player.name = name;
  return player;
}

TEST(FindOutputDevice, TakesTheFirstPlayableDeviceWithThePlayersName) {
  FakeAudioHost host;
  // The first Speakers cannot play and is passed over, so the one at 44100 Hz is found before the
  // one at 48000 Hz.
  host.devices = {
      {"Speakers", false, config(2, 48000)},
      {"Speakers", true, config(2, 44100)},
      {"Speakers", true, config(2, 48000)},
      {std::nullopt, true, config(1, 22050)},
      {std::nullopt, true, config(6, 96000)},
  };
  struct Case {
    const char* name;
    uint32_t rate;  // identifies the device found
  };
  // A name that cannot be read compares as the empty name, never as "Unknown Output".
  for (auto c : {Case{"Speakers", 44100}, Case{"", 22050}}) {
    auto found = find_output_device(player_named(c.name), host);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ((*found)->default_output_config()->sample_rate, c.rate) << c.name;
  }
  // Names are compared exactly: neither case nor a trailing space is forgiven.
  for (const char* name : {"Unknown Output", "speakers", "Speakers "}) {
    auto missing = find_output_device(player_named(name), host);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), std::string("Ses kartı bulunamadı: ") + name);
  }
}

TEST(FindOutputDevice, FailsWhenTheListCannotBeHad) {
  FakeAudioHost host;
  host.list_error = "no cards";
  auto found = find_output_device(player_named("Speakers"), host);
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error(), "Ses çıkışları alınamadı: no cards");
}

}  // namespace
}  // namespace velmar
