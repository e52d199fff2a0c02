#pragma once
// The device's one link to the server: connecting at start-up with the device identity as the
// auth object, the handlers of the server's events, and the reply to every command.
//
// A command event is logged, run through the command table and answered with one
// "device:commandResponse" before the next event is handled (the client's event worker runs
// one handler at a time). "restart_app" gets no reply when the program restarts, and a failure
// reply when it cannot.

#include <string_view>

#include <nlohmann/json.hpp>

#include "common/app_handle.h"
#include "common/result.h"
#include "socket/socket_command.h"
#include "socket/socket_io_client.h"

namespace velmar {

// The start-up task: connects with connect_socket and, while that fails (the network or the
// server not up yet after a power cut), tries again with the waits of a lost link: 1 s
// doubling to 30 s, each within ±50 %. The waits run on the task pool's timer, so no thread
// sits in them. A failure is printed as "[socket] ilk bağlantı hatası: {}" for the first three
// attempts and later only when its text differs from the previous failure's (the connecting
// lines likewise). Returns after the first attempt; the next ones run until a connection is
// made or stop_socket_link ends them. Once running, a second call does nothing.
void socket_startup_task(AppHandle& app);

// Ends the start-up task's attempts (one in progress and an armed wait included) and drops the
// stored client, closing its link; returns once neither uses the application handle any more.
// A later socket_startup_task starts afresh. Not from a handler of the link itself.
void stop_socket_link();

// One attempt: connects and stores the client in SOCKET_CLIENT; success at once when one is
// stored. The application handle must outlive the client (the program's own does).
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
void emit_command_response(AppHandle& app, const RemoteCommandOutcome& outcome);

// The reply object itself, with the identity read now (an empty object when it cannot be).
nlohmann::json build_command_response(AppHandle& app, const RemoteCommandOutcome& outcome);

}  // namespace velmar
