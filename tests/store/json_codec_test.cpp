#include "store/json_codec.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmar {
namespace {

using ::testing::HasSubstr;

const char* const kNineKeys =
    R"("id":"p1","player_name":"Bar","channel_mode":"L","device_key":"k__2ch__48000hz",)"
    R"("name":"hw:0","channels":2,"sample_rate":48000,"is_default":true,"is_connected":false)";

std::string player_with(const std::string& extra) {
  std::string text = std::string("{") + kNineKeys;
  if (!extra.empty()) text += "," + extra;
  return text + "}";
}

std::string document_with_player(const std::string& player) {
  return R"({"players":[)" + player + "]}";
}

TEST(JsonCodecDocument, EmptyObjectAndEmptyArrayReadAsTheDefaultDocument) {
  for (const char* text : {"{}", "[]", " \t\r\n{}\n"}) {
    SCOPED_TRACE(text);
    auto config = read_document(text);
    ASSERT_TRUE(config.ok()) << config.error();
    EXPECT_EQ(*config, AudioOutputsConfig{});
  }
}

TEST(JsonCodecDocument, DefaultDocumentIsSixteenLinesWithoutFinalLineFeed) {
  const std::string text = write_document(AudioOutputsConfig{});
  EXPECT_EQ(text,
            "{\n"
            "  \"audio_outputs\": [],\n"
            "  \"players\": [],\n"
            "  \"directories\": [],\n"
            "  \"black_lists\": [],\n"
            "  \"settings\": {\n"
            "    \"branch_name\": \"\",\n"
            "    \"branch_connection_code\": \"\",\n"
            "    \"app_name\": \"\",\n"
            "    \"app_connection_code\": \"\",\n"
            "    \"device_uid\": \"\",\n"
            "    \"device_secret\": \"\",\n"
            "    \"restart_status\": 0,\n"
            "    \"restart_time\": \"\"\n"
            "  }\n"
            "}");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15);
}

TEST(JsonCodecDocument, PlayerWithOnlyRequiredKeysTakesDefaults) {
  auto config = read_document(document_with_player(player_with("")));
  ASSERT_TRUE(config.ok()) << config.error();
  ASSERT_EQ(config->players.size(), 1u);
  const PlayerOutput& p = config->players[0];
  EXPECT_EQ(p.id, "p1");
  EXPECT_EQ(p.channels, 2);
  EXPECT_EQ(p.sample_rate, 48000u);
  EXPECT_TRUE(p.is_default);
  EXPECT_EQ(p.volume_level, 50);
  EXPECT_EQ(p.player_mode, 1);
  EXPECT_EQ(p.monday_open, "00:00");
  EXPECT_EQ(p.sunday_close, "00:00");
  EXPECT_FALSE(p.app_region_and_player_id.has_value());
  EXPECT_FALSE(p.input_source_channel_mode.has_value());

  const std::string written = write_compact(p);
  EXPECT_THAT(written, HasSubstr(R"("app_region_and_player_id":null)"));
  EXPECT_THAT(written, HasSubstr(R"("input_source_channel_mode":null)"));
}

TEST(JsonCodecDocument, ReadErrorNamesTheKeyAndPosition) {
  auto config = read_document(document_with_player(player_with(R"("volume_level":300)")));
  ASSERT_FALSE(config.ok());
  EXPECT_THAT(config.error(), HasSubstr("players[0].volume_level"));
  EXPECT_THAT(config.error(), HasSubstr("300"));
  EXPECT_THAT(config.error(), HasSubstr("line 1, column"));
}

TEST(JsonCodecDocument, RoundTripKeepsEveryField) {
  AudioOutputsConfig config;
  config.audio_outputs.push_back({84211, "headphones__2ch__48000hz", "Headphones", 2, 48000, true, true});
  PlayerOutput p;
  p.id = "headphones__2ch__48000hz-1";
  p.player_name = "Kafe";
  p.channel_mode = "L";
  p.player_formules = "A,B";
  p.player_formules_follow = {{"A", 3}, {"B", 18446744073709551615ull}};
  p.advertisiment.push_back({"ad1", true, "09:00", "18:00", "/ads", 3, 2, 1, 0, 7});
  p.announcements.push_back({"an1", true, "repeat", "immediate", "/a.mp3", "10:00:00", 9, "17:30:00", 4});
  p.app_region_and_player_id = -842111;
  p.audio_device_channel_id = 5;
  p.input_source_channel_mode = "LR";
  config.players.push_back(p);
  config.directories.push_back({"A", "/music/a"});
  config.black_lists.push_back({"x.mp3", "/music/a/x.mp3"});
  config.settings.branch_name = "Şube\t\"Çarşı\"";
  config.settings.restart_status = 1;

  const std::string text = write_document(config);
  auto again = read_document(text);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, config);
  EXPECT_THAT(text, HasSubstr(R"("branch_name": "Şube\t\"Çarşı\"")"));
}

}  // namespace
}  // namespace velmar
