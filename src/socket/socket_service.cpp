#include "socket/socket_service.h"

#include <memory>
#include <string>

#include <fmt/format.h>

#include "common/log.h"
#include "common/time_text.h"
#include "socket/server_origin.h"
#include "socket/socket_client.h"
#include "socket/socket_event.h"
#include "socket/socket_io_packet.h"

namespace velmar {

namespace {

// The lines of one block go out in one write, so that other threads' lines do not cut into it.
void print_lines(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  log_out("{}", text);
}

std::string banner(std::string_view event_name) {
  return fmt::format("========== SOCKET EVENT {} ==========", event_name);
}

}  // namespace

Status connect_socket(AppHandle& app) {
  if (is_socket_connected()) return {};

  auto identity = get_device_meta(app);
  if (!identity.ok()) return fail(identity.error());

  print_lines(fmt::format("[socket] bağlanıyor => {}\n", api_base_url()));
  print_lines(fmt::format("[socket] auth => {}\n", sio::compact_json(mask_device_secret(*identity))));

  auto endpoint = endpoint_from_origin(api_base_url(), extra_ca_file());
  if (!endpoint.ok()) return fail(fmt::format("[socket] connectSocket error: {}", endpoint.error()));
  SocketIoOptions options;
  options.endpoint = std::move(*endpoint);
  options.auth = std::move(*identity);
  std::shared_ptr<SocketIoClient> client;
  try {
    client = std::make_shared<SocketIoClient>(std::move(options));
    client->on("connect", on_connect_event);
    client->on("disconnect", on_disconnect_event);
    for (const char* event : {"device:command", "server:command", "command"}) {
      client->on(event, [&app, name = std::string(event)](const ReceivedPayload& payload) {
        on_command_event(app, name, payload);
      });
    }
    if (auto connected = client->connect(); !connected.ok()) {
      return fail(fmt::format("[socket] connectSocket error: {}", connected.error()));
    }
  } catch (const std::exception& error) {
    // No TLS context or no thread to be had: a failed attempt like any other.
    return fail(fmt::format("[socket] connectSocket error: {}", error.what()));
  }
  store_socket_client(client);
  print_lines("[socket] client hazır\n");
  // Only now: a reply needs the stored client.
  client->start_events();
  return {};
}

void socket_startup_task(AppHandle& app) {
  if (auto connected = connect_socket(app); !connected.ok()) {
    log_err("[socket] ilk bağlantı hatası: {}", connected.error());
  }
}

void on_connect_event(const ReceivedPayload& payload) {
  print_lines(fmt::format("[socket] CONNECT => {}\n", debug_rendering(payload)));
}

void on_disconnect_event(const ReceivedPayload& payload) {
  print_lines(fmt::format("[socket] DISCONNECT => {}\n", debug_rendering(payload)));
}

void on_command_event(AppHandle& app, std::string_view event_name, const ReceivedPayload& payload) {
  const nlohmann::json message = payload_to_json(payload);
  const std::string top = banner(event_name);
  // The closing rule is as wide as the banner of "device:command" and "server:command".
  const std::size_t rule = event_name == "command" ? 41 : 48;
  print_lines(fmt::format("\n{}\n[socket] payload => {}\n{}\n\n", top, sio::compact_json(message),
                          std::string(rule, '=')));
  process_command(app, message);
}

nlohmann::json payload_to_json(const ReceivedPayload& payload) {
  switch (payload.kind) {
    case ReceivedPayload::Kind::binary:
      return nlohmann::json{{"binary", payload.bytes.size()}};
    case ReceivedPayload::Kind::raw_string: {
      auto parsed = sio::parse_json(payload.bytes);
      return parsed ? std::move(*parsed) : nlohmann::json(payload.bytes);
    }
    case ReceivedPayload::Kind::text:
      break;
  }
  if (payload.values.size() == 1) return payload.values.front();
  return nlohmann::json(payload.values);
}

void process_command(AppHandle& app, const nlohmann::json& message) {
  const auto outcome = handle_command(app, message);
  if (outcome) emit_command_response(app, *outcome);
}

nlohmann::json build_command_response(AppHandle& app, const CommandResult& outcome) {
  auto identity = get_device_meta(app);
  nlohmann::json reply;
  reply["action"] = outcome.action;
  reply["device"] = identity.ok() ? std::move(*identity) : nlohmann::json::object();
  reply["message"] = outcome.message ? nlohmann::json(*outcome.message) : nlohmann::json(nullptr);
  reply["request_id"] = outcome.request_id ? nlohmann::json(*outcome.request_id) : nlohmann::json(nullptr);
  reply["result"] = outcome.result;
  reply["sent_at"] = utc_now_text();
  reply["status"] = outcome.ok;
  reply["type"] = "command_response";
  return reply;
}

void emit_command_response(AppHandle& app, const CommandResult& outcome) {
  (void)emit_socket("device:commandResponse", build_command_response(app, outcome));
}

}  // namespace velmar
