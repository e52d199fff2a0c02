#pragma once
// The folder loop's decisions on a document in memory: which file a formula label plays next,
// which advertisement rules are due after a song, and which advertisement file comes next. Each
// runs inside one store cycle and says whether the document changed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"

namespace velmar {

// is_played_active exactly 1, and a stream player or a formula list that is not blank.
bool is_playable(const PlayerOutput& player);

struct PickedFile {
  std::optional<std::string> file;  // full path; none when there is nothing to play
  bool write = false;               // the document changed
};

// The next file of the folder that `token` names for the first player with `id`, advancing that
// label's 1-based follow position (wrapping to the first file past the end).
PickedFile pick_formula_file(AudioOutputsConfig& config, std::string_view id,
                             std::string_view token);

// Whether the folder that `token` names holds a file to play: what pick_formula_file would find,
// without moving anything.
bool formula_has_file(const AudioOutputsConfig& config, std::string_view token);

// Whether the minute of the day lies in an advertisement rule's daily window (inclusive bounds,
// a window may cross midnight; "00:00" to "00:00" is all day).
bool advertisement_window_holds(uint32_t minute_of_day, std::string_view start_time,
                                std::string_view end_time);

struct DueAdvertisement {
  std::string rule_id;
  uint32_t play_count = 0;
};

struct AdvertisementCount {
  std::vector<DueAdvertisement> due;
  bool write = false;
};

// Counts one played song for every active rule of the player whose window holds the minute, and
// returns the rules whose song count is reached (their counters start again at 0).
AdvertisementCount count_advertisement_songs(AudioOutputsConfig& config, std::string_view id,
                                             uint32_t minute_of_day);

// The next file of one advertisement rule's folder, advancing its 0-based follow index and its
// ad counter. None when the rule is gone, inactive, without a folder or its folder is empty.
PickedFile pick_advertisement_file(AudioOutputsConfig& config, std::string_view id,
                                   std::string_view rule_id);

}  // namespace velmar
