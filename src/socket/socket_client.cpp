#include "socket/socket_client.h"

#include <mutex>
#include <utility>

namespace velmar {

namespace {

struct SocketClientSlot {
  std::mutex mutex;
  std::shared_ptr<SocketClient> client;
};

// Never destroyed: report tasks may still emit while the process exits.
SocketClientSlot& SOCKET_CLIENT() {
  static auto* const slot = new SocketClientSlot;
  return *slot;
}

std::shared_ptr<SocketClient> stored_client() {
  auto& slot = SOCKET_CLIENT();
  std::lock_guard lock(slot.mutex);
  return slot.client;
}

}  // namespace

void store_socket_client(std::shared_ptr<SocketClient> client) {
  auto& slot = SOCKET_CLIENT();
  std::shared_ptr<SocketClient> previous;
  {
    std::lock_guard lock(slot.mutex);
    previous = std::exchange(slot.client, std::move(client));
  }
  // previous is released here, outside the lock.
}

bool emit_socket(std::string_view event, const nlohmann::json& value) {
  auto client = stored_client();
  if (!client) return false;
  try {
    return client->emit(event, value);
  } catch (...) {
    return false;
  }
}

bool is_socket_connected() { return stored_client() != nullptr; }

}  // namespace velmar
