/*
 * Checks the pure functions behind the pool documents: channel ids, slugs, player ids and the two
 * documents built from them. Configurations are put together in memory, so no peer, socket client
 * or stored file takes part. The small functions are pinned first, and the document tests then
 * rely on their results, for example on 41762 as the id of the first channel pair of output 54321.
 * Whole entries are compared as dumped text, which fixes the names, types and values that go over
 * the wire.
 */
#include "socket/socket_sync.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

// The output is connected and runs at 48000 Hz whatever its key says; tests that need otherwise
// change the field afterwards.
AudioOutput output(int64_t id, std::string key, std::string name, uint16_t channels) {
  AudioOutput o;
  o.id = id;
  o.device_key = std::move(key);
  o.name = std::move(name);
  o.channels = channels;
  o.sample_rate = 48000;
  o.is_connected = true;
  return o;
}

PlayerOutput player(std::string id, std::string key, std::string mode,
                    std::optional<int64_t> region_id = std::nullopt) {
  PlayerOutput p;
  p.id = std::move(id);
  // Reads p.id because the parameter id has been moved from on the line before.
  p.player_name = "Zone " + p.id;
  p.device_key = std::move(key);
  p.channel_mode = std::move(mode);
  p.app_region_and_player_id = region_id;
  return p;
}

TEST(MakeChannelId, HashesTheSignedTextIntoFiveDigits) {
  // A pinned value: the hash must not change between builds, or the server would be sent new ids
  // for the same channels.
  EXPECT_EQ(make_channel_id(54321, 1, 2), 41762u);
  // Zero, negative numbers and the limits of both types must still land in 10000 to 99999.
  for (auto [id, left, right] : {std::tuple<int64_t, int16_t, int16_t>{0, 1, 0}, {-7, -1, 2},
                                 {INT64_MAX, INT16_MAX, INT16_MIN}}) {
    const auto channel_id = make_channel_id(id, left, right);
    EXPECT_GE(channel_id, 10000u);
    EXPECT_LE(channel_id, 99999u);
  }
  // A minus sign is part of the text, so it changes the id.
  EXPECT_NE(make_channel_id(-54321, 1, 2), make_channel_id(54321, 1, 2));
}

TEST(MakeSef, LowerCasesHyphenatesAndCollapsesDoubleHyphensOnce) {
  const std::pair<const char*, const char*> cases[] = {
      {"1. Ch", "1-ch"},
      {"1. Ch - 2. Ch", "1-ch--2-ch"},
      {"USB Audio 1. Ch - 2. Ch", "usb-audio-1-ch--2-ch"},
      {"a/b\\c", "a-b-c"},
      {"a---b", "a--b"},      // three hyphens become two
      {"a----b", "a--b"},     // and four become two
      {"x\ty", "x\ty"},       // only the plain blank turns into a hyphen
      {"ÇIKIŞ Hoparlör", "çikiş-hoparlör"},
      {"İ", "i\u0307"},
      {"", ""},
  };
  for (const auto& [name, slug] : cases) EXPECT_EQ(make_sef(name), slug) << name;
}

// The digit is 1 for "L", 2 for "R" and 0 for any other mode, lower-case "l" included. It is
// appended as text, so -5 with "R" gives -52, where -5 * 10 + 2 would give -48. Keys match by
// exact case, and of two outputs with the same key the first is used. No match gives 0, and so
// does a result that does not fit: 922337203685477581 with 0 appended would pass the int64_t limit
// of 9223372036854775807.
TEST(PlayerAppRegionAndPlayerId, AppendsTheChannelDigitToTheFirstMatchingOutput) {
  const std::vector<AudioOutput> outputs = {output(84211, "hp__2ch__48000hz", "hp", 2),
                                            output(11111, "hp__2ch__48000hz", "dup", 2),
                                            output(-5, "neg", "neg", 2),
                                            output(922337203685477580, "big", "big", 2),
                                            output(922337203685477581, "bigger", "bigger", 2)};
  struct Case {
    const char* key;
    const char* mode;
    int64_t id;
  };
  const Case cases[] = {
      {"hp__2ch__48000hz", "L", 842111},  {"hp__2ch__48000hz", "R", 842112},
      {"hp__2ch__48000hz", "LR", 842110}, {"hp__2ch__48000hz", "l", 842110},
      {"HP__2ch__48000hz", "L", 0},       {"neg", "R", -52},
      {"big", "R", 9223372036854775802},  {"bigger", "", 0},  // past the largest id
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get_player_app_region_and_player_id(outputs, c.key, c.mode), c.id) << c.key << " " << c.mode;
  }
}

TEST(AudioDevicePools, OutputsAndTheirChannelPairsInWireOrder) {
  AudioOutputsConfig config;
  // Channels are paired from 1 upwards: three give (1,2) and (3,0), one gives (1,0) and none gives
  // no pair, which makes three pairs in total.
  config.audio_outputs = {output(54321, "usb-audio__3ch__48000hz", "USB Audio", 3),
                          output(22222, "mono__1ch__44100hz", "Mono", 1),
                          output(33333, "none__0ch__48000hz", "None", 0)};
  // A disconnected output stays in the list and is only marked as such.
  config.audio_outputs[1].is_connected = false;
  const auto document = audio_device_pools_document(config);

  EXPECT_EQ(document["counts"].dump(), R"({"audioDeviceChannels":3,"audioDevices":3})");
  EXPECT_EQ(document["message"], "Audio device havuzları getirildi.");
  EXPECT_EQ(document["status"], true);
  const auto& devices = document["pools"]["audioDevices"];
  // Must stop the test on a wrong size, because indexing a const JSON array past its end is
  // undefined.
  ASSERT_EQ(devices.size(), 3u);
  // The device's slug is its device_key taken as it is; a slug made from "USB Audio" would be just
  // "usb-audio".
  EXPECT_EQ(devices[0].dump(),
            R"({"constant_volume_level":0,"default_sample_rate":48000,"device_id":54321,)"
            R"("device_name":"USB Audio","device_name_sef":"usb-audio__3ch__48000hz","device_type":1,)"
            R"("id":54321,"is_connected":1,"left_volume_level":0,"max_input_channels":0,)"
            R"("max_output_channels":3,"original_device_name":"USB Audio","right_volume_level":0,)"
            R"("stereo_supported":1,"volume_mode":"single","watcher_label1":null,"watcher_label2":null})");
  EXPECT_EQ(devices[1]["is_connected"], 0);
  EXPECT_EQ(devices[1]["stereo_supported"], 0);
  EXPECT_EQ(devices[2]["max_output_channels"], 0);

  const auto& channels = document["pools"]["audioDeviceChannels"];
  ASSERT_EQ(channels.size(), 3u);
  // The device channel's slug is not made from its displayed name: the hyphen after "USB Audio"
  // would leave a double hyphen there, as in "usb-audio--1-ch".
  EXPECT_EQ(channels[0].dump(),
            R"({"audio_device_id":54321,"channel_direction":"output","channel_name":"1. Ch - 2. Ch",)"
            R"("channel_name_sef":"1-ch--2-ch","device_channel_name":"USB Audio - 1. Ch - 2. Ch",)"
            R"("device_channel_name_sef":"usb-audio-1-ch--2-ch","device_id":54321,"id":41762,)"
            R"("left_channel_number":1,"right_channel_number":2})");
  EXPECT_EQ(channels[1]["channel_name"], "3. Ch");
  EXPECT_EQ(channels[1]["left_channel_number"], 3);
  // Zero marks a last channel without a partner, and it goes into the id hash as well.
  EXPECT_EQ(channels[1]["right_channel_number"], 0);
  EXPECT_EQ(channels[1]["id"], make_channel_id(54321, 3, 0));
  EXPECT_EQ(channels[2]["channel_name_sef"], "1-ch");
  EXPECT_EQ(channels[2]["device_channel_name_sef"], "mono-1-ch");
  EXPECT_EQ(channels[2]["audio_device_id"], 22222);
}

TEST(AudioDevicePools, SixChannelsGiveThreePairs) {
  AudioOutputsConfig config;
  config.audio_outputs = {output(1, "six", "Six", 6)};
  // Copied by value, since the document is a temporary and a reference into it would dangle.
  const auto channels = audio_device_pools_document(config)["pools"]["audioDeviceChannels"];
  ASSERT_EQ(channels.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(channels[i]["left_channel_number"], 2 * i + 1);
    EXPECT_EQ(channels[i]["right_channel_number"], 2 * i + 2);
  }
}

TEST(RegionAndPlayerPools, PlayerEntriesWithStoredOrComputedIds) {
  AudioOutputsConfig config;
  config.audio_outputs = {output(54321, "stereo", "Stereo", 2), output(22222, "mono", "Mono", 1)};
  // Covers each source of an id: stored and positive, stored as 0 or negative, not stored at all,
  // and a device key without an output, both with and without a stored id.
  config.players = {player("a", "stereo", "L", 5),        player("b", "stereo", "R", 0),
                    player("c", "stereo", "l", -3),       player("d", "mono", "LR"),
                    player("e", "missing", "L"),          player("f", "missing", "R", 77)};
  config.players[0].volume_level = 80;
  config.players[0].output_channel_mode = "stored-and-ignored";
  config.players[0].monday_open = "09:00";
  const auto document = region_and_player_pools_document(config, nlohmann::json::object());

  EXPECT_EQ(document["counts"].dump(), R"({"regionAndPlayers":6})");
  EXPECT_EQ(document["extra"], nlohmann::json::object());
  EXPECT_EQ(document["message"], "Region and player havuzları getirildi.");
  EXPECT_EQ(document["status"], true);
  const auto& entries = document["pools"]["regionAndPlayers"];
  ASSERT_EQ(entries.size(), 6u);
  // output_channel_mode repeats channel_mode, not the stored text, and the opening hours that were
  // not set go out as "00:00".
  EXPECT_EQ(entries[0].dump(),
            R"({"app_region_and_player_id":5,"audio_device_channel_id":41762,"channel_mode":"L",)"
            R"("friday_close":"00:00","friday_open":"00:00","id":0,"input_source_audio_device_channel_id":0,)"
            R"("input_source_channel_mode":"","is_active":1,"is_played_active":0,"is_playing":0,)"
            R"("monday_close":"00:00","monday_open":"09:00","output_audio_device_channel_id":41762,)"
            R"("output_channel_mode":"L","player_mode":1,"player_name":"Zone a","region_name":"x",)"
            R"("saturday_close":"00:00","saturday_open":"00:00","shoutcast_link":"","shoutcast_name":"",)"
            R"("sunday_close":"00:00","sunday_open":"00:00","thursday_close":"00:00","thursday_open":"00:00",)"
            R"("tuesday_close":"00:00","tuesday_open":"00:00","volume_level":80,"wednesday_close":"00:00",)"
            R"("wednesday_open":"00:00"})");

  struct Expected {
    int64_t id;
    uint64_t channel;
  };
  // A channel id names the pair and not the side, so "L" and "R" share 41762. The mono output
  // gives 22222 followed by 0. Without an output the channel is 0, yet a stored 77 is still kept.
  const Expected expected[] = {{5, 41762},
                               {543212, 41762},  // stored 0: computed; same pair as "L"
                               {543210, 41762},  // negative: computed; lower-case l is no side
                               {222220, make_channel_id(22222, 1, 0)},
                               {0, 0},
                               {77, 0}};
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i]["app_region_and_player_id"], expected[i].id);
    EXPECT_EQ(entries[i]["audio_device_channel_id"], expected[i].channel);
    EXPECT_EQ(entries[i]["output_audio_device_channel_id"], expected[i].channel);
  }
}

// The arrays must be created even when nothing fills them, since an untouched nlohmann::json value
// would be dumped as null instead of [].
TEST(Pools, EmptyDocumentGivesEmptyArraysAndZeroCounts) {
  const AudioOutputsConfig empty;
  EXPECT_EQ(audio_device_pools_document(empty).dump(),
            R"({"counts":{"audioDeviceChannels":0,"audioDevices":0},"message":"Audio device havuzları getirildi.",)"
            R"("pools":{"audioDeviceChannels":[],"audioDevices":[]},"status":true})");
  EXPECT_EQ(region_and_player_pools_document(empty, nlohmann::json::object()).dump(),
            R"({"counts":{"regionAndPlayers":0},"extra":{},"message":"Region and player havuzları getirildi.",)"
            R"("pools":{"regionAndPlayers":[]},"status":true})");
}

}  // namespace
}  // namespace velmar
