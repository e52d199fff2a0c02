// Fuzzes what the server's WebSocket frames go through before a remote action runs: the Engine.IO
// and Socket.IO packet parsers, the open packet, the command message made from the received
// payload, its log renderings, and the tolerant readers of the action's arguments.
// The input is one text frame as it arrives on the WebSocket.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "socket/socket_command.h"
#include "socket/socket_io_client.h"
#include "socket/socket_io_packet.h"
#include "socket/socket_service.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "socket_command_payload_fuzz: %s\n", what);
  std::abort();
}

// Every argument reader of the remote actions, on the payload and on a nested `payload`.
void read_arguments(const nlohmann::json& message) {
  (void)velmar::get_action(message);
  const nlohmann::json payload = velmar::get_payload(message);
  for (const nlohmann::json* part : {&payload, &message}) {
    if (auto id = velmar::get_region_and_player_id(*part); id && *id < 1) fault("a player id below 1");
    if (auto volume = velmar::get_volume(*part); volume && *volume > 100) fault("a volume above 100");
    for (const char* key : {"is_playing", "is_active", "restart_status"}) {
      (void)velmar::get_i64_like(*part, key, 7);
    }
    if (part->is_object()) {
      for (const char* key : {"file_names", "payload"}) {
        const auto found = part->find(key);
        if (found == part->end()) continue;
        for (const auto& name : velmar::read_file_name_list(*found)) {
          if (name.empty()) fault("a blank file name");
        }
        if (found->is_object()) {
          if (auto inner = found->find("file_names"); inner != found->end()) {
            (void)velmar::read_file_name_list(*inner);
          }
        }
      }
    }
  }
}

// As the event handler does: the message, its log line, then the readers.
void handle_payload(const velmar::ReceivedPayload& payload) {
  (void)velmar::debug_rendering(payload);
  const nlohmann::json message = velmar::payload_to_json(payload);
  (void)velmar::sio::compact_json(message);
  read_arguments(message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view frame(reinterpret_cast<const char*>(data), size);

  if (auto engine = velmar::sio::parse_engine_packet(frame)) {
    if (engine->type == velmar::sio::EngineType::open) {
      (void)velmar::sio::parse_open(engine->data);
    } else if (engine->type == velmar::sio::EngineType::message) {
      if (auto packet = velmar::sio::parse_socket_packet(engine->data)) {
        const nlohmann::json& value = packet->data;
        if (value.is_array() && !value.empty() && value[0].is_string()) {
          handle_payload(velmar::ReceivedPayload::text(
              std::vector<nlohmann::json>(value.begin() + 1, value.end())));
        } else if (!value.is_discarded()) {
          handle_payload(velmar::ReceivedPayload::text({value}));
        }
      }
    }
  }

  // The same bytes as the one text of a raw-string event, and as a binary attachment.
  handle_payload(velmar::ReceivedPayload::raw_string(std::string(frame)));
  handle_payload(velmar::ReceivedPayload::binary(std::string(frame.substr(0, 64))));
  return 0;
}
