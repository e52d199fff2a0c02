#pragma once
// The process-wide slot of the one Socket.IO client (SOCKET_CLIENT) and the only way to send an
// event on it. The slot is empty until a connection succeeds; until then every emission fails
// at once.

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmar {

// A connected Socket.IO client as the rest of the program sees it.
class SocketClient {
 public:
  virtual ~SocketClient() = default;
  // Emits the event on the namespace "/" with the value as its one argument and waits for the
  // outcome: true when it was sent.
  virtual bool emit(std::string_view event, const nlohmann::json& value) = 0;
};

// Stores the client after a successful connection, dropping one held before.
void store_socket_client(std::shared_ptr<SocketClient> client);

// Emits through the stored client; false without one or when the emission fails. The slot's
// lock is held only to copy the handle, never across the send.
bool emit_socket(std::string_view event, const nlohmann::json& value);

// Whether a client is stored: a first connection was made once, not that the connection is up
// now.
bool is_socket_connected();

}  // namespace velmar
