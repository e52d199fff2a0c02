#pragma once
// The device's one link to the server: connecting at start-up with the device identity as the
// auth object, the handlers of the server's events, and the reply to every command.
//
// A command event is logged, run through the command table and answered with one
// "device:commandResponse" before the next event is handled (the client's event worker runs
// one handler at a time). "restart_app" gets no reply: the program restarts.

#include <string_view>

#include <nlohmann/json.hpp>

#include "common/app_handle.h"
#include "common/result.h"
#include "socket/socket_command.h"
#include "socket/socket_io_client.h"

namespace velmar {

// The start-up task: one connection attempt; its failure is printed and never retried.
void socket_startup_task(AppHandle& app);

// Connects and stores the client in SOCKET_CLIENT; success at once when one is stored. The
// application handle must outlive the client (the program's own does).
Status connect_socket(AppHandle& app);

void on_connect_event(const ReceivedPayload& payload);
void on_disconnect_event(const ReceivedPayload& payload);
// The same body for "device:command", "server:command" and "command".
void on_command_event(AppHandle& app, std::string_view event_name, const ReceivedPayload& payload);

// The command message of a received payload: {"binary": size}, the one argument, an array of
// the arguments, or the raw text parsed as JSON (a JSON string of it when it is not JSON).
nlohmann::json payload_to_json(const ReceivedPayload& payload);

// Runs the command and emits its reply.
void process_command(AppHandle& app, const nlohmann::json& message);

// {action, device, message, request_id, result, sent_at, status, type} as "device:commandResponse".
void emit_command_response(AppHandle& app, const CommandResult& outcome);

// The reply object itself, with the identity read now (an empty object when it cannot be).
nlohmann::json build_command_response(AppHandle& app, const CommandResult& outcome);

}  // namespace velmar
