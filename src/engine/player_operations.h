#pragma once
// What the screens and the server do to one player, addressed by its player id
// (app_region_and_player_id): each is the body of the command of the same stem.

#include <cstdint>

#include "common/app_handle.h"
#include "common/result.h"

namespace velmar {

Status stop_player_by_region_id_internal(AppHandle& app, int64_t app_region_and_player_id);
Status pause_player_by_region_id_internal(AppHandle& app, int64_t app_region_and_player_id);
Status resume_player_by_region_id_internal(AppHandle& app, int64_t app_region_and_player_id);
Status restart_player_by_region_id_internal(AppHandle& app, int64_t app_region_and_player_id);
Status activate_player_by_region_id_internal(AppHandle& app, int64_t app_region_and_player_id);
Status shutdown_player_by_region_id_internal(AppHandle& app, int64_t app_region_and_player_id);
Status next_player_track_by_region_id_internal(AppHandle& app, int64_t app_region_and_player_id);
// The volume is lowered to 100 when above.
Status set_player_volume_by_region_id_internal(AppHandle& app, int64_t app_region_and_player_id,
                                               uint8_t volume);

}  // namespace velmar
