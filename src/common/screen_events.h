#pragma once
// The names of the events that the back end sends to every window, declared once. The screens
// and the test application handle read the same names from commands/command_surface.json.

namespace velmar::screen_events {

inline constexpr char kPlayersConfigUpdated[] = "players-config-updated";
inline constexpr char kPlayerRuntimeChanged[] = "player-runtime-changed";
inline constexpr char kBlackListUpdated[] = "black-list-updated";
inline constexpr char kRestartSettingsUpdated[] = "restart-settings-updated";
inline constexpr char kDeviceRestartTriggered[] = "device-restart-triggered";

// Every event above: a new one goes here too, where the check against the screens' table sees it.
inline constexpr const char* kAll[] = {kPlayersConfigUpdated, kPlayerRuntimeChanged, kBlackListUpdated,
                                       kRestartSettingsUpdated, kDeviceRestartTriggered};

}  // namespace velmar::screen_events
