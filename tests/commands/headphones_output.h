#pragma once
// The one connected output the command tests' documents hold, and a player on it.

#include <string>
#include <utility>

#include "store/records.h"

namespace velmar::testing {

inline constexpr const char* kHeadphonesKey = "headphones__2ch__48000hz";

inline AudioOutput headphones_output() {
  AudioOutput output;
  output.id = 84211;
  output.device_key = kHeadphonesKey;
  output.name = "Headphones";
  output.channels = 2;
  output.sample_rate = 48000;
  output.is_connected = true;
  return output;
}

// A player bound to the headphones' left channel, named after its id.
inline PlayerOutput headphones_player(std::string id) {
  PlayerOutput player;
  player.id = std::move(id);
  player.player_name = "Zone " + player.id;
  player.channel_mode = "L";
  player.device_key = kHeadphonesKey;
  player.name = "Headphones";
  player.channels = 2;
  player.sample_rate = 48000;
  return player;
}

}  // namespace velmar::testing
