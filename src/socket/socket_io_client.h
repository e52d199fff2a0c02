#pragma once
// The device's Socket.IO client: one WebSocket over TLS to the server, namespace "/" only.
//
// The client is a control object that owns two threads and joins them when destroyed:
// - the connection thread reads every frame, answers the server's heartbeats at once, writes
//   what is emitted, and after a connection that had succeeded drops, connects again (backoff
//   from 1 s doubling to 30 s, each wait drawn within ±50 %) with the same auth object;
// - the event worker runs the registered handlers one at a time, in arrival order. A handler
//   that waits (an HTTP request, an emission) holds up the following events but never the
//   heartbeats, so a slow command does not make the server drop the link.
// The first connection attempt is made by connect(); when it fails the client is done (the
// link's start-up task tries again with a new one).
// The server's certificate must chain to a trusted CA and name the host; SNI is sent.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "socket/socket_client.h"

namespace velmar {

// What a handler receives: the bytes of a binary event, the arguments of an event, or one text.
struct ReceivedPayload {
  enum class Kind { binary, text, raw_string };
  Kind kind = Kind::text;
  std::string bytes;                  // binary: the attachment; raw_string: the text
  std::vector<nlohmann::json> values;  // text: the event's arguments in order

  static ReceivedPayload binary(std::string bytes) { return {Kind::binary, std::move(bytes), {}}; }
  static ReceivedPayload text(std::vector<nlohmann::json> values) { return {Kind::text, {}, std::move(values)}; }
  static ReceivedPayload raw_string(std::string text) { return {Kind::raw_string, std::move(text), {}}; }
};

// A readable rendering for log lines, e.g. Text(["a",1]) or Binary(5 bytes).
std::string debug_rendering(const ReceivedPayload& payload);

using EventHandler = std::function<void(const ReceivedPayload&)>;

struct SocketIoEndpoint {
  std::string host;
  uint16_t port = 443;
  std::string extra_ca_file;  // empty: the system's CAs only
};

// "https://host" or "https://host:port" (no path); fails on any other form.
Result<SocketIoEndpoint> endpoint_from_origin(std::string_view origin, std::string_view extra_ca_file);

struct SocketIoOptions {
  SocketIoEndpoint endpoint;
  nlohmann::json auth = nlohmann::json::object();
  // For the whole first handshake (TCP, TLS, WebSocket, Engine.IO open, Socket.IO connect).
  std::chrono::milliseconds connect_timeout{20'000};
  std::chrono::milliseconds backoff_min{1'000};
  std::chrono::milliseconds backoff_max{30'000};
};

class SocketIoClient final : public SocketClient {
 public:
  explicit SocketIoClient(SocketIoOptions options);
  // Stops the connection, drops events not yet handled and joins both threads. Must not run on
  // the event worker itself (a handler never drops the last handle to its client).
  ~SocketIoClient() override;
  SocketIoClient(const SocketIoClient&) = delete;
  SocketIoClient& operator=(const SocketIoClient&) = delete;

  // Registers before connect(). "connect" gets a notice for every connection made
  // (Text([{sid}])), "disconnect" one for every connection lost (Text([reason])); any other
  // name gets the server's events of that name.
  void on(std::string event, EventHandler handler);

  // Makes the first connection and waits for its outcome. On failure the threads have ended
  // and the error text tells why; on success the client stays connected until destroyed.
  // Events that arrive are kept until start_events().
  Status connect();

  // Ends the link, or a first attempt that connect() still waits for (which then fails), from
  // any thread and without waiting; the destructor still joins the threads.
  void cancel();

  // Lets the handlers run, from the first event kept. Called once the client is where the
  // handlers' replies look for it, so that a command sent right on connection is answered.
  void start_events();

  // Sends the event with the value as its one argument and waits until the frame was written:
  // false at once while the link is down, false when the link drops before the write ends.
  bool emit(std::string_view event, const nlohmann::json& value) override;

  // Whether the link is up at this moment.
  bool is_up() const;

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace velmar
