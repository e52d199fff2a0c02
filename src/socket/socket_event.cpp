/*
 * Turns one device event into a JSON body and carries it to the server by HTTPS POST, by the
 * socket connection, or by both. Each send reads the identity from the settings document again,
 * wraps it with the event name, payload and send time, and hands the body to the transport. Errors
 * travel upwards as failed results until the combined send turns them, and exceptions, into plain
 * objects with a status of false. Log lines are made from a masked copy of the body, not from the
 * one that is sent.
 */
#include "socket/socket_event.h"

#include <future>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "common/bounded_json.h"
#include "common/local_address.h"
#include "common/log.h"
#include "common/process.h"
#include "common/text.h"
#include "common/time_text.h"
#include "socket/https_client.h"
#include "socket/server_origin.h"
#include "socket/socket_client.h"
#include "store/document_store.h"

#ifndef VELMAR_APP_VERSION
#error "VELMAR_APP_VERSION must be defined by the build"
#endif

namespace velmar {

namespace {

// Any internet address serves: connecting a UDP socket only asks the routing table.
constexpr const char* kRouteProbeAddress = "8.8.8.8";

// Invalid UTF-8 in a string becomes the replacement character instead of making dump() throw, so a
// stray byte in a payload cannot stop an event or its log line.
std::string compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json failure_object(const std::string& message) {
  return nlohmann::json{{"message", message}, {"status", false}};
}

// Empty when the command fails or prints invalid UTF-8; device_os is then just "linux aarch64 ".
std::string kernel_release() {
  auto output = run_capture_stdout({"uname", "-r"});
  if (!output.ok() || !is_valid_utf8(*output)) return "";
  return std::string(trim_unicode_whitespace(*output));
}

}  // namespace

nlohmann::json parse_server_answer(const std::optional<std::string>& body) {
  if (!body) return nullptr;
  // Tested ahead of the parser, so the answer is null however the parser treats such a mark. A
  // body holding the literal `null` gives the same result as no body.
  if (body->starts_with("\xEF\xBB\xBF")) return nullptr;
  auto parsed = parse_bounded_json(*body);
  if (!parsed) return nullptr;
  return std::move(parsed).value();
}

nlohmann::json device_meta_from_settings(const AppSettings& settings) {
  return nlohmann::json{
      {"branch_name", settings.branch_name},
      {"branch_websocket_name", settings.branch_connection_code},
      {"device_name", settings.app_name},
      {"device_secret", settings.device_secret},
      {"device_uid", settings.device_uid},
      {"device_websocket_name", settings.app_connection_code},
  };
}

Result<nlohmann::json> get_device_meta(const AppHandle& app) {
  auto path = audio_outputs_path(app);
  if (!path.ok()) return fail(path.error());
  return device_meta_from_settings(read_audio_outputs(*path).settings);
}

nlohmann::json build_device_runtime_payload(const AppHandle&) {
  const std::string release = kernel_release();
  const auto address = local_ipv4_toward(kRouteProbeAddress, 80);
  nlohmann::json runtime;
  runtime["app_version"] = VELMAR_APP_VERSION;
  runtime["device_type"] = "raspberry_pi";
  runtime["device_os"] = fmt::format("{} {} {}", "linux", "aarch64", release);
  runtime["device_ip"] = address.value_or("");
  runtime["connection_status"] = "online";
  runtime["last_connected_at"] = utc_now_text();
  runtime["last_seen_at"] = utc_now_text();
  runtime["is_active"] = true;
  return runtime;
}

nlohmann::json build_device_event_body(nlohmann::json device, std::string_view event_name,
                                       nlohmann::json payload) {
  nlohmann::json body;
  body["device"] = std::move(device);
  body["event_name"] = std::string(event_name);
  body["payload"] = std::move(payload);
  body["sent_at"] = utc_now_text();
  return body;
}

// The secret "ab" is not part of "***" and gets that mask; the secret "*" is, so it gets
// "[hidden]". An empty value needs its own test, because find("") matches at 0 and would pick the
// second mask.
nlohmann::json mask_device_secret(nlohmann::json device) {
  if (!device.is_object()) return device;
  auto secret = device.find("device_secret");
  if (secret != device.end()) {
    const std::string value = secret->is_string() ? secret->get<std::string>() : secret->dump();
    // Two masks without a character in common: a secret is inside at most one of them.
    const std::string mask =
        value.empty() || std::string("***").find(value) == std::string::npos ? "***" : "[hidden]";
    *secret = mask;
  }
  return device;
}

std::string loggable_device_event_body(const nlohmann::json& body) {
  nlohmann::json shown = body;
  auto device = shown.find("device");
  if (device != shown.end()) *device = mask_device_secret(std::move(*device));
  return compact(shown);
}

Result<nlohmann::json> post_event(const AppHandle& app, std::string_view path,
                                  std::string_view event_name, const nlohmann::json& payload) {
  auto device = get_device_meta(app);
  if (!device.ok()) return fail(device.error());

  // A path that does not start with "/" could move the request to another host
  // ("https://origin@elsewhere"); only the built-in origin may be reached.
  if (!path.starts_with('/')) {
    return fail(fmt::format("[socket.sync] POST hatası: path must start with '/': {}", path));
  }
  const std::string url = fmt::format("{}{}", api_base_url(), path);

  const auto uid = device->find("device_uid");
  // `uid` points into *device, which is moved into the body further down, so this test has to stay
  // ahead of that move.
  if (uid == device->end() || !uid->is_string() ||
      is_blank(uid->get_ref<const std::string&>())) {
    return fail(std::string(kBlankDeviceUidError));
  }

  const nlohmann::json body = build_device_event_body(std::move(*device), event_name, payload);
  log_out("[socket.sync] POST URL => {}\n[socket.sync] POST BODY => {}", url, loggable_device_event_body(body));

  auto response = https_post_json(url, compact(body));
  if (!response.ok()) return fail(fmt::format("[socket.sync] POST hatası: {}", response.error()));

  const long code = response->status_code;
  // Any HTTP answer is a success of the call; `status` alone tells whether the server accepted the
  // event: 204 gives true, 302 and 404 give false.
  return nlohmann::json{
      {"result", parse_server_answer(response->body)},
      {"status", code >= 200 && code <= 299},
      {"statusCode", code},
  };
}

Result<nlohmann::json> emit_event(const AppHandle& app, std::string_view event_name,
                                  const nlohmann::json& payload) {
  auto device = get_device_meta(app);
  if (!device.ok()) return fail(device.error());
  const bool sent =
      emit_socket("device:event", build_device_event_body(std::move(*device), event_name, payload));
  // `connected` is asked after the emit, so it can differ from `status`: a link lost just after
  // the event went out gives false beside true.
  return nlohmann::json{{"connected", is_socket_connected()}, {"status", sent}};
}

nlohmann::json send_both(const AppHandle& app, std::string_view path, std::string_view event_name,
                         const nlohmann::json& payload) {
  // Runs one half and turns a failed result or an exception into an object, so a failing half
  // cannot keep the other from running and posting.get() has nothing to rethrow.
  auto as_object = [](auto run) -> nlohmann::json {
    try {
      auto outcome = run();
      return outcome.ok() ? std::move(*outcome) : failure_object(outcome.error());
    } catch (const std::exception& error) {
      return failure_object(error.what());
    } catch (...) {
      return failure_object("unknown error");
    }
  };
  auto post_half = [&app, path = std::string(path), name = std::string(event_name), copy = payload] {
    return post_event(app, path, name, copy);
  };

  // The POST runs on a thread of its own while this one emits; both are awaited.
  std::future<nlohmann::json> posting;
  try {
    // Capturing by reference holds because the result is awaited before these locals go out of
    // scope.
    posting = std::async(std::launch::async, [&] { return as_object(post_half); });
  } catch (const std::system_error&) {
    // No thread to be had: the two halves run one after the other.
  }
  nlohmann::json socket = as_object([&] { return emit_event(app, event_name, payload); });
  // `posting` is valid only if the thread started; otherwise the POST has not run yet and runs
  // here.
  nlohmann::json post = posting.valid() ? posting.get() : as_object(post_half);

  // Read before both objects are moved into the answer. The null default makes a missing `status`
  // compare unequal to true.
  const bool status = post.value("status", nlohmann::json()) == true ||
                      socket.value("status", nlohmann::json()) == true;
  return nlohmann::json{{"post", std::move(post)}, {"socket", std::move(socket)}, {"status", status}};
}

}  // namespace velmar
