/*
 * Runs device scans against a scripted host and against ALSA devices set up in a temporary home,
 * then checks the returned configuration and the saved document. A test stores a starting document
 * where it needs one, scripts the devices, scans, and compares outputs and players. Stored outputs
 * are matched to devices by name, but players are bound to outputs by device key, so a changed
 * rate gives the output a new key and unbinds its players. A player's id is the output's id with a
 * channel digit appended.
 */
#include <gtest/gtest.h>

#include "audio/audio_fixture.h"
#include "audio/playback_output.h"
#include "fake_audio_host.h"
#include "outputs/audio_output_scan.h"
#include "outputs/device_identity.h"
#include "outputs/output_device.h"
#include "store/document_store.h"
#include "support/fake_app_handle.h"
#include "support/record_printers.h"
#include "support/temp_home.h"

namespace velmar {
namespace {

using testing::config;
using testing::FakeAudioHost;

// Fills the fields that a sync copies from the output with stale values (9 channels, rate 1, both
// flags true), so a copy that was not refreshed shows up in the assertions. The player id keeps
// its default.
PlayerOutput player_bound(std::string id, std::string key, std::string mode) {
  PlayerOutput player;
  player.id = std::move(id);
  player.player_name = "Zone " + player.id;
  player.channel_mode = std::move(mode);
  player.device_key = std::move(key);
  player.name = "old name";
  player.channels = 9;
  player.sample_rate = 1;
  player.is_default = true;
  player.is_connected = true;
  return player;
}

// Builds an entry whose key and id follow from name, channels and rate, as a scan is expected to
// build it: Headphones with 2 channels at 48000 Hz gives headphones__2ch__48000hz and 84211. Both
// flags start true, so tests clear them where they expect false.
AudioOutput stored_output(const std::string& name, uint16_t channels, uint32_t rate) {
  AudioOutput output;
  output.name = name;
  output.channels = channels;
  output.sample_rate = rate;
  output.device_key = device_key(name, channels, rate);
  output.id = output_id(output.device_key);
  output.is_default = true;
  output.is_connected = true;
  return output;
}

// Holds the temporary home, the fake app and the scripted host for one test. GoogleTest builds a
// new fixture for each test, so nothing scripted here carries over to the next.
class ScanTest : public ::testing::Test {
 protected:
  // Declared first, so it is built before the app and the host and destroyed after them.
  testing::TempHome home;
  testing::FakeAppHandle app;
  FakeAudioHost host;

  // A failed ASSERT leaves just this helper; the calling test is marked failed but runs on.
  void store(const AudioOutputsConfig& config) {
    ASSERT_TRUE(audio_outputs_path(app).ok());
    ASSERT_TRUE(write_json(testing::FakeAppHandle::config_path(), config).ok());
  }
  AudioOutputsConfig stored() { return read_audio_outputs(testing::FakeAppHandle::config_path()); }
  // Scans with the scripted host and checks that the returned configuration equals what was saved.
  // A failed scan is recorded and gives an empty configuration, because ASSERT cannot be used in a
  // function that returns a value.
  AudioOutputsConfig scan() {
    auto scanned = scan_audio_outputs_inner(app, host);
    EXPECT_TRUE(scanned.ok()) << scanned.error();
    if (!scanned) return {};
    // The comparison has to come before the move on the next statement empties the result.
    EXPECT_EQ(*scanned, stored());
    return std::move(scanned).value();
  }
};

TEST_F(ScanTest, AFirstScanListsThePlayableDevicesWithTheirIdentity) {
  host.default_device = testing::FakeDeviceSpec{"default", true, config(2, 48000)};
  // Five devices give four entries. HDMI cannot play and is left out, the device without a
  // readable name becomes Unknown Output, and the one without a default configuration is entered
  // with 2 channels at 48000 Hz.
  host.devices = {
      {"Headphones", true, config(2, 48000)},
      {"HDMI", false, config(8, 192000)},
      {std::nullopt, true, config(1, 44100)},
      {"USB Audio/Left\\Main", true, std::nullopt},
      {"default", true, config(2, 48000)},
  };
  auto config = scan();
  ASSERT_EQ(config.audio_outputs.size(), 4u);
  // The ids 84211 and 43294 are written out to pin the hash, since stored documents depend on it.
  // In the USB device's key the space, the slash and the backslash each become a hyphen, while its
  // name stays as read.
  const AudioOutput expected[] = {
      {84211, "headphones__2ch__48000hz", "Headphones", 2, 48000, false, true},
      {output_id("unknown-output__1ch__44100hz"), "unknown-output__1ch__44100hz", "Unknown Output", 1, 44100, false, true},
      {output_id("usb-audio-left-main__2ch__48000hz"), "usb-audio-left-main__2ch__48000hz",
       "USB Audio/Left\\Main", 2, 48000, false, true},
      {43294, "default__2ch__48000hz", "default", 2, 48000, true, true},
  };
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(config.audio_outputs[i], expected[i]) << i;
}

// Stored entries keep their positions and new devices go to the end: Speakers, Gone, Headphones
// stored and New, Headphones, Speakers found give Speakers, Gone, Headphones, New.
TEST_F(ScanTest, ARescanKeepsEntriesInPlaceAndRebindsPlayers) {
  AudioOutputsConfig before;
  // All three start as default and connected, so the scan has to clear the flags that no longer
  // hold.
  before.audio_outputs = {stored_output("Speakers", 2, 44100), stored_output("Gone", 2, 48000),
                          stored_output("Headphones", 2, 48000)};
  before.players = {player_bound("a", "speakers__2ch__44100hz", "L"),
                    player_bound("b", "gone__2ch__48000hz", "R"),
                    player_bound("c", "headphones__2ch__48000hz", "LR"),
                    player_bound("d", "nothing__2ch__48000hz", "L")};
  // A nonzero start value shows that an unmatched key resets the id instead of leaving it alone.
  before.players[3].app_region_and_player_id = 5;
  store(before);
  // Speakers now defaults to 48000 Hz; Gone is unplugged; a new device appears.
  host.default_device = testing::FakeDeviceSpec{"Headphones", true, config(2, 48000)};
  host.devices = {{"New", true, config(2, 48000)},
                  {"Headphones", true, config(2, 48000)},
                  {"Speakers", true, config(2, 48000)}};
  auto config = scan();

  ASSERT_EQ(config.audio_outputs.size(), 4u);
  // The entry is found by its name and then takes the new rate, so its key and id change too, from
  // the 44100 Hz form to the 48000 Hz one.
  auto speakers = stored_output("Speakers", 2, 48000);
  speakers.is_default = false;
  EXPECT_EQ(config.audio_outputs[0], speakers);
  // An output that is not seen keeps its name, format, key and id; just the two flags are cleared.
  auto gone = stored_output("Gone", 2, 48000);
  gone.is_default = gone.is_connected = false;
  EXPECT_EQ(config.audio_outputs[1], gone);
  EXPECT_EQ(config.audio_outputs[2], stored_output("Headphones", 2, 48000));
  auto fresh = stored_output("New", 2, 48000);
  fresh.is_default = false;
  EXPECT_EQ(config.audio_outputs[3], fresh);

  const auto& players = config.players;
  // Still carrying the old key: bound to nothing until saved again.
  EXPECT_EQ(players[0].app_region_and_player_id, 0);
  EXPECT_FALSE(players[0].is_connected);
  // With no output to copy from, the player keeps the name it had.
  EXPECT_EQ(players[0].name, "old name");
  // Bound to an output that was not seen: its id stays, it is not connected.
  EXPECT_EQ(players[1].app_region_and_player_id, gone.id * 10 + 2);
  EXPECT_FALSE(players[1].is_connected);
  // The name is copied from the stored entry even though the device is absent, so binding does not
  // depend on being connected.
  EXPECT_EQ(players[1].name, "Gone");
  EXPECT_FALSE(players[1].is_default);
  // Bound and present: every copy refreshed.
  EXPECT_EQ(players[2].app_region_and_player_id, 842110);
  EXPECT_EQ(players[2].name, "Headphones");
  EXPECT_EQ(players[2].channels, 2);
  EXPECT_EQ(players[2].sample_rate, 48000u);
  EXPECT_TRUE(players[2].is_default);
  EXPECT_TRUE(players[2].is_connected);
  // The key matches no entry, so the 5 set above gives way to 0.
  EXPECT_EQ(players[3].app_region_and_player_id, 0);
}

// Both devices lack a readable name and so become Unknown Output. As entries are matched by name,
// the second device overwrites the first: 6 channels at 96000 Hz remain, not 2 at 44100 Hz.
TEST_F(ScanTest, DevicesWithTheSameNameShareOneEntry) {
  host.devices = {{std::nullopt, true, config(2, 44100)}, {std::nullopt, true, config(6, 96000)}};
  auto config = scan();
  ASSERT_EQ(config.audio_outputs.size(), 1u);
  // The one listed later leaves its data.
  auto expected = stored_output("Unknown Output", 6, 96000);
  // The host has no default device here, so no entry may carry the flag.
  expected.is_default = false;
  EXPECT_EQ(config.audio_outputs[0], expected);
}

// A device that is listed but cannot play counts as absent: its entry stays and loses both flags.
TEST_F(ScanTest, NoPlayableDeviceLeavesEverythingDisconnected) {
  AudioOutputsConfig before;
  before.audio_outputs = {stored_output("Headphones", 2, 48000)};
  before.players = {player_bound("a", "headphones__2ch__48000hz", "R")};
  store(before);
  // The default device has the right name and says it can play, yet the entry must not become the
  // default, because the listed device of that name cannot.
  host.default_device = testing::FakeDeviceSpec{"Headphones", true, config(2, 48000)};
  host.devices = {{"Headphones", false, config(2, 48000)}};
  auto config = scan();
  ASSERT_EQ(config.audio_outputs.size(), 1u);
  EXPECT_FALSE(config.audio_outputs[0].is_connected);
  EXPECT_FALSE(config.audio_outputs[0].is_default);
  // Id 84211 with the digit 2 for R gives 842112; the id outlives the disconnection.
  EXPECT_EQ(config.players[0].app_region_and_player_id, 842112);
  EXPECT_FALSE(config.players[0].is_connected);
  EXPECT_FALSE(config.players[0].is_default);
}

// Three failures in turn, in the device list, the data folder and the stored document. After the
// first and the last the file is compared with its earlier content.
TEST_F(ScanTest, FailuresWriteNothing) {
  AudioOutputsConfig before;
  before.audio_outputs = {stored_output("Headphones", 2, 48000)};
  store(before);
  // Raw text is compared, not the parsed configuration, so a rewrite that merely changed the
  // formatting would also be noticed.
  const std::string bytes = testing::read_file(testing::FakeAppHandle::config_path());

  host.list_error = "card list unreadable";
  auto listed = scan_audio_outputs_inner(app, host);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), "Ses çıkışları alınamadı: card list unreadable");
  EXPECT_EQ(testing::read_file(testing::FakeAppHandle::config_path()), bytes);

  // Cleared so that the next error can come from the data folder alone.
  host.list_error.reset();
  app.fail_data_dir("veri klasörü yok");
  auto no_dir = scan_audio_outputs_inner(app, host);
  ASSERT_FALSE(no_dir.ok());
  // The path function's own text is expected unchanged. It has to be asked while the failure is
  // still set, as it has no error afterwards.
  EXPECT_EQ(no_dir.error(), audio_outputs_path(app).error());
  app.clear_data_dir_error();

  // A document that exists but cannot be parsed is never replaced by a scan.
  testing::write_file(testing::FakeAppHandle::config_path(), "{ broken");
  auto broken = scan_audio_outputs_inner(app, host);
  EXPECT_FALSE(broken.ok());
  EXPECT_EQ(testing::read_file(testing::FakeAppHandle::config_path()), "{ broken");
}

// Calls the sync on a configuration in memory, without a host or a document, to show how outputs
// are chosen and ids computed.
TEST(SyncPlayerDeviceInfo, BindsByKeyAndComputesPlayerIds) {
  AudioOutputsConfig config;
  auto huge = stored_output("Huge", 2, 48000);
  // The largest signed 64-bit value leaves no room for another digit. The key is left as it was,
  // so the player still binds to this output.
  huge.id = 9223372036854775807;
  auto first = stored_output("Headphones", 2, 48000);
  // The twin has the same key but another name and id, which tells the two apart in the result.
  auto twin = first;
  twin.name = "Twin";
  twin.id = 12345;
  config.audio_outputs = {huge, first, twin};
  config.players = {player_bound("a", "headphones__2ch__48000hz", "L"),
                    player_bound("b", "huge__2ch__48000hz", "L"),
                    player_bound("c", "", "L")};
  sync_player_device_info(config);
  // The first output with the key wins.
  EXPECT_EQ(config.players[0].app_region_and_player_id, 842111);
  EXPECT_EQ(config.players[0].name, "Headphones");
  // An id whose digits no longer fit gives 0.
  EXPECT_EQ(config.players[1].app_region_and_player_id, 0);
  // The binding itself worked; it is just the id that could not be formed.
  EXPECT_TRUE(config.players[1].is_connected);
  EXPECT_EQ(config.players[2].app_region_and_player_id, 0);
  EXPECT_FALSE(config.players[2].is_connected);
}

// A missing document reads as an empty configuration and is not created by reading. A stored one
// comes back as it was saved, with no host asked about its devices.
TEST_F(ScanTest, GetAudioOutputsReadsWithoutChanging) {
  auto empty = get_audio_outputs(app);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, AudioOutputsConfig{});
  EXPECT_FALSE(std::filesystem::exists(testing::FakeAppHandle::config_path()));

  AudioOutputsConfig before;
  before.audio_outputs = {stored_output("Headphones", 2, 48000)};
  store(before);
  auto read = get_audio_outputs(app);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, before);

  app.fail_data_dir("klasör yok");
  auto failed = get_audio_outputs(app);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), audio_outputs_path(app).error());
}

// The commands on the real ALSA layer, with devices from the test HOME's .asoundrc.
TEST_F(ScanTest, ScansTheAlsaDevices) {
  testing::AlsaTestDevices devices(home.root() / "home");
  devices.add_capture_device("zoneA", "Zone A");
  devices.add_test_device("mono44", "rate 44100 channels 1");
  // The hint makes ALSA list this entry, but it points to a card number that the test expects not
  // to exist. It stands for a device that is listed and cannot be opened, and must not appear in
  // the result.
  devices.add_raw("pcm.broken { type hw card 42 hint { show on description \"gone\" } }");
  devices.set_default("zoneA");
  // The definitions have to be written out before the scan looks for devices.
  devices.write();
  AudioOutputsConfig before;
  // Keys are lower-cased, so the player's key says zonea while the device is named zoneA.
  before.players = {player_bound("a", "zonea__2ch__48000hz", "R")};
  store(before);

  auto scanned = scan_and_save_audio_outputs(app);
  ASSERT_TRUE(scanned.ok()) << scanned.error();
  // Looks entries up by name, because the test relies on no order or count of ALSA devices. The
  // pointer refers into the scanned result and is valid while that lives.
  auto find = [&](const std::string& name) -> const AudioOutput* {
    for (const auto& output : scanned->audio_outputs)
      if (output.name == name) return &output;
    return nullptr;
  };
  ASSERT_TRUE(find("zoneA"));
  EXPECT_EQ(find("zoneA")->device_key, "zonea__2ch__48000hz");
  // zoneA is what the default leads to, but the flag goes to the entry named default.
  EXPECT_FALSE(find("zoneA")->is_default);
  ASSERT_TRUE(find("mono44"));
  EXPECT_EQ(find("mono44")->device_key, "mono44__1ch__44100hz");
  ASSERT_TRUE(find("default"));
  EXPECT_TRUE(find("default")->is_default);
  EXPECT_FALSE(find("broken"));
  EXPECT_EQ(scanned->players[0].app_region_and_player_id, output_id("zonea__2ch__48000hz") * 10 + 2);
  EXPECT_EQ(*get_audio_outputs(app), *scanned);
}

// A scan while a player holds a card that takes one stream at a time: the card answers
// "busy" and is still there, with its identity, and the players bound to it keep their ids.
TEST_F(ScanTest, AScanDuringPlaybackKeepsABusyOutputConnected) {
  testing::AlsaTestDevices devices(home.root() / "home");
  devices.add_test_device("card", "exclusive true rate 44100 channels 2");
  devices.write();
  const std::string key = "card__2ch__44100hz";
  AudioOutputsConfig before;
  // Two players share one card and differ in channel, so their ids end in 1 and 2.
  before.players = {player_bound("l", key, "L"), player_bound("r", key, "R")};
  store(before);
  // The scan of the free card gives the configuration to compare with. It also replaces the
  // players' old name with the card's, which find_output_device needs to find the device.
  auto free_scan = scan_and_save_audio_outputs(app);
  ASSERT_TRUE(free_scan.ok()) << free_scan.error();

  auto card = find_output_device(free_scan->players[0]);
  ASSERT_TRUE(card.ok()) << card.error();
  // The stream has to stay open during the second scan, so this result must live past it.
  auto playing = audio::PlaybackOutput::prepare(*card);
  ASSERT_TRUE(playing.ok()) << playing.error();
  ASSERT_TRUE((*playing)->open().ok());

  auto busy_scan = scan_and_save_audio_outputs(app);
  ASSERT_TRUE(busy_scan.ok()) << busy_scan.error();
  EXPECT_EQ(*busy_scan, *free_scan);
  // The comparison above would also hold if both scans had missed the card, so the entry is looked
  // for on its own.
  const AudioOutput* entry = nullptr;
  for (const auto& output : busy_scan->audio_outputs)
    if (output.name == "card") entry = &output;
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->device_key, key);
  EXPECT_TRUE(entry->is_connected);
  EXPECT_EQ(busy_scan->players[0].app_region_and_player_id, output_id(key) * 10 + 1);
  EXPECT_EQ(busy_scan->players[1].app_region_and_player_id, output_id(key) * 10 + 2);
  EXPECT_TRUE(busy_scan->players[1].is_connected);
  // The other zone's player finds its output too.
  auto found = find_output_device(busy_scan->players[1]);
  ASSERT_TRUE(found.ok()) << found.error();
  // The name is itself a Result, so it is unwrapped separately from the device.
  EXPECT_EQ(*(*found)->name(), "card");
}

TEST_F(ScanTest, AFailedStartUpScanIsPrintedAndWritesNothing) {
  app.fail_data_dir("no data dir");
  ::testing::internal::CaptureStderr();
  scan_audio_outputs_at_startup(app);
  // The whole of the captured output is compared, so the scan may print this one line and nothing
  // else. The expected text is fetched while the failure is still set.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Audio scan error: " + audio_outputs_path(app).error() + "\n");
  app.clear_data_dir_error();
  EXPECT_FALSE(std::filesystem::exists(testing::FakeAppHandle::config_path()));
}

}  // namespace
}  // namespace velmar
