#pragma once
// The screens' named commands: a registry that each module fills with its own commands, and
// dispatch_command, which reads a call's arguments, runs the body on the main thread or on the
// task pool and answers the call once.

#include <concepts>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/app_handle.h"
#include "common/result.h"
#include "common/task_pool.h"
#include "store/json_codec.h"

namespace velmar {

// Where a command's body runs.
enum class RunsOn { main, task };

// A command's answer: the JSON text of its result, or the error text that rejects the call.
using CommandResult = Result<std::string>;

struct CommandEntry {
  std::string name;
  RunsOn runs = RunsOn::main;
  // The argument keys in reading order: the required ones, then those a call may leave out.
  std::vector<std::string> arg_keys;
  std::vector<std::string> optional_arg_keys;
  // Reads the arguments, runs the body and encodes its result.
  std::function<CommandResult(AppHandle&, const nlohmann::json& args)> invoke;
};

class CommandRegistry {
 public:
  // Adds a command; a name can be registered once only.
  void add(CommandEntry entry);
  const CommandEntry* find(std::string_view name) const;
  std::size_t size() const { return entries_.size(); }
  // The registered names, in byte order.
  std::vector<std::string> names() const;

 private:
  std::map<std::string, CommandEntry, std::less<>> entries_;
};

// The shell's own rejection texts.
std::string command_not_found_text(std::string_view command);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_arguments_text(std::string_view command, std::string_view key,
                                   std::string_view reason);

// Answers one call; called exactly once, on the thread that ran the body.
using CommandResponder = std::function<void(CommandResult)>;

// Handles one call. False when no command has that name (nothing runs and respond is not
// called). A main command runs here and now; a task command is handed to the pool and
// answered from there when its body has finished.
bool dispatch_command(const CommandRegistry& registry, AppHandle& app, TaskPool& tasks,
                      std::string_view name, nlohmann::json args, CommandResponder respond);

namespace command_detail {

// JSON text of a string; bytes that are not UTF-8 become U+FFFD instead of failing.
std::string encode_text(const std::string& text);

inline std::string encode(std::nullptr_t) { return "null"; }
inline std::string encode(const std::string& text) { return encode_text(text); }
inline std::string encode(const std::optional<std::string>& text) {
  return text ? encode_text(*text) : "null";
}
template <class T>
std::string encode(const T& record) {
  return write_compact<T>(record);
}

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

// Turns whatever a body returns (nothing, a value, a Status or a Result) into an answer.
template <class Body, class... Values>
CommandResult call_body(Body& body, AppHandle& app, Values&&... values) {
  using Returned = std::invoke_result_t<Body&, AppHandle&, Values...>;
  if constexpr (std::is_void_v<Returned>) {
    std::invoke(body, app, std::forward<Values>(values)...);
    return std::string("null");
  } else if constexpr (std::is_same_v<Returned, Status>) {
    Status status = std::invoke(body, app, std::forward<Values>(values)...);
    if (!status) return fail(status.error());
    return std::string("null");
  } else if constexpr (IsResult<Returned>::value) {
    Returned result = std::invoke(body, app, std::forward<Values>(values)...);
    if (!result) return fail(result.error());
    return encode(result.value());
  } else {
    return encode(std::invoke(body, app, std::forward<Values>(values)...));
  }
}

template <class Arg>
constexpr bool is_optional_arg() {
  if constexpr (requires { Arg::optional; }) {
    return Arg::optional;
  } else {
    return false;
  }
}

template <class Arg>
bool read_arg(std::string_view command, const nlohmann::json& args,
              std::optional<typename Arg::type>& out, std::string& error) {
  const auto found = args.find(Arg::key);  // end() for a value that is no object
  if (!args.is_object() || found == args.end()) {
    if constexpr (is_optional_arg<Arg>()) {
      out.emplace();
      return true;
    } else {
      error = missing_key_text(command, Arg::key);
      return false;
    }
  }
  auto value = Arg::read(*found);
  if (!value) {
    error = invalid_arguments_text(command, Arg::key, value.error());
    return false;
  }
  out.emplace(std::move(value).value());
  return true;
}

template <class... Args>
constexpr bool required_before_optional() {
  // A leading false, so that a command without keys has an array too.
  constexpr bool optional[] = {false, is_optional_arg<Args>()...};
  for (std::size_t at = 2; at < std::size(optional); ++at) {
    if (optional[at - 1] && !optional[at]) return false;
  }
  return true;
}

}  // namespace command_detail

// A command whose arguments are read in the order of Args (types of commands/command_args.h),
// the first absent or refused one rejecting the call (an absent args::Optional key reads as no
// value), and handed to the body as body(app, values...). The body may return nothing, a value,
// a Status or a Result<T>.
template <class... Args, class Body>
CommandEntry make_command(std::string name, RunsOn runs, Body body) {
  CommandEntry entry;
  entry.name = name;
  entry.runs = runs;
  static_assert(command_detail::required_before_optional<Args...>(), "optional keys come last");
  (((command_detail::is_optional_arg<Args>() ? entry.optional_arg_keys : entry.arg_keys).emplace_back(Args::key)),
   ...);
  entry.invoke = [name = std::move(name), body = std::move(body)](
                     AppHandle& app, const nlohmann::json& args) mutable -> CommandResult {
    std::tuple<std::optional<typename Args::type>...> values;
    std::string error;
    const bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (command_detail::read_arg<Args>(name, args, std::get<I>(values), error) && ...);
    }(std::index_sequence_for<Args...>{});
    if (!ok) return fail(std::move(error));
    return std::apply(
        [&](auto&... value) { return command_detail::call_body(body, app, std::move(*value)...); },
        values);
  };
  return entry;
}

}  // namespace velmar
