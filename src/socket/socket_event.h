#pragma once
// Device events to the server: the device's identity, its runtime description, and one event
// carried by HTTPS POST, by the Socket.IO connection, or by both at once. Every JSON object here
// keeps its keys in byte order, so that is the order on the wire.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/app_handle.h"
#include "common/result.h"
#include "store/records.h"

namespace velmar {

inline constexpr std::string_view kBlankDeviceUidError =
    "device_uid boş. Önce settings/config_data.json içinde cihaz bilgilerini kaydet.";

// The body of the server's answer to a POST as JSON; null when there is none, it starts with a
// byte-order mark, is not JSON or is nested deeper than the socket link accepts.
nlohmann::json parse_server_answer(const std::optional<std::string>& body);

// The six identity keys made from stored settings, values copied unchanged.
nlohmann::json device_meta_from_settings(const AppSettings& settings);

// The identity read afresh from the settings document; fails only when the data directory
// cannot be resolved.
Result<nlohmann::json> get_device_meta(const AppHandle& app);

// Version, kernel, address and times of this device. Runs `uname -r`; never fails.
nlohmann::json build_device_runtime_payload(const AppHandle& app);

// {device, event_name, payload, sent_at} with sent_at taken now.
nlohmann::json build_device_event_body(nlohmann::json device, std::string_view event_name,
                                       nlohmann::json payload);

// The identity for log lines: the value of device_secret replaced by a mask that does not
// contain it; the other keys unchanged.
nlohmann::json mask_device_secret(nlohmann::json device);

// The text for log lines: compact, and the device secret replaced by a mask that does not
// contain it.
std::string loggable_device_event_body(const nlohmann::json& body);

// POSTs the event to the server path. Gives {result, status, statusCode} for any answer; fails
// when the identity cannot be read, device_uid is blank (nothing is sent) or no answer comes.
Result<nlohmann::json> post_event(const AppHandle& app, std::string_view path,
                                  std::string_view event_name, const nlohmann::json& payload);

// Emits the event as "device:event" on the Socket.IO connection: {connected, status}.
Result<nlohmann::json> emit_event(const AppHandle& app, std::string_view event_name,
                                  const nlohmann::json& payload);

// Both transports at once, awaiting both: {post, socket, status}; status is true when either
// side got through. Never fails.
nlohmann::json send_both(const AppHandle& app, std::string_view path, std::string_view event_name,
                         const nlohmann::json& payload);

}  // namespace velmar
