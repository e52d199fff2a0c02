// Fuzzes the reader of the server's answers to event POSTs: any body gives a JSON value or null,
// and the value can be written out again as the event's result is (compact, never throwing).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "socket/socket_event.h"
#include "socket/socket_io_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<std::string> body(std::in_place, reinterpret_cast<const char*>(data), size);
  const nlohmann::json answer = velmar::parse_server_answer(body);
  // The outcome of post_event carries the answer, and its callers log and forward it.
  const nlohmann::json outcome{{"result", answer}, {"status", true}, {"statusCode", 200}};
  (void)velmar::sio::compact_json(outcome);
  (void)velmar::parse_server_answer(std::nullopt);
  return 0;
}
