/*
 * Carries calls from the web page to the program and sends the answers back as JSON text. A
 * content manager is made with the injected script and the message handler, and a view is bound to
 * it afterwards; until then each message gets a refusal. An incoming message is checked for its
 * sender's address, type, size and shape, then goes either to the command registry or to the
 * window operations. Commands may finish on another thread, so their answers are posted back to
 * the main thread, where WebKit's objects are used and released.
 */
#include "shell/bridge.h"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/bounded_json.h"
#include "common/task_pool.h"
#include "shell/file_dialogs_gtk.h"
#include "shell/main_thread.h"
#include "shell/scheme.h"
#include "shell/shell.h"

namespace velmar::shell {

namespace {

using nlohmann::json;

constexpr const char* kHandlerName = "velmar";
constexpr const char* kBindingKey = "velmar-bridge-binding";

// Hangs on the content manager and is freed with it. The shell is a plain pointer, so it must
// outlive the content manager.
struct Binding {
  Shell* shell = nullptr;
  WebKitWebView* view = nullptr;  // weak: cleared when the view goes
};

void free_binding(gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  if (binding->view != nullptr) {
    // When the binding goes before the view, GObject must forget this address, or it would later
    // write null into freed memory.
    g_object_remove_weak_pointer(G_OBJECT(binding->view), reinterpret_cast<gpointer*>(&binding->view));
  }
  delete binding;
}

// One call's answer; sent once, on the main thread.
class PendingReply {
 public:
  // Takes its own references to the reply and the context, so that an answer can still be sent
  // after the signal handler has returned.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void send(const std::string& answer_json) {
    JSCValue* value = jsc_value_new_string(context_, answer_json.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

std::string success_answer(const std::string& value_json) {
  // The value is spliced in as it stands, so it must already be valid JSON; a plain text without
  // quotes would break the whole answer.
  return "{\"ok\":true,\"value\":" + value_json + "}";
}

std::string failure_answer(const std::string& error) {
  // Error texts may hold bytes that are not UTF-8, such as a file name; replacing them keeps dump
  // from throwing.
  return json{{"ok", false}, {"error", error}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string answer_of(const CommandResult& result) {
  return result.ok() ? success_answer(result.value()) : failure_answer(result.error());
}

// A missing field and one of another type both give nullopt, so callers treat them alike.
std::optional<std::string> text_field(const json& message, const char* key) {
  const auto found = message.find(key);
  if (found == message.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The page address of a new window: a path of the program, or a full address on app://localhost.
Result<std::string> window_path(const json& options) {
  const auto found = options.find("url");
  if (found == options.end() || found->is_null()) return std::string("/");
  if (!found->is_string()) return fail("the window address must be a string");
  const std::string url = found->get<std::string>();
  if (is_app_uri(url)) {
    // An address that is just the origin leaves an empty rest and becomes the root path.
    const std::string rest = url.substr(kAppOrigin.size());
    return rest.empty() ? std::string("/") : rest;
  }
  // "/settings" passes, but "//host/x" does not: a browser reads two leading slashes as the start
  // of another host. An empty address is refused as well.
  if (!url.empty() && url.front() == '/' && (url.size() < 2 || url[1] != '/')) return url;
  return fail(fmt::format("window address outside the program refused: {}", url));
}

Result<int> int_option(const json& options, const char* key, int fallback) {
  const auto found = options.find(key);
  if (found == options.end() || found->is_null()) return fallback;
  if (!found->is_number()) return fail(fmt::format("window option {} must be a number", key));
  const double number = found->get<double>();
  // The range is checked before the cast, because converting a double that does not fit an int is
  // undefined. Fractions are cut toward zero: 640.9 becomes 640.
  if (number < -100000 || number > 100000) return fail(fmt::format("window option {} is out of range", key));
  return static_cast<int>(number);
}

Result<json> create_window(Shell& shell, const std::string& label, const json& options_in) {
  // Options that are not an object count as none given, so the window opens with the defaults.
  const json options = options_in.is_object() ? options_in : json::object();
  WindowSpec spec;
  spec.label = label;
  auto path = window_path(options);
  if (!path) return fail(path.error());
  spec.path = path.value();
  if (auto title = text_field(options, "title")) spec.title = *title;
  auto width = int_option(options, "width", 800);
  auto height = int_option(options, "height", 600);
  if (!width) return fail(width.error());
  if (!height) return fail(height.error());
  spec.width = width.value();
  spec.height = height.value();
  // One coordinate is enough to place the window, the other then being 0. With neither, the spec's
  // own position is left untouched.
  if (options.contains("x") || options.contains("y")) {
    auto x = int_option(options, "x", 0);
    auto y = int_option(options, "y", 0);
    if (!x) return fail(x.error());
    if (!y) return fail(y.error());
    spec.x = x.value();
    spec.y = y.value();
  }
  const auto resizable = options.find("resizable");
  if (resizable != options.end() && resizable->is_boolean()) spec.resizable = resizable->get<bool>();
  auto opened = shell.windows().open(spec);
  if (!opened) return fail(opened.error());
  return json{{"label", label}};
}

// Find and create are handled before the lookup, since for them a missing window is no error: find
// answers null and create has yet to make it. The remaining operations need an existing window.
Result<json> window_operation(Shell& shell, const json& message) {
  const auto op = text_field(message, "op");
  const auto label = text_field(message, "label");
  if (!op || !label) return fail("window operation without op or label");
  if (*op == "find") {
    return shell.windows().find(*label) ? json{{"label", *label}} : json(nullptr);
  }
  if (*op == "create") {
    const auto options = message.find("options");
    return create_window(shell, *label, options == message.end() ? json::object() : *options);
  }
  GtkWindow* window = shell.windows().find(*label);
  if (window == nullptr) return fail(fmt::format("window not found: {}", *label));
  if (*op == "show") {
    gtk_widget_show(GTK_WIDGET(window));
  } else if (*op == "unminimize") {
    gtk_window_deiconify(window);
  } else if (*op == "focus") {
    gtk_window_present(window);
  } else {
    return fail(fmt::format("unknown window operation: {}", *op));
  }
  return json(nullptr);
}

void handle_invoke(Shell& shell, WebKitWebView* sender, const json& message,
                   std::shared_ptr<PendingReply> reply) {
  const auto command = text_field(message, "command");
  if (!command) {
    reply->send(failure_answer("a command call needs a command name"));
    return;
  }
  const auto args = message.find("args");
  // The reply moves with the answer, so that its last reference (and WebKit's objects in it)
  // is always released on the main thread.
  CommandResponder respond = [reply](CommandResult result) mutable {
    std::string answer = answer_of(result);
    // On the main thread the answer goes out at once, within the dispatch call if the command
    // finished there.
    if (on_main_thread()) {
      reply->send(answer);
    } else {
      // The move leaves this responder without a reply, so it must be called only once.
      post_to_main([reply = std::move(reply), answer = std::move(answer)] { reply->send(answer); });
    }
  };
  // A main-thread command runs within this call: a dialog it opens belongs to the sender.
  const AskingWindowScope asking(shell.windows().label_of(sender));
  const bool handled = dispatch_command(shell.registry(), shell.app(), task_pool(), *command,
                                        args == message.end() ? json::object() : *args, std::move(respond));
  // The responder was given its own reference to the reply, so this one is still valid although
  // the responder has been moved away.
  if (!handled) reply->send(failure_answer(command_not_found_text(*command)));
}

// Each path sends an answer or hands the reply on to a command, and each returns TRUE, which tells
// WebKit that the reply is taken care of, even if it comes later.
gboolean on_message(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  auto* binding = static_cast<Binding*>(g_object_get_data(G_OBJECT(content), kBindingKey));
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  if (binding == nullptr || binding->view == nullptr) {
    pending->send(failure_answer("the bridge is not available here"));
    return TRUE;
  }
  // Only the program's own pages are answered.
  const char* uri = webkit_web_view_get_uri(binding->view);
  // The address is read anew for each message, because the view may have navigated since it was
  // bound.
  if (uri == nullptr || !is_app_uri(uri)) {
    pending->send(failure_answer("the bridge is not available here"));
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    pending->send(failure_answer("malformed bridge message"));
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  auto read = read_bridge_message(text == nullptr ? std::string_view() : std::string_view(text));
  // The parsed message owns its data, so the text can be freed before the result is looked at.
  g_free(text);
  if (!read) {
    pending->send(failure_answer(read.error()));
    return TRUE;
  }
  const json message = std::move(read).value();
  Shell& shell = *binding->shell;
  const auto kind = text_field(message, "kind");
  // A missing kind equals neither name and ends in the malformed answer.
  if (kind == "invoke") {
    handle_invoke(shell, binding->view, message, pending);
  } else if (kind == "window") {
    const auto sender = shell.windows().label_of(binding->view);
    // Only the main window may manage windows. A view without a label is refused too and appears
    // as "?" in the error.
    if (sender != std::string(kMainWindowLabel)) {
      pending->send(failure_answer(
          fmt::format("window operations are not permitted for the window {}", sender.value_or("?"))));
      return TRUE;
    }
    auto result = window_operation(shell, message);
    pending->send(result ? success_answer(result->dump()) : failure_answer(result.error()));
  } else {
    pending->send(failure_answer("malformed bridge message"));
  }
  return TRUE;
}

}  // namespace

Result<json> read_bridge_message(std::string_view text) {
  // The size is tested before parsing, so an oversized message costs no parse. The limit itself is
  // still accepted.
  if (text.size() > kMaxBridgeMessageBytes) {
    return fail(fmt::format("malformed bridge message: larger than {} bytes", kMaxBridgeMessageBytes));
  }
  auto message = parse_bounded_json(text);
  if (!message) return fail(fmt::format("malformed bridge message: {}", message.error()));
  // The handlers look fields up by key, which needs an object; an array or a bare number stops
  // here.
  if (!message->is_object()) return fail("malformed bridge message: not a JSON object");
  return message;
}

WebKitUserContentManager* make_bridge_content_manager(Shell& shell, const std::string& bridge_script) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The script is injected only into pages that match this list, in the top frame, before the
  // page's own scripts run. The list must end with null.
  const gchar* allow[] = {"app://localhost/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  auto* binding = new Binding{&shell, nullptr};
  g_object_set_data_full(G_OBJECT(content), kBindingKey, binding, free_binding);
  // The part after "::" must equal kHandlerName, or the messages would not reach on_message.
  g_signal_connect(content, "script-message-with-reply-received::velmar", G_CALLBACK(on_message), nullptr);
  return content;
}

void bind_bridge_view(WebKitUserContentManager* content, WebKitWebView* view) {
  auto* binding = static_cast<Binding*>(g_object_get_data(G_OBJECT(content), kBindingKey));
  // The first view keeps the binding; a later call for the same content manager changes nothing.
  if (binding == nullptr || binding->view != nullptr) return;
  binding->view = view;
  // GObject sets the field to null when the view is destroyed, which on_message checks before it
  // uses the view.
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&binding->view));
}

}  // namespace velmar::shell
