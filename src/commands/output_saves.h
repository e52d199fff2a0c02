#pragma once
// Saving a whole settings document that a caller sends: merged into the stored one and reported
// to the server, or written as sent followed by a restart of one player.

#include <cstdint>

#include "common/app_handle.h"
#include "common/result.h"
#include "store/records.h"

namespace velmar {

// The merge of save_audio_outputs: each non-empty incoming list replaces the stored one, the
// black list always stays as stored; the incoming settings are kept except blank texts and a
// restart_status of 0, which take the stored values. Then every player is bound to its output.
AudioOutputsConfig merge_audio_outputs(const AudioOutputsConfig& stored, AudioOutputsConfig incoming);

// Command save_audio_outputs: merges in one store cycle, tells the screens, starts the reports
// and answers with the merged document as written.
Result<AudioOutputsConfig> save_audio_outputs(AppHandle& app, AudioOutputsConfig config);

// The reports after a save, one after the other on a detached task: the device, its outputs,
// its players. Failures are dropped.
void save_audio_outputs_sync_task(const AppHandle& app);

// Command save_audio_outputs_and_restart_player: writes the document whole as sent (player ids
// recomputed), then applies or stops the player with this id, once from the sent copy and once
// from the stored one; answers with the document as read back.
Result<AudioOutputsConfig> save_audio_outputs_and_restart_player(AppHandle& app, AudioOutputsConfig config,
                                                                 int64_t app_region_and_player_id);

}  // namespace velmar
