#pragma once
// The one connected output the command tests' documents hold.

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

}  // namespace velmar::testing
