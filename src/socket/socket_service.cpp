#include "socket/socket_service.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include <boost/asio/steady_timer.hpp>

#include <fmt/format.h>

#include "common/log.h"
#include "common/task_pool.h"
#include "common/time_text.h"
#include "socket/reconnect_backoff.h"
#include "socket/server_origin.h"
#include "socket/socket_client.h"
#include "socket/socket_event.h"
#include "socket/socket_io_packet.h"

namespace velmar {

namespace {

std::string banner(std::string_view event_name) {
  return fmt::format("========== SOCKET EVENT {} ==========", event_name);
}

}  // namespace

namespace {

using namespace std::chrono_literals;

// One run of the start-up task: its attempts one after another, the waits between them on the
// task pool's timer (no thread sits in a wait), and the lines printed so far.
struct StartupRun {
  explicit StartupRun(AppHandle& app) : app(app), timer(task_pool().context()) {}

  AppHandle& app;

  // Guards the fields below it; held only to read or change them, never across an attempt.
  std::mutex mutex;
  std::condition_variable idle;
  bool stopped = false;
  bool busy = false;                        // an attempt runs or its wait is armed
  std::shared_ptr<SocketIoClient> attempt;  // the client whose first connection is being made
  boost::asio::steady_timer timer;

  // Used by the attempts alone, which never overlap.
  ReconnectBackoff backoff{1s, 30s};
  std::mt19937 random{std::random_device{}()};
  RepeatedLineFilter connecting_lines;
  RepeatedLineFilter failure_lines;
};

struct StartupSlot {
  std::mutex mutex;
  std::shared_ptr<StartupRun> run;
};

// Never destroyed: a retry may still be armed while the process exits.
StartupSlot& startup_slot() {
  static auto* const slot = new StartupSlot;
  return *slot;
}

// connect_socket; within a run its attempt can be ended by stop_socket_link, and its lines
// are filtered.
Status connect_socket_in(AppHandle& app, StartupRun* run) {
  if (is_socket_connected()) return {};

  auto identity = get_device_meta(app);
  if (!identity.ok()) return fail(identity.error());

  const std::string connecting = fmt::format("[socket] bağlanıyor => {}\n[socket] auth => {}\n", api_base_url(),
                                             sio::compact_json(mask_device_secret(*identity)));
  if (run == nullptr || run->connecting_lines.should_print(connecting)) log_out_block(connecting);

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
    if (run != nullptr) {
      std::lock_guard lock(run->mutex);
      if (run->stopped) return fail("[socket] connectSocket error: client stopped");
      run->attempt = client;
    }
    const Status connected = client->connect();
    if (run != nullptr) {
      std::lock_guard lock(run->mutex);
      run->attempt.reset();
    }
    if (!connected.ok()) return fail(fmt::format("[socket] connectSocket error: {}", connected.error()));
  } catch (const std::exception& error) {
    // No TLS context or no thread to be had: a failed attempt like any other.
    return fail(fmt::format("[socket] connectSocket error: {}", error.what()));
  }
  store_socket_client(client);
  log_out_block("[socket] client hazır\n");
  // Only now: a reply needs the stored client.
  client->start_events();
  return {};
}

void end_busy(StartupRun& run) {
  {
    std::lock_guard lock(run.mutex);
    run.busy = false;
  }
  run.idle.notify_all();
}

// One attempt; after a failure it arms the next one on the timer.
void startup_attempt(const std::shared_ptr<StartupRun>& run) {
  {
    std::lock_guard lock(run->mutex);
    if (run->stopped) {
      run->busy = false;
      run->idle.notify_all();
      return;
    }
    run->busy = true;
  }
  Status connected = fail("");
  try {
    connected = connect_socket_in(run->app, run.get());
  } catch (const std::exception& error) {
    connected = fail(fmt::format("[socket] connectSocket error: {}", error.what()));
  }
  bool stopped = false;
  {
    std::lock_guard lock(run->mutex);
    stopped = run->stopped;
  }
  if (connected.ok() || stopped) {
    end_busy(*run);
    return;
  }
  const std::string line = fmt::format("[socket] ilk bağlantı hatası: {}", connected.error());
  if (run->failure_lines.should_print(line)) log_err("{}", line);

  std::lock_guard lock(run->mutex);
  if (run->stopped) {
    run->busy = false;
    run->idle.notify_all();
    return;
  }
  run->timer.expires_after(run->backoff.next(run->random));
  run->timer.async_wait([run](const boost::system::error_code&) {
    // Due or cancelled: the attempt itself looks whether the run was stopped.
    try {
      startup_attempt(run);
    } catch (...) {
      end_busy(*run);  // nothing is armed after a throw; a stop must not wait for it
    }
  });
}

}  // namespace

Status connect_socket(AppHandle& app) { return connect_socket_in(app, nullptr); }

void socket_startup_task(AppHandle& app) {
  auto run = std::make_shared<StartupRun>(app);
  {
    auto& slot = startup_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.run) return;  // running already; stop_socket_link empties the slot
    slot.run = run;
  }
  try {
    startup_attempt(run);
  } catch (...) {
    end_busy(*run);
    throw;
  }
}

void stop_socket_link() {
  std::shared_ptr<StartupRun> run;
  {
    auto& slot = startup_slot();
    std::lock_guard lock(slot.mutex);
    run = std::move(slot.run);
  }
  if (run) {
    std::shared_ptr<SocketIoClient> attempt;
    {
      std::lock_guard lock(run->mutex);
      run->stopped = true;
      attempt = run->attempt;
      run->timer.cancel();
    }
    // Outside the lock: the attempt's connect() returns and then takes the lock.
    if (attempt) attempt->cancel();
    std::unique_lock lock(run->mutex);
    run->idle.wait(lock, [&] { return !run->busy; });
  }
  store_socket_client(nullptr);
}

void on_connect_event(const ReceivedPayload& payload) {
  log_out_block(fmt::format("[socket] CONNECT => {}\n", debug_rendering(payload)));
}

void on_disconnect_event(const ReceivedPayload& payload) {
  log_out_block(fmt::format("[socket] DISCONNECT => {}\n", debug_rendering(payload)));
}

void on_command_event(AppHandle& app, std::string_view event_name, const ReceivedPayload& payload) {
  const nlohmann::json message = payload_to_json(payload);
  const std::string top = banner(event_name);
  // The closing rule is as wide as the banner of "device:command" and "server:command".
  const std::size_t rule = event_name == "command" ? 41 : 48;
  log_out_block(fmt::format("\n{}\n[socket] payload => {}\n{}\n\n", top, sio::compact_json(message),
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

nlohmann::json build_command_response(AppHandle& app, const RemoteCommandOutcome& outcome) {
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

void emit_command_response(AppHandle& app, const RemoteCommandOutcome& outcome) {
  (void)emit_socket("device:commandResponse", build_command_response(app, outcome));
}

}  // namespace velmar
