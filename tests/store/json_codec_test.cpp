/*
 * Pins down which JSON the record reader accepts and the exact text the writer produces. The main
 * rule table sends each document down two paths, read_document on the raw text and read_record on
 * a parsed value; both must agree, and the text path alone adds a line and column. Faults that a
 * parsed value can no longer show, such as repeated keys or trailing text, are tested on text
 * alone. The writing tests compare literal output, and the round trips then join both directions
 * through the pretty, compact and parsed forms.
 */
#include "store/json_codec.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/record_printers.h"

namespace velmar {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The nine required keys of a player, in declaration order.
const char* const kNineKeys =
    R"("id":"p1","player_name":"Bar","channel_mode":"L","device_key":"k__2ch__48000hz",)"
    R"("name":"hw:0","channels":2,"sample_rate":48000,"is_default":true,"is_connected":false)";
// The values of kNineKeys without their keys, for the array form. The two must be changed
// together, since PlayerArrayOfNineEqualsItsObjectForm expects them to read as equal records.
const char* const kNineValues = R"("p1","Bar","L","k__2ch__48000hz","hw:0",2,48000,true,false)";

// Appends extra as raw JSON members, given without a leading comma. It comes after the required
// keys, so passing one of those again, such as "id", makes a repeated key.
std::string player_with(const std::string& extra) {
  std::string text = std::string("{") + kNineKeys;
  if (!extra.empty()) text += "," + extra;
  return text + "}";
}

// The player is the single element of the list, so the paths in error texts begin with players[0].
std::string document_with_player(const std::string& player) { return R"({"players":[)" + player + "]}"; }

// A player in the array form: its 42 values in declaration order, then `length - 42` more.
std::string player_array(size_t length) {
  // Sets a few fields to values other than their defaults, so that
  // PlayerArrayOfFortyTwoEqualsTheRecord can see whether each value reached its own field.
  PlayerOutput p;
  p.id = "p1";
  p.volume_level = 7;
  p.player_formules_follow = {{"A", 2}};
  p.announcements.push_back({});
  p.app_region_and_player_id = 12;
  // ordered_json keeps the keys in the order they were added. Plain nlohmann::json sorts them by
  // name, and the array built from it would hold the values in the wrong places.
  const nlohmann::ordered_json object = to_ordered_json(p);
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& item : object.items()) array.push_back(item.value());
  while (array.size() < length) array.push_back(0);
  // A length of 42 adds nothing and 43 adds one 0 too many. A length below 42 would not shorten
  // the array.
  return array.dump();
}

// ---- reading: the same rules from document text and from a parsed value -----------------------

struct ReadCase {
  // Also becomes part of the test's name, so it must be unique in its table and made of letters,
  // digits and underscores.
  const char* name;
  std::string document;
  const char* error;  // nullptr: the read succeeds; otherwise a part of the error text
};

std::vector<ReadCase> read_cases() {
  // Left open: the case that uses it adds the element and the closing bracket.
  const std::string ad_list = R"("advertisiment":[)";
  // Limits are tested from both sides: 255 is read as u8 and 256 refused, 4294967295 is read as
  // u32 and 4294967296 refused. A number written with a fraction or an exponent is refused for an
  // integer field even when its value is whole, as with 50.0 and 1e2. An integer too large for 64
  // bits reaches the parsed value as floating point and must still give the integer error. The
  // error column holds only a part of the message, so a short entry leaves the path in front of it
  // unchecked.
  return {
      // Integer ranges and forms.
      {"VolumeAtTopOfRange", document_with_player(player_with(R"("volume_level":255)")), nullptr},
      {"VolumeAboveRange", document_with_player(player_with(R"("volume_level":256)")),
       "players[0].volume_level: expected u8"},
      {"VolumeWithFraction", document_with_player(player_with(R"("volume_level":50.0)")), "found 50.0"},
      {"VolumeWithExponent", document_with_player(player_with(R"("volume_level":1e2)")), "volume_level: expected u8"},
      {"VolumeAsString", document_with_player(player_with(R"("volume_level":"50")")), "found a string"},
      {"VolumeNegative", document_with_player(player_with(R"("volume_level":-1)")), "found -1"},
      {"VolumeNull", document_with_player(player_with(R"("volume_level":null)")), "found null"},
      {"ChannelsAboveU16", R"({"audio_outputs":[{"device_key":"k","name":"n","channels":70000,)"
                           R"("sample_rate":1,"is_default":true,"is_connected":true}]})",
       "audio_outputs[0].channels: expected u16"},
      {"SampleRateNegative", R"({"audio_outputs":[{"device_key":"k","name":"n","channels":2,)"
                             R"("sample_rate":-1,"is_default":true,"is_connected":true}]})",
       "audio_outputs[0].sample_rate: expected u32"},
      {"SampleRateAtTopOfU32", R"({"audio_outputs":[[1,"k","n",2,4294967295,true,true]]})", nullptr},
      {"SampleRateAboveU32", R"({"audio_outputs":[[1,"k","n",2,4294967296,true,true]]})", "expected u32"},
      {"OutputIdAtBottomOfI64", R"({"audio_outputs":[[-9223372036854775808,"k","n",2,1,true,true]]})",
       nullptr},
      {"OutputIdBelowI64", R"({"audio_outputs":[[-9223372036854775809,"k","n",2,1,true,true]]})",
       "audio_outputs[0].id: expected i64"},
      {"U64AtTop", document_with_player(player_with(R"("audio_device_channel_id":18446744073709551615)")),
       nullptr},
      {"U64AboveTop", document_with_player(player_with(R"("audio_device_channel_id":18446744073709551616)")),
       "audio_device_channel_id: expected u64"},
      {"I64AboveTop", document_with_player(player_with(R"("app_region_and_player_id":9223372036854775808)")),
       "app_region_and_player_id: expected i64"},
      // Bools.
      {"BoolAsNumber", R"({"audio_outputs":[[1,"k","n",2,1,1,true]]})", "is_default: expected bool"},
      {"BoolAsString", document_with_player(player_with(ad_list + R"({"active":"true"}])")),
       "players[0].advertisiment[0].active: expected bool"},
      // Present null: refused but for the optional fields.
      {"OptionalNull", document_with_player(player_with(R"("app_region_and_player_id":null,)"
                                                        R"("input_source_channel_mode":null)")),
       nullptr},
      {"OptionalTextWrongType", document_with_player(player_with(R"("input_source_channel_mode":5)")),
       "input_source_channel_mode: expected text"},
      {"OptionalIntegerAsString", document_with_player(player_with(R"("app_region_and_player_id":"1")")),
       "expected i64"},
      {"TextNull", document_with_player(player_with(R"("player_formules":null)")),
       "player_formules: expected text"},
      {"ListNull", document_with_player(player_with(R"("advertisiment":null)")), "expected a list"},
      {"ListAsObject", document_with_player(player_with(R"("announcements":{})")), "expected a list"},
      {"MapNull", document_with_player(player_with(R"("player_formules_follow":null)")), "expected a map"},
      {"MapValueFraction", document_with_player(player_with(R"("player_formules_follow":{"A":1.5})")),
       R"(player_formules_follow["A"]: expected u64)"},
      {"SettingsNull", R"({"settings":null})", "settings: expected AppSettings"},
      {"RootNull", "null", "expected AudioOutputsConfig"},
      {"RootNumber", "5", "expected AudioOutputsConfig"},
      {"RootString", R"("{}")", "expected AudioOutputsConfig"},
      // Required keys: the first missing one in declaration order is named.
      {"PlayerWithoutDeviceKey", R"({"players":[{"id":"p","player_name":"n","channel_mode":"L",)"
                                 R"("name":"n","channels":2,"sample_rate":1,"is_default":true,"is_connected":true}]})",
       R"(missing required key "device_key" in PlayerOutput)"},
      {"PlayerWithOnlyId", R"({"players":[{"id":"p"}]})", R"(missing required key "player_name")"},
      {"DirectoryWithoutFormula", R"({"directories":[{"path":"/m"}]})",
       R"(directories[0]: missing required key "formula" in DirectoryItem)"},
      // Keys: undeclared ones skipped whatever they hold, exact comparison after unescaping.
      {"UndeclaredKeySkipped",
       document_with_player(player_with(R"("region_name":{"deep":[1,{"x":null}],"deep":2})")), nullptr},
      {"KeyComparedWithCase", document_with_player(player_with(R"("Volume_Level":"loud")")), nullptr},
      // Array form lengths.
      {"PlayerArrayOfNine", std::string(R"({"players":[[)") + kNineValues + "]]}", nullptr},
      {"PlayerArrayOfEight", R"({"players":[["p1","Bar","L","k","hw:0",2,48000,true]]})",
       "wrong length 8 for PlayerOutput"},
      {"PlayerArrayOfFortyTwo", R"({"players":[)" + player_array(42) + "]}", nullptr},
      {"PlayerArrayOfFortyThree", R"({"players":[)" + player_array(43) + "]}",
       "wrong length 43 for PlayerOutput as an array: the record has 42 fields, 9 to 42 elements expected"},
      {"OutputArrayOfSix", R"({"audio_outputs":[[1,"k","n",2,1,true]]})",
       "wrong length 6 for AudioOutput as an array: the record has 7 fields"},
      {"OutputArrayOfEight", R"({"audio_outputs":[[1,"k","n",2,1,true,true,0]]})", "wrong length 8"},
      {"DirectoryArrayOfTwo", R"({"directories":[["A","/m"]]})", nullptr},
      {"DirectoryArrayOfOne", R"({"directories":[["A"]]})", "wrong length 1 for DirectoryItem"},
      {"DocumentArrayForm", R"([[],[],[],[],["Şube","c","a","d","u","s",1,"03:00"]])", nullptr},
      {"DocumentArrayTooLong", "[[],[],[],[],{},[]]", "wrong length 6 for AudioOutputsConfig"},
  };
}

// Cases are shown by their names: the default picture of a case is its raw bytes, pointers
// included, which would give the cases other CTest names in every build.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

// One test for each case, so a failure names its case and does not hide the others.
class JsonCodecReadRules : public ::testing::TestWithParam<ReadCase> {};

TEST_P(JsonCodecReadRules, DocumentTextAndParsedValueAgree) {
  const ReadCase& c = GetParam();
  auto from_text = read_document(c.document);
  // json::parse throws on malformed text, so this table can hold valid JSON only. It also keeps
  // one of two repeated keys without complaint, so repeats cannot be compared here. Both kinds of
  // fault belong in the text table below.
  auto from_value = read_record<AudioOutputsConfig>(nlohmann::json::parse(c.document));
  if (c.error == nullptr) {
    ASSERT_TRUE(from_text.ok()) << from_text.error();
    ASSERT_TRUE(from_value.ok()) << from_value.error();
    EXPECT_EQ(*from_text, *from_value);
  } else {
    ASSERT_FALSE(from_text.ok());
    ASSERT_FALSE(from_value.ok());
    EXPECT_THAT(from_text.error(), HasSubstr(c.error));
    EXPECT_THAT(from_text.error(), HasSubstr("at line 1, column"));
    EXPECT_THAT(from_value.error(), HasSubstr(c.error));
    EXPECT_THAT(from_value.error(), Not(HasSubstr(" at line")));
  }
}

// Names each test after its case instead of a running number, so a new row in the middle does not
// rename the tests behind it.
INSTANTIATE_TEST_SUITE_P(Cases, JsonCodecReadRules, ::testing::ValuesIn(read_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonCodecRead, PlayerOfOnlyRequiredKeysTakesEveryDefaultAndWritesAllFortyTwoKeys) {
  auto config = read_document(document_with_player(player_with("")));
  ASSERT_TRUE(config.ok()) << config.error();
  ASSERT_EQ(config->players.size(), 1u);
  const PlayerOutput& p = config->players[0];

  // Fields that are not set here keep the defaults of the record type, so the comparison checks
  // that an absent key reads the same as a freshly built record.
  PlayerOutput expected;
  expected.id = "p1";
  expected.player_name = "Bar";
  expected.channel_mode = "L";
  expected.device_key = "k__2ch__48000hz";
  expected.name = "hw:0";
  expected.channels = 2;
  expected.sample_rate = 48000;
  expected.is_default = true;
  expected.is_connected = false;
  EXPECT_EQ(p, expected);
  // These three defaults are spelled out because the comparison above would still pass if a
  // default changed in the record type itself.
  EXPECT_EQ(p.volume_level, 50);
  EXPECT_EQ(p.player_mode, 1);
  EXPECT_EQ(p.wednesday_close, "00:00");

  const nlohmann::ordered_json written = to_ordered_json(p);
  // An optional without a value is written as null and not left out. The count therefore stays at
  // 42, and player_array can rely on each field having its position.
  ASSERT_EQ(written.size(), 42u);
  for (const char* key : {"app_region_and_player_id", "audio_device_channel_id", "output_audio_device_channel_id",
                          "input_source_audio_device_channel_id", "input_source_channel_mode"}) {
    EXPECT_TRUE(written.at(key).is_null()) << key;
  }
}

TEST(JsonCodecRead, PlayerArrayOfNineEqualsItsObjectForm) {
  auto from_array = read_document(std::string(R"({"players":[[)") + kNineValues + "]]}");
  auto from_object = read_document(document_with_player(player_with("")));
  ASSERT_TRUE(from_array.ok()) << from_array.error();
  ASSERT_TRUE(from_object.ok()) << from_object.error();
  // The other 33 of the 42 fields are absent in both forms and must take the same defaults.
  EXPECT_EQ(*from_array, *from_object);
}

TEST(JsonCodecRead, PlayerArrayOfFortyTwoEqualsTheRecord) {
  auto config = read_document(R"({"players":[)" + player_array(42) + "]}");
  ASSERT_TRUE(config.ok()) << config.error();
  const PlayerOutput& p = config->players.at(0);
  // The checked fields lie far apart in the array, so a shift by one position would put a wrong
  // type or value into at least one of them.
  EXPECT_EQ(p.volume_level, 7);
  EXPECT_EQ(p.player_formules_follow.at("A"), 2u);
  EXPECT_EQ(p.announcements.size(), 1u);
  EXPECT_EQ(p.app_region_and_player_id, 12);
  // This field is the last of the 42 and was written as null, which must read as no value and not
  // as an empty text.
  EXPECT_FALSE(p.input_source_channel_mode.has_value());
}

TEST(JsonCodecRead, EmptyRulesTakeTheirDefaults) {
  // An empty object is a complete rule in both lists, since neither rule record has a required
  // key.
  auto config = read_document(document_with_player(player_with(R"("advertisiment":[{}],"announcements":[{}])")));
  ASSERT_TRUE(config.ok()) << config.error();
  const AdvertisementArea& ad = config->players[0].advertisiment.at(0);
  // These two default to 1, unlike song_counter and follow_index with their 0, so a reader that
  // zeroed every missing number would fail here.
  EXPECT_EQ(ad.every_song_count, 1u);
  EXPECT_EQ(ad.play_ad_count, 1u);
  EXPECT_EQ(ad.start_time, "00:00");
  EXPECT_EQ(ad.end_time, "00:00");
  EXPECT_EQ(ad.song_counter, 0u);
  EXPECT_EQ(ad.follow_index, 0u);
  const AnnouncementArea& an = config->players[0].announcements.at(0);
  EXPECT_EQ(an.announcement_type, "single");
  EXPECT_EQ(an.play_mode, "after_track");
  EXPECT_EQ(an.exact_time, "00:00:00");
  EXPECT_EQ(an.repeat_end_time, "00:00:00");
}

TEST(JsonCodecRead, ValuesAreTakenUnchanged) {
  auto config = read_document(
      R"({"settings":{"restart_time":" 03:00 ","branch_name":"a\u00e7\"\\\/\t"},"players":[)" +
      player_with(R"("volume_level":200,"player_formules":" A , B ")") + "]}");
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->settings.restart_time, " 03:00 ");
  EXPECT_EQ(config->settings.branch_name, "a\xC3\xA7\"\\/\t");
  EXPECT_EQ(config->players[0].volume_level, 200);
  EXPECT_EQ(config->players[0].player_formules, " A , B ");
}

TEST(JsonCodecRead, EscapedKeyMatchesAfterDecoding) {
  auto config = read_document(document_with_player(player_with(R"("volume\u005flevel":7)")));
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->players[0].volume_level, 7);
}

TEST(JsonCodecRead, PlayerSettingUpdateRequiresModeButNotRules) {
  // Leaves out both rule lists and their active flags, which must then take their defaults. The
  // other fields, with the opening hours of all seven days, are given.
  nlohmann::json update = {{"player_mode", 0},         {"player_formules", "A,B"}, {"shoutcast_name", ""},
                           {"shoutcast_link", ""},     {"monday_open", "08:00"},   {"monday_close", "22:00"},
                           {"tuesday_open", "08:00"},  {"tuesday_close", "22:00"}, {"wednesday_open", "08:00"},
                           {"wednesday_close", "22:00"}, {"thursday_open", "08:00"}, {"thursday_close", "22:00"},
                           {"friday_open", "08:00"},   {"friday_close", "22:00"},  {"saturday_open", "08:00"},
                           {"saturday_close", "22:00"}, {"sunday_open", "08:00"},  {"sunday_close", "22:00"}};
  auto read = read_record<PlayerSettingUpdate>(update);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->player_mode, 0);
  EXPECT_TRUE(read->advertisiment.empty());
  EXPECT_EQ(read->sunday_close, "22:00");

  // The same object without one key, so the error can come from nothing else.
  update.erase("player_mode");
  auto without_mode = read_record<PlayerSettingUpdate>(update);
  ASSERT_FALSE(without_mode.ok());
  EXPECT_THAT(without_mode.error(), HasSubstr(R"(missing required key "player_mode" in PlayerSettingUpdate)"));

  // Eight values are too few for the array form, although the object form above may leave its
  // rules out: an array gives its values by position and cannot skip one in the middle.
  auto short_array = read_record<PlayerSettingUpdate>(nlohmann::json::parse(R"([1,"A","","",false,[],false,[]])"));
  ASSERT_FALSE(short_array.ok());
  EXPECT_THAT(short_array.error(), HasSubstr("wrong length 8 for PlayerSettingUpdate"));
}

TEST(JsonCodecRead, ListArgumentsNameTheFailingElement) {
  // One element is an object and the other an array, so each element of a list may use either
  // form.
  auto ok = read_record<std::vector<DirectoryItem>>(nlohmann::json::parse(R"([{"formula":"A","path":"/a"},["B","/b"]])"));
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, (std::vector<DirectoryItem>{{"A", "/a"}, {"B", "/b"}}));

  auto bad = read_record<std::vector<PlayerOutput>>(
      nlohmann::json::parse("[" + player_with("") + "," + player_with(R"("volume_level":-3)") + "]"));
  ASSERT_FALSE(bad.ok());
  // Indices count from 0 and, with no record around the list, the path begins with the index
  // itself: the second player is [1].
  EXPECT_THAT(bad.error(), HasSubstr("[1].volume_level: expected u8"));

  // An empty object is not taken for an empty list.
  auto not_a_list = read_record<std::vector<DirectoryItem>>(nlohmann::json::object());
  ASSERT_FALSE(not_a_list.ok());
  EXPECT_THAT(not_a_list.error(), HasSubstr("expected a list"));
}

// A number built in code keeps its C++ type, so 5 is stored as signed, while the parser stores a
// non-negative integer as unsigned. The reader has to take both, and it refuses -5 for its range
// and 5.0 for its type.
TEST(JsonCodecRead, ProgrammaticNumbersFollowTheSameRules) {
  // Values built in code rather than parsed: a signed 5 is an integer, a 5.0 is not.
  EXPECT_TRUE(read_record<AdvertisementArea>(nlohmann::json{{"every_song_count", 5}}).ok());
  EXPECT_FALSE(read_record<AdvertisementArea>(nlohmann::json{{"every_song_count", 5.0}}).ok());
  EXPECT_FALSE(read_record<AdvertisementArea>(nlohmann::json{{"every_song_count", -5}}).ok());
}

// ---- reading: what only document text can show ------------------------------------------------

struct TextCase {
  const char* name;
  std::string document;
  const char* error;  // nullptr: the read succeeds
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class JsonCodecDocumentText : public ::testing::TestWithParam<TextCase> {};

// Checks success or a part of the error; the records that result are left to other tests.
TEST_P(JsonCodecDocumentText, Reads) {
  const TextCase& c = GetParam();
  auto config = read_document(c.document);
  if (c.error == nullptr) {
    EXPECT_TRUE(config.ok()) << config.error();
  } else {
    ASSERT_FALSE(config.ok());
    EXPECT_THAT(config.error(), HasSubstr(c.error));
  }
}

// Strings with a zero byte pass their length, or the constructor would stop at it and test a
// shorter text. In RepeatedSettingsKey, column 29 is where the second "app_name" begins. A record
// refuses a repeated key even when it does not declare that key, but the inside of a skipped value
// is not checked for repeats. The nesting limit lies above the 201 levels of the last case and
// below the 300 of the one before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonCodecDocumentText,
    ::testing::ValuesIn(std::vector<TextCase>{
        {"WhitespaceAround", " \t\r\n{}\r\n\t ", nullptr},
        {"ByteOrderMark", "\xEF\xBB\xBF{}", "byte-order mark at line 1, column 1"},
        {"TrailingText", "{}\n  x", "unexpected text after the document at line 2, column 3"},
        {"SecondValue", "{} {}", "unexpected text after the document at line 1, column 4"},
        {"TrailingNul", std::string("{}\0", 3), "unexpected text after the document at line 1, column 3"},
        {"TextAfterNul", std::string("{} \0 x", 6), "unexpected text after the document"},
        {"NulInsideDocument", std::string("{\"players\":\0[]}", 15), "syntax error"},
        {"FormFeedIsNotWhitespace", "{}\f", "unexpected text after the document"},
        {"Empty", "", "syntax error"},
        {"TrailingComma", "{\n  \"players\": [],\n}", "syntax error while parsing object key - unexpected '}'; "
                                                    "expected string literal at line 3, column 1"},
        {"CommentRefused", "{} // note", "unexpected text"},
        {"LeadingZeroRefused", R"({"settings":{"restart_status":01}})", "syntax error"},
        {"InvalidUtf8", "{\"settings\":{\"device_secret\":\"s3cr\xFF\"}}", "ill-formed UTF-8"},
        {"RepeatedRootKey", R"({"players":[],"players":[]})", R"(repeated key "players" in AudioOutputsConfig)"},
        {"RepeatedSettingsKey", R"({"settings":{"app_name":"a","app_name":"b"}})",
         R"(settings: repeated key "app_name" in AppSettings at line 1, column 29)"},
        {"RepeatedPlayerKey", document_with_player(player_with(R"("id":"again")")),
         R"(players[0]: repeated key "id" in PlayerOutput)"},
        {"RepeatedUndeclaredKey", document_with_player(player_with(R"("note":1,"note":1)")),
         R"(repeated key "note" in PlayerOutput)"},
        {"RepeatInsideSkippedValue", document_with_player(player_with(R"("note":{"a":1,"a":2})")), nullptr},
        {"RepeatedWithEscapes", R"({"settings":{"app_name":"a","app\u005fname":"b"}})", "repeated key"},
        {"NestingCapped", std::string(300, '[') + std::string(300, ']'), "nesting deeper than"},
        {"NestingInSkippedValueUnderCap",
         R"({"extra":)" + std::string(200, '[') + std::string(200, ']') + "}", nullptr},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// The labels of this map are data and not field names, so a repeat is allowed, unlike in a record.
// The later value wins: A ends at 9 and not at 1.
TEST(JsonCodecDocumentText, RepeatedFollowLabelKeepsTheLastValue) {
  auto config = read_document(document_with_player(player_with(R"("player_formules_follow":{"A":1,"B":4,"A":9})")));
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->players[0].player_formules_follow, (std::map<std::string, uint64_t>{{"A", 9}, {"B", 4}}));
}

TEST(JsonCodecDocumentText, ErrorGivesLineAndColumnOfTheValue) {
  const std::string text =
      "{\n"
      "  \"settings\": {\n"
      "    \"branch_name\": \"Çarşı\", \"restart_status\": 300\n"
      "  }\n"
      "}";
  auto config = read_document(text);
  ASSERT_FALSE(config.ok());
  // Columns count characters: "Ç" and "ş" are two bytes each.
  EXPECT_EQ(config.error(), "settings.restart_status: expected u8 (an integer from 0 to 255), found 300 "
                            "at line 3, column 47");
}

TEST(JsonCodecDocumentText, MissingKeyPointsAtTheRecord) {
  auto config = read_document("{\n  \"directories\": [\n    {\"formula\": \"A\"}\n  ]\n}");
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(config.error(), "directories[0]: missing required key \"path\" in DirectoryItem at line 3, column 5");
}

TEST(JsonCodecDocumentText, ParseErrorDoesNotRepeatTheTextRead) {
  // A broken secret must not be echoed into logs through the error text.
  auto config = read_document("{\"settings\":{\"device_secret\":\"hunter2\x01\"}}");
  ASSERT_FALSE(config.ok());
  // The parser's usual message quotes the text it read last, which would include the start of the
  // secret. The error has to name the kind of fault without that quote.
  EXPECT_THAT(config.error(), HasSubstr("control character"));
  EXPECT_THAT(config.error(), Not(HasSubstr("hunter2")));
}

// ---- writing ----------------------------------------------------------------------------------

TEST(JsonCodecWrite, DefaultDocumentIsSixteenLinesWithoutFinalLineFeed) {
  // An empty array is a valid document too: none of the root fields is required, so the array form
  // may have length 0 and gives the same defaults as "{}".
  for (const char* source : {"{}", "[]"}) {
    auto config = read_document(source);
    ASSERT_TRUE(config.ok()) << config.error();
    const std::string text = write_document(*config);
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
    // Fifteen line feeds separate sixteen lines, so the last line has none.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15);
  }
}

struct EscapeCase {
  const char* name;
  std::string text;
  std::string json;  // the string as written, quotes included
};

void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.name; }

class JsonCodecTextEscapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonCodecTextEscapes, WritesAsSpecified) {
  // The text under test goes into formula and path stays empty, so the expected line is fixed
  // except for that one string.
  DirectoryItem item{GetParam().text, ""};
  EXPECT_EQ(write_compact(item), R"({"formula":)" + GetParam().json + R"(,"path":""})");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonCodecTextEscapes,
    ::testing::ValuesIn(std::vector<EscapeCase>{
        {"Quote", "a\"b", R"("a\"b")"},
        {"Backslash", "a\\b", R"("a\\b")"},
        {"Slash", "a/b", R"("a/b")"},
        {"NamedControls", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"OtherControlsLowerCaseHex", std::string("\x00\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")"},
        {"DeleteUnchanged", "a\x7F", "\"a\x7F\""},
        {"NonAsciiUnchanged", "Şube Çarşı ğüö ₺ 🎵", "\"Şube Çarşı ğüö ₺ 🎵\""},
        {"InvalidUtf8BecomesReplacement", "a\xFF" "b\xC3", "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonCodecWrite, CompactFormsAreExact) {
  // The records in this test are filled by position, so the values follow the order of declaration
  // and the output must show the same order.
  EXPECT_EQ(write_compact(PlayerProgressResponse{"k-1", "/m/a.mp3", 180000, 1500, true}),
            R"({"player_id":"k-1","current_file":"/m/a.mp3","duration_ms":180000,"elapsed_ms":1500,"is_playing":true})");
  EXPECT_EQ(write_compact(std::vector<AudioOutput>{{-84211, "k", "n", 2, 48000, true, false}}),
            R"([{"id":-84211,"device_key":"k","name":"n","channels":2,"sample_rate":48000,"is_default":true,"is_connected":false}])");
  EXPECT_EQ(write_compact(std::vector<BlackListItem>{}), "[]");
  EXPECT_EQ(write_compact(AdvertisementArea{}),
            R"({"id":"","active":false,"start_time":"00:00","end_time":"00:00","folder_path":"",)"
            R"("every_song_count":1,"play_ad_count":1,"song_counter":0,"ad_counter":0,"follow_index":0})");
  EXPECT_EQ(write_compact(AnnouncementArea{}),
            R"({"id":"","active":false,"announcement_type":"single","play_mode":"after_track","file_path":"",)"
            R"("exact_time":"00:00:00","repeat_start_hour":0,"repeat_end_time":"00:00:00","fired_count":0})");

  // The whole player would make a very long line, so just both ends are compared: the first keys,
  // and the player's last key with the list that follows it.
  PlayerSettingConfig setting;
  setting.player.id = "p";
  setting.directories = {{"A", "/a"}};
  const std::string text = write_compact(setting);
  EXPECT_TRUE(text.starts_with(R"({"player":{"id":"p","player_name":"",)")) << text;
  EXPECT_TRUE(text.ends_with(R"("input_source_channel_mode":null},"directories":[{"formula":"A","path":"/a"}]})"))
      << text;
}

// The order is part of the format and not a matter of looks: the array form is read by position,
// so moving a field would make stored arrays load into the wrong fields.
TEST(JsonCodecWrite, PlayerKeysStandInDeclarationOrder) {
  PlayerOutput p;
  p.app_region_and_player_id = 842111;
  p.input_source_channel_mode = "R";
  const nlohmann::ordered_json written = to_ordered_json(p);
  std::vector<std::string> keys;
  for (const auto& item : written.items()) keys.push_back(item.key());
  const std::vector<std::string> expected = {
      "id", "player_name", "channel_mode", "device_key", "name", "channels", "sample_rate", "is_default",
      "is_connected", "player_formules", "player_formules_follow", "is_playing", "is_played_active", "volume_level",
      "shoutcast_name", "shoutcast_link", "advertisiment_active", "advertisiment", "announcement_active",
      "announcements", "player_mode", "current_file", "monday_open", "monday_close", "tuesday_open",
      "tuesday_close", "wednesday_open", "wednesday_close", "thursday_open", "thursday_close", "friday_open",
      "friday_close", "saturday_open", "saturday_close", "sunday_open", "sunday_close", "app_region_and_player_id",
      "audio_device_channel_id", "output_audio_device_channel_id", "input_source_audio_device_channel_id",
      "output_channel_mode", "input_source_channel_mode"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(written["app_region_and_player_id"], 842111);
  EXPECT_EQ(written["input_source_channel_mode"], "R");
}

TEST(JsonCodecWrite, PrettyFormIndentsNestedRules) {
  AudioOutputsConfig config;
  PlayerOutput p;
  p.id = "p";
  p.advertisiment.push_back(AdvertisementArea{});
  config.players.push_back(p);
  const std::string text = write_document(config);
  // Each pattern begins at a line feed, so the exact indent is checked: six blanks before a
  // player's key and ten before a rule's. Empty lists and maps stay on one line as [] and {}.
  EXPECT_THAT(text, HasSubstr("\n  \"players\": [\n    {\n      \"id\": \"p\",\n"));
  EXPECT_THAT(text, HasSubstr("\n      \"player_formules_follow\": {},\n"));
  EXPECT_THAT(text, HasSubstr("\n      \"advertisiment\": [\n        {\n          \"id\": \"\",\n"));
  EXPECT_THAT(text, HasSubstr("\n          \"follow_index\": 0\n        }\n      ],\n"));
  EXPECT_THAT(text, HasSubstr("\n      \"announcements\": [],\n"));
  EXPECT_THAT(text, HasSubstr("\n      \"input_source_channel_mode\": null\n    }\n  ],\n"));
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n}"));
}

// The reader skips the key and the record has no place for it, so loading and saving a document
// removes it from the file.
TEST(JsonCodecWrite, UndeclaredKeysAreNotWrittenBack) {
  auto config = read_document(document_with_player(player_with(R"("region_name":"Kadıköy")")));
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_THAT(write_document(*config), Not(HasSubstr("region_name")));
}

// ---- round trips ------------------------------------------------------------------------------

AudioOutputsConfig full_document() {
  // Gathers values that a careless step would change: the ends of the 64-bit ranges, quotes, a
  // backslash, control characters, non-ASCII labels, outer blanks, and optional fields both set
  // and unset.
  AudioOutputsConfig config;
  config.audio_outputs.push_back({84211, "headphones__2ch__48000hz", "Headphones", 2, 48000, true, true});
  config.audio_outputs.push_back({-1, "usb__8ch__44100hz", "USB\\Card/1", 8, 44100, false, false});
  PlayerOutput p;
  p.id = "headphones__2ch__48000hz-1";
  p.player_name = "Kafe \"Bahçe\"";
  p.channel_mode = "L";
  p.device_key = "headphones__2ch__48000hz";
  p.name = "Headphones";
  p.channels = 2;
  p.sample_rate = 48000;
  p.player_formules = "A,B";
  // A double would round 18446744073709551615, so this value shows that the number stays an
  // integer in both directions.
  p.player_formules_follow = {{"A", 3}, {"B", 18446744073709551615ull}, {"Ç", 0}};
  p.is_playing = 1;
  p.is_played_active = 1;
  p.volume_level = 255;
  p.shoutcast_link = "http://127.0.0.1:8000/live";
  p.advertisiment_active = true;
  p.advertisiment.push_back({"ad1", true, "09:00", "18:00", "/ads", 3, 2, 1, 0, 7});
  p.announcement_active = true;
  p.announcements.push_back({"an1", true, "repeat", "immediate", "/a.mp3", "10:00:00", 9, "17:30:00", 4});
  p.announcements.push_back({});
  p.player_mode = 0;
  // The two odd bytes take different ways: DEL is written as it is and 01 as an escape. Both must
  // read back as the same single bytes.
  p.current_file = "/music/a/\x7F\x01.mp3";
  p.friday_close = " 23:59 ";
  p.app_region_and_player_id = std::numeric_limits<int64_t>::min();
  p.audio_device_channel_id = std::numeric_limits<uint64_t>::max();
  // A present 0, and the present empty text on the next line, must come back as values and not as
  // unset optionals. input_source_audio_device_channel_id is left unset and must come back unset.
  p.output_audio_device_channel_id = 0;
  p.input_source_channel_mode = "";
  config.players.push_back(p);
  // push_back stores a copy, so the second player differs from the first just in the id set below.
  config.players.push_back(p);
  config.players.back().id = "second";
  config.directories.push_back({"A", "/music/a"});
  config.black_lists.push_back({"x.mp3", "/music/a/x.mp3"});
  config.settings = {"Şube\t\"Çarşı\"", "c", "Cihaz", "d", "uid", "secret", 1, "03:00"};
  return config;
}

TEST(JsonCodecRoundTrip, ReadWriteReadGivesEqualRecords) {
  const AudioOutputsConfig config = full_document();
  const std::string pretty = write_document(config);
  auto from_pretty = read_document(pretty);
  ASSERT_TRUE(from_pretty.ok()) << from_pretty.error();
  EXPECT_EQ(*from_pretty, config);
  // Writing the records again must give the same bytes. The store's cycle depends on this when it
  // leaves an unchanged document in place: if the text varied from one write to the next, each
  // cycle would replace the file.
  EXPECT_EQ(write_document(*from_pretty), pretty);
  EXPECT_THAT(pretty, HasSubstr(R"("branch_name": "Şube\t\"Çarşı\"")"));

  // The layout carries no meaning, so the compact form must give the same records as the pretty
  // one.
  auto from_compact = read_document(write_compact(config));
  ASSERT_TRUE(from_compact.ok()) << from_compact.error();
  EXPECT_EQ(*from_compact, config);

  // Plain nlohmann::json sorts the keys of an object, so this path shows that fields are found by
  // key and not by their order in the text.
  auto from_value = read_record<AudioOutputsConfig>(nlohmann::json::parse(write_compact(config)));
  ASSERT_TRUE(from_value.ok()) << from_value.error();
  EXPECT_EQ(*from_value, config);

  // A list and a nested record can also be read alone, outside a document, with the same result.
  auto players = read_record<std::vector<PlayerOutput>>(nlohmann::json::parse(write_compact(config.players)));
  ASSERT_TRUE(players.ok()) << players.error();
  EXPECT_EQ(*players, config.players);

  auto settings = read_record<AppSettings>(nlohmann::json::parse(write_compact(config.settings)));
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_EQ(*settings, config.settings);
}

TEST(JsonCodecRoundTrip, LargeDocumentSurvives) {
  AudioOutputsConfig config = full_document();
  for (int i = 0; i < 300; ++i) {
    // The argument refers to an element of the very vector that may have to grow. push_back is
    // required to handle that, so no separate copy is needed first.
    config.players.push_back(config.players[0]);
    config.players.back().id = "p" + std::to_string(i);
  }
  // With the entries of full_document this makes 302 players and 3001 black-list entries. Their
  // texts differ, so a lost or swapped one would show in the comparison.
  for (int i = 0; i < 3000; ++i) config.black_lists.push_back({std::to_string(i) + ".mp3", "/m/" + std::to_string(i)});
  auto again = read_document(write_document(config));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, config);
}

}  // namespace
}  // namespace velmar
