/*
 * Keeps one Socket.IO link over a TLS WebSocket alive and passes its events to registered
 * handlers. A connection thread runs the session coroutine, which opens a connection, starts a
 * watchdog and a writer beside its read loop, and after a loss waits and opens another. Frames are
 * decoded on that thread, and events with a handler are queued for a second one, so a slow handler
 * holds up neither reads nor pongs. Emitting threads share the outbox and the link flag with it
 * under one mutex, and wait until their frame is written or dropped.
 */
#include "socket/socket_io_client.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include "socket/reconnect_backoff.h"
#include "socket/socket_io_packet.h"

namespace velmar {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using WsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// A server that sends more than this in one message is not the one we talk to.
constexpr std::size_t kMaxMessageBytes = 16u << 20;
// EIO=4 names the Engine.IO protocol revision, and transport=websocket starts on a WebSocket at
// once, with no HTTP long-polling first.
constexpr std::string_view kTarget = "/socket.io/?EIO=4&transport=websocket";

// Handlers run here one at a time, in the order they were posted.
class EventWorker {
 public:
  ~EventWorker() { stop(); }

  // Jobs posted earlier are already queued and run first, in order. Does nothing while the thread
  // exists or after stop(), so a stopped worker stays stopped. The thread gets its own share of
  // the state, which may outlive this object.
  void start() {
    std::lock_guard lock(state_->mutex);
    if (!thread_.joinable() && !state_->stopped) thread_ = std::thread([state = state_] { run(*state); });
  }

  void post(std::function<void()> job) {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->stopped) return;
      state_->jobs.push_back(std::move(job));
    }
    state_->changed.notify_one();
  }

  // Drops the jobs not yet started and joins the thread once the running one has ended.
  void stop() {
    std::thread thread;
    {
      std::lock_guard lock(state_->mutex);
      state_->stopped = true;
      state_->jobs.clear();
      // Moved out under the lock but joined outside it: the worker needs the mutex to see
      // `stopped`, so joining while holding it would deadlock. A second stop() finds nothing to
      // join.
      thread = std::move(thread_);
    }
    state_->changed.notify_all();
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
      // A handler ending its own client: this worker is destroyed under it, so the loop holds
      // the state it still reads when the handler returns, sees it stopped and ends.
      thread.detach();
    } else {
      thread.join();
    }
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    bool stopped = false;
  };

  static void run(State& state) {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(state.mutex);
        state.changed.wait(lock, [&] { return state.stopped || !state.jobs.empty(); });
        if (state.stopped) return;
        job = std::move(state.jobs.front());
        state.jobs.pop_front();
      }
      try {
        job();
      } catch (...) {
        // A failing handler must not end the worker; the next event still gets handled.
      }
    }
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread thread_;  // guarded by state_->mutex
};

// One frame waiting to be written. `sent` exists only when an emitting thread waits for the
// outcome; done() empties it, so a second call does nothing, whereas setting a promise twice would
// throw.
struct Outgoing {
  explicit Outgoing(std::string text, bool waited) : frame(std::move(text)) {
    if (waited) sent.emplace();
  }
  void done(bool ok) {
    if (sent) sent->set_value(ok);
    sent.reset();
  }
  std::string frame;
  std::optional<std::promise<bool>> sent;
};

// One attempt's socket and its timers; everything runs on the connection thread.
struct Connection {
  Connection(net::io_context& io, ssl::context& tls) : resolver(io), ws(io, tls), deadline_timer(io), wake(io) {}

  // The first reason wins; later calls change nothing. Closing the TCP socket and cancelling the
  // timers makes pending waits finish with an error, which is how the reader, writer and watchdog
  // notice the end. No WebSocket close frame is sent.
  void close(std::string why) {
    if (closed) return;
    closed = true;
    reason = std::move(why);
    resolver.cancel();
    beast::get_lowest_layer(ws).close();
    deadline_timer.cancel();
    wake.cancel();
  }

  tcp::resolver resolver;
  WsStream ws;
  net::steady_timer deadline_timer;
  net::steady_timer wake;  // wakes the writer when the outbox got a frame
  Clock::time_point deadline;
  std::chrono::milliseconds heartbeat_limit{0};
  bool closed = false;
  std::string reason;
  // Moves forward only, one step per packet: the open packet, then the server's connect
  // confirmation. Events are delivered only in the last stage.
  enum class Stage { awaiting_open, awaiting_connect, connected } stage = Stage::awaiting_open;
  // A binary event whose attachments are still arriving.
  std::optional<sio::SocketPacket> pending_binary;
  std::vector<std::string> attachments;
};

// Opens the socket close-on-exec from its first moment (Asio would open it without the flag):
// a program started by exec, or a child started meanwhile, must not keep the link open.
boost::system::error_code open_close_on_exec(tcp::socket& socket, const tcp& protocol) {
  boost::system::error_code ec;
  // After a failed address the socket may still be open; it has to go, as the next address can
  // belong to the other family, IPv4 or IPv6.
  if (socket.is_open()) socket.close(ec);
  const int fd = ::socket(protocol.family(), protocol.type() | SOCK_CLOEXEC, protocol.protocol());
  if (fd < 0) return {errno, boost::system::system_category()};
  socket.assign(protocol, fd, ec);
  if (ec) ::close(fd);
  return ec;
}

std::string error_text(std::string_view what, const boost::system::error_code& ec) {
  return fmt::format("{}: {}", what, ec.message());
}

}  // namespace

std::string debug_rendering(const ReceivedPayload& payload) {
  switch (payload.kind) {
    case ReceivedPayload::Kind::binary:
      return fmt::format("Binary({} bytes)", payload.bytes.size());
    case ReceivedPayload::Kind::raw_string:
      return fmt::format("String({})", sio::compact_json(payload.bytes));
    case ReceivedPayload::Kind::text:
      break;
  }
  return fmt::format("Text({})", sio::compact_json(nlohmann::json(payload.values)));
}

// After the scheme, "host:8443" gives the host "host" and port 8443; without a colon the endpoint
// keeps the port it was constructed with. The characters allowed in the host also rule out a path,
// a user part or a bracketed IPv6 address.
Result<SocketIoEndpoint> endpoint_from_origin(std::string_view origin, std::string_view extra_ca_file) {
  constexpr std::string_view scheme = "https://";
  if (!origin.starts_with(scheme)) return fail(fmt::format("not an https origin: {}", origin));
  std::string_view rest = origin.substr(scheme.size());
  SocketIoEndpoint endpoint;
  endpoint.extra_ca_file = std::string(extra_ca_file);
  const auto colon = rest.find(':');
  std::string_view host = rest.substr(0, colon);
  const bool host_ok = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
  if (!host_ok) return fail(fmt::format("not an https origin: {}", origin));
  endpoint.host = std::string(host);
  if (colon != std::string_view::npos) {
    const std::string_view port = rest.substr(colon + 1);
    unsigned value = 0;
    const auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The number must take up the whole text: "8443/x" stops at the slash and is refused, as are
    // an empty port, 0 and 65536.
    if (port.empty() || ec != std::errc() || ptr != port.data() + port.size() || value == 0 || value > 65535) {
      return fail(fmt::format("not an https origin: {}", origin));
    }
    endpoint.port = static_cast<uint16_t>(value);
  }
  return endpoint;
}

class SocketIoClient::Impl {
 public:
  // TLS set-up errors are kept rather than thrown, and connect() reports them before it starts a
  // thread. If several steps fail, the text of the last one stays. The extra CA file adds to the
  // system CAs and does not replace them.
  explicit Impl(SocketIoOptions options) : options_(std::move(options)), backoff_timer_(io_) {
    boost::system::error_code ec;
    tls_.set_default_verify_paths(ec);
    if (ec) tls_error_ = error_text("system CAs", ec);
    if (!options_.endpoint.extra_ca_file.empty()) {
      tls_.load_verify_file(options_.endpoint.extra_ca_file, ec);
      if (ec) tls_error_ = error_text(fmt::format("CA file {}", options_.endpoint.extra_ca_file), ec);
    }
    tls_.set_verify_mode(ssl::verify_peer, ec);
    if (ec) tls_error_ = error_text("verify mode", ec);
    SSL_CTX_set_min_proto_version(tls_.native_handle(), TLS1_2_VERSION);
  }

  void on(std::string event, EventHandler handler) { handlers_[std::move(event)] = std::move(handler); }

  // Blocks until the first attempt is confirmed or has failed, and can be used once. A failed
  // attempt shuts the client down for good, so trying again takes a new client.
  Status connect() {
    if (started_) return fail("connect() was called already");
    started_ = true;
    if (tls_error_) return fail(*tls_error_);
    auto outcome = first_outcome_.get_future();
    // The session is queued before the thread starts, because run() returns at once when an
    // io_context has no work.
    net::co_spawn(io_, session(), [this](std::exception_ptr error) {
      if (!error) return;
      // Nothing is expected to throw in the session; if it does, the link is over.
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        end_link(fmt::format("socket session failed: {}", e.what()));
      } catch (...) {
        end_link("socket session failed");
      }
    });
    io_thread_ = std::thread([this] { run_io(); });
    Status result = outcome.get();
    if (!result.ok()) shutdown();
    return result;
  }

  void start_events() { worker_.start(); }

  // Waits until the frame is written, and gives false if the link is down or drops first. True
  // means the write completed, not that the server has handled the event. It must not be called on
  // the connection thread, which does the writing; handlers run on another thread and may call it.
  bool emit(std::string_view event, const nlohmann::json& value) {
    auto item = std::make_shared<Outgoing>(sio::event_frame(event, value), true);
    // Taken before the item is queued: once the writer has it, done() may already have emptied
    // `sent`.
    auto sent = item->sent->get_future();
    {
      std::lock_guard lock(mutex_);
      // The test and the push share one lock with set_link_down(), which changes both. Otherwise a
      // frame could slip in after the outbox was emptied and go out on the next connection before
      // that one is confirmed.
      if (!link_up_) return false;
      outbox_.push_back(item);
    }
    // current_ and the wake timer belong to the connection thread. The posted call also runs only
    // once the writer is suspended, so a push just after the writer looked at the outbox is not
    // missed.
    net::post(io_, [this] { wake_writer(); });
    return sent.get();
  }

  bool is_up() const {
    std::lock_guard lock(mutex_);
    return link_up_;
  }

  // The flag is set before the call is posted. That call runs only while the session is suspended,
  // so it either cancels the wait in progress or the session reads the flag before starting
  // another. Returns without waiting for the end.
  void cancel() {
    stopping_ = true;
    net::post(io_, [this] {
      backoff_timer_.cancel();
      if (current_) current_->close("client stopped");
    });
  }

  // The connection thread ends before the worker is stopped, so it posts no events to a stopped
  // worker. A thread cannot join itself, hence the detach. A repeated call finds nothing left to
  // join.
  void shutdown() {
    cancel();
    if (io_thread_.joinable()) {
      if (io_thread_.get_id() == std::this_thread::get_id()) {
        io_thread_.detach();
      } else {
        io_thread_.join();
      }
    }
    worker_.stop();
  }

 private:
  // run() returns by itself once the session, watchdog and writer have ended and no work is left;
  // this is what lets shutdown() join the thread.
  void run_io() {
    for (;;) {
      try {
        io_.run();
        return;
      } catch (...) {
        // Handlers catch their own failures; keep the loop alive if one slipped through.
      }
    }
  }

  // Connects, and after a lost link connects again until stopped. Only the first attempt's
  // failure ends it.
  net::awaitable<void> session() {
    std::mt19937 random(std::random_device{}());
    ReconnectBackoff backoff(options_.backoff_min, options_.backoff_max);
    bool first = true;
    while (!stopping_) {
      auto connection = std::make_shared<Connection>(io_, tls_);
      current_ = connection;
      const std::string ended = co_await run_connection(connection);
      const bool reached = connection->stage == Connection::Stage::connected;
      current_.reset();
      // Threads still waiting in emit() get their false here, before the backoff; otherwise they
      // would stay blocked until a later connection took up their frames.
      set_link_down();
      if (first && !reached) {
        report_first(fail(ended));
        co_return;
      }
      first = false;
      if (reached) {
        backoff.reset();
        dispatch("disconnect", ReceivedPayload::text({ended}));
      }
      if (stopping_) break;
      backoff_timer_.expires_after(backoff.next(random));
      boost::system::error_code ec;
      co_await backoff_timer_.async_wait(net::redirect_error(net::use_awaitable, ec));
    }
    report_first(fail("client stopped"));
  }

  // One connection from resolving to its end; gives the reason it ended (or failed).
  net::awaitable<std::string> run_connection(std::shared_ptr<Connection> c) {
    const auto& endpoint = options_.endpoint;
    boost::system::error_code ec;
    // After a close, `ec` often says only that the operation was cancelled, so the stored reason
    // is given instead. The close() here also ends the watchdog and the writer, which share the
    // connection.
    auto failed = [&](std::string_view what) {
      std::string text = c->closed ? c->reason : error_text(what, ec);
      c->close(text);
      return text;
    };

    c->deadline = Clock::now() + options_.connect_timeout;
    net::co_spawn(io_, watchdog(c), net::detached);

    auto addresses = co_await c->resolver.async_resolve(endpoint.host, std::to_string(endpoint.port),
                                                        net::redirect_error(net::use_awaitable, ec));
    // `closed` is tested beside `ec` after the waits, because an operation can finish successfully
    // and the close still come in before this coroutine resumes.
    if (ec || c->closed) co_return failed("resolve");
    ec = net::error::not_found;
    for (const auto& address : addresses) {
      ec = open_close_on_exec(beast::get_lowest_layer(c->ws).socket(), address.endpoint().protocol());
      if (ec) continue;
      co_await beast::get_lowest_layer(c->ws).async_connect(address.endpoint(),
                                                            net::redirect_error(net::use_awaitable, ec));
      if (!ec || c->closed) break;
    }
    if (ec || c->closed) co_return failed("connect");

    SSL* tls = c->ws.next_layer().native_handle();
    X509_VERIFY_PARAM* verify = SSL_get0_param(tls);
    // Refuses certificate names with a wildcard inside a label, such as "ab*.host"; a label that
    // is just "*" can still match.
    X509_VERIFY_PARAM_set_hostflags(verify, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    boost::system::error_code not_ip;
    net::ip::make_address(endpoint.host, not_ip);
    if (not_ip) {
      // SNI names hosts only; an address is checked against the certificate's IP entries.
      SSL_set_tlsext_host_name(tls, endpoint.host.c_str());
      X509_VERIFY_PARAM_set1_host(verify, endpoint.host.c_str(), 0);
    } else {
      X509_VERIFY_PARAM_set1_ip_asc(verify, endpoint.host.c_str());
    }
    co_await c->ws.next_layer().async_handshake(ssl::stream_base::client, net::redirect_error(net::use_awaitable, ec));
    if (ec || c->closed) co_return failed("TLS handshake");

    c->ws.read_message_max(kMaxMessageBytes);
    const std::string host_header =
        endpoint.port == 443 ? endpoint.host : fmt::format("{}:{}", endpoint.host, endpoint.port);
    co_await c->ws.async_handshake(host_header, std::string(kTarget), net::redirect_error(net::use_awaitable, ec));
    if (ec || c->closed) co_return failed("WebSocket handshake");

    c->ws.text(true);
    net::co_spawn(io_, writer(c), net::detached);

    beast::flat_buffer buffer;
    for (;;) {
      buffer.clear();
      co_await c->ws.async_read(buffer, net::redirect_error(net::use_awaitable, ec));
      if (ec || c->closed) co_return failed("read");
      // Any frame counts as a sign of life, not only a ping. Until the link is confirmed the
      // deadline stays at the connect time-out, so incoming frames cannot stretch the handshake.
      if (c->stage == Connection::Stage::connected) c->deadline = Clock::now() + c->heartbeat_limit;
      std::string frame = beast::buffers_to_string(buffer.data());
      if (c->ws.got_binary()) {
        on_binary(*c, std::move(frame));
      } else {
        on_text(*c, frame);
      }
      if (c->closed) co_return c->reason;
    }
  }

  // Closes the connection when its deadline passes: the handshake's time, then the server's
  // heartbeat (ping interval plus ping time-out since the last frame).
  net::awaitable<void> watchdog(std::shared_ptr<Connection> c) {
    while (!c->closed) {
      // The timer is not touched when the deadline moves on: it fires at the old time, finds the
      // new one still ahead and waits again.
      c->deadline_timer.expires_at(c->deadline);
      boost::system::error_code ec;
      co_await c->deadline_timer.async_wait(net::redirect_error(net::use_awaitable, ec));
      if (c->closed) co_return;
      if (Clock::now() >= c->deadline) {
        c->close(c->stage == Connection::Stage::connected ? "ping timeout" : "connection timed out");
      }
    }
  }

  // Writes the outbox one frame at a time; Beast allows one write in flight.
  net::awaitable<void> writer(std::shared_ptr<Connection> c) {
    while (!c->closed) {
      std::shared_ptr<Outgoing> item;
      {
        std::lock_guard lock(mutex_);
        if (!outbox_.empty()) {
          item = std::move(outbox_.front());
          outbox_.pop_front();
        }
      }
      boost::system::error_code ec;
      if (!item) {
        c->wake.expires_at(Clock::time_point::max());
        co_await c->wake.async_wait(net::redirect_error(net::use_awaitable, ec));
        continue;
      }
      co_await c->ws.async_write(net::buffer(item->frame), net::redirect_error(net::use_awaitable, ec));
      item->done(!ec && !c->closed);
      if (ec) c->close(error_text("write", ec));
    }
  }

  void on_text(Connection& c, std::string_view frame) {
    const auto packet = sio::parse_engine_packet(frame);
    if (!packet) return;
    switch (packet->type) {
      case sio::EngineType::open: {
        if (c.stage != Connection::Stage::awaiting_open) return;
        const auto info = sio::parse_open(packet->data);
        if (!info) {
          c.close("invalid open packet");
          return;
        }
        // An interval of 25000 ms and a time-out of 20000 ms allow 45 s of silence before the
        // watchdog closes the link.
        c.heartbeat_limit = std::chrono::milliseconds(info->ping_interval_ms + info->ping_timeout_ms);
        c.stage = Connection::Stage::awaiting_connect;
        send_internal(sio::connect_frame(options_.auth));
        return;
      }
      case sio::EngineType::close:
        c.close("transport close");
        return;
      case sio::EngineType::ping:
        send_internal(std::string(sio::kPongFrame));
        return;
      case sio::EngineType::message:
        on_message(c, packet->data);
        return;
      default:
        return;
    }
  }

  void on_message(Connection& c, std::string_view text) {
    auto packet = sio::parse_socket_packet(text);
    if (!packet || packet->nsp != "/") return;
    switch (packet->type) {
      case sio::SocketType::connect: {
        if (c.stage != Connection::Stage::awaiting_connect) return;
        c.stage = Connection::Stage::connected;
        c.deadline = Clock::now() + c.heartbeat_limit;
        {
          std::lock_guard lock(mutex_);
          // Raised before connect() is told of the success, so an emit right after it returns is
          // not refused. The "connect" event stays queued until start_events() is called.
          link_up_ = true;
        }
        report_first({});
        nlohmann::json notice = packet->data.is_discarded() ? nlohmann::json::object() : packet->data;
        dispatch("connect", ReceivedPayload::text({std::move(notice)}));
        return;
      }
      case sio::SocketType::connect_error: {
        std::string message = "connection refused by the server";
        if (packet->data.is_object() && packet->data.contains("message") && packet->data["message"].is_string()) {
          message = fmt::format("{}: {}", message, packet->data["message"].get<std::string>());
        }
        c.close(std::move(message));
        return;
      }
      case sio::SocketType::disconnect:
        c.close("io server disconnect");
        return;
      case sio::SocketType::event:
        if (c.stage == Connection::Stage::connected) deliver_event(packet->data, nullptr);
        return;
      case sio::SocketType::binary_event:
      case sio::SocketType::binary_ack:
        // A new binary packet drops an earlier one still waiting for attachments. An
        // acknowledgement is collected in the same way, so that its attachments are used up, and
        // is then discarded.
        c.attachments.clear();
        c.pending_binary.reset();
        if (packet->attachments == 0) {
          if (packet->type == sio::SocketType::binary_event && c.stage == Connection::Stage::connected) {
            deliver_event(packet->data, nullptr);
          }
        } else {
          c.pending_binary = std::move(*packet);
        }
        return;
      default:
        return;  // acknowledgements: this client asks for none
    }
  }

  // With two attachments announced, the first frame only fills the list (1 < 2) and the second
  // completes the event. A binary frame that no packet announced is ignored.
  void on_binary(Connection& c, std::string bytes) {
    if (!c.pending_binary) return;
    c.attachments.push_back(std::move(bytes));
    if (c.attachments.size() < c.pending_binary->attachments) return;
    const auto packet = std::move(*c.pending_binary);
    c.pending_binary.reset();
    auto attachments = std::move(c.attachments);
    c.attachments.clear();
    if (packet.type == sio::SocketType::binary_event && c.stage == Connection::Stage::connected) {
      deliver_event(packet.data, &attachments);
    }
  }

  // ["name", args...]: a handler of that name gets the arguments, or for an event with
  // attachments the bytes of the first one.
  void deliver_event(const nlohmann::json& data, const std::vector<std::string>* attachments) {
    // ["volume", 5, true] calls the handler of "volume" with the values 5 and true; ["volume"]
    // calls it with none. Other shapes are ignored.
    if (!data.is_array() || data.empty() || !data[0].is_string()) return;
    const std::string& name = data[0].get_ref<const std::string&>();
    if (attachments && !attachments->empty()) {
      dispatch(name, ReceivedPayload::binary((*attachments)[0]));
      return;
    }
    dispatch(name, ReceivedPayload::text(std::vector<nlohmann::json>(data.begin() + 1, data.end())));
  }

  void dispatch(const std::string& name, ReceivedPayload payload) {
    const auto handler = handlers_.find(name);
    if (handler == handlers_.end()) return;
    // A copy: a handler that ends its own client destroys the registered one while it runs.
    worker_.post([handler = handler->second, payload = std::move(payload)] { handler(payload); });
  }

  // Frames of the protocol itself (connect, pong) go out whether or not the link is up.
  void send_internal(std::string frame) {
    {
      std::lock_guard lock(mutex_);
      outbox_.push_back(std::make_shared<Outgoing>(std::move(frame), false));
    }
    wake_writer();
  }

  void wake_writer() {
    if (current_) current_->wake.cancel();
  }

  void set_link_down() {
    std::deque<std::shared_ptr<Outgoing>> dropped;
    {
      std::lock_guard lock(mutex_);
      link_up_ = false;
      dropped.swap(outbox_);
    }
    for (auto& item : dropped) item->done(false);
  }

  // The last resort when the session ended by an exception. A connect() still waiting gets the
  // reason; no new attempt follows, as the loop that reconnects is gone.
  void end_link(const std::string& why) {
    if (current_) current_->close(why);
    current_.reset();
    set_link_down();
    report_first(fail(why));
  }

  // A promise takes one value, so only the first outcome counts. The session's closing "client
  // stopped" gets through only if cancel() came before the first attempt began.
  void report_first(Status outcome) {
    if (first_reported_) return;
    first_reported_ = true;
    first_outcome_.set_value(std::move(outcome));
  }

  SocketIoOptions options_;
  std::map<std::string, EventHandler> handlers_;  // fixed before connect()
  // Declared ahead of current_ and backoff_timer_, which are built on it: members are destroyed in
  // reverse order, so it outlasts them.
  net::io_context io_{1};
  ssl::context tls_{ssl::context::tls_client};
  std::optional<std::string> tls_error_;
  bool started_ = false;
  std::thread io_thread_;
  EventWorker worker_;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;  // guards link_up_ and outbox_, which emitting threads share
  bool link_up_ = false;
  std::deque<std::shared_ptr<Outgoing>> outbox_;

  // Connection thread only.
  std::shared_ptr<Connection> current_;
  net::steady_timer backoff_timer_;
  std::promise<Status> first_outcome_;
  bool first_reported_ = false;
};

SocketIoClient::SocketIoClient(SocketIoOptions options) : impl_(std::make_shared<Impl>(std::move(options))) {}

// Ends the link and the threads before Impl is released. When a handler destroys its own client,
// the connection thread is still joined, but the event thread is detached and ends once that
// handler returns.
SocketIoClient::~SocketIoClient() { impl_->shutdown(); }

void SocketIoClient::on(std::string event, EventHandler handler) { impl_->on(std::move(event), std::move(handler)); }

Status SocketIoClient::connect() { return impl_->connect(); }

void SocketIoClient::start_events() { impl_->start_events(); }

void SocketIoClient::cancel() { impl_->cancel(); }

bool SocketIoClient::emit(std::string_view event, const nlohmann::json& value) { return impl_->emit(event, value); }

bool SocketIoClient::is_up() const { return impl_->is_up(); }

}  // namespace velmar
