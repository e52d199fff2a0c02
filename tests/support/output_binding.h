#pragma once
// What the output scan leaves in the document for a player whose device is there: the output
// saved as connected under its key and id, and the player bound to it (connected, with the
// region id made of the output's id and its channel). The start-up test and the soak test check
// their scans with it.

#include <string_view>

#include <gtest/gtest.h>

#include "outputs/device_identity.h"
#include "store/json_codec.h"
#include "store/records.h"

namespace velmar::testing {

inline ::testing::AssertionResult bound_to_saved_output(const AudioOutputsConfig& config,
                                                        std::string_view player_id_text) {
  const PlayerOutput* player = nullptr;
  for (const auto& p : config.players) {
    if (p.id == player_id_text) player = &p;
  }
  if (player == nullptr) {
    return ::testing::AssertionFailure() << "no player " << player_id_text << " in " << write_document(config);
  }
  const AudioOutput* output = nullptr;
  for (const auto& o : config.audio_outputs) {
    if (o.device_key == player->device_key) output = &o;
  }
  const int64_t region_id = player_id(output_id(player->device_key), player->channel_mode);
  if (output == nullptr || !output->is_connected || output->id != output_id(player->device_key) ||
      !player->is_connected || player->app_region_and_player_id != region_id) {
    return ::testing::AssertionFailure() << "player " << player_id_text << " is not bound to a saved output "
                                         << player->device_key << " as " << region_id << ": "
                                         << write_document(config);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace velmar::testing
