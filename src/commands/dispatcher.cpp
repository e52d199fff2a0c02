/*
 * Finds a call's entry by name, runs it and hands the answer to the responder, either at once on
 * the calling thread or later from a pool task. Both routes go through run_entry, which turns an
 * exception of the body into an error answer. The registry and the app must outlive the pool's
 * tasks, which hold only a pointer and a reference into them.
 */
#include "commands/dispatcher.h"

#include <exception>
#include <stdexcept>

#include <fmt/format.h>

#include "common/log.h"

namespace velmar {

void CommandRegistry::add(CommandEntry entry) {
  // A copy, because emplace may consume the entry even when the name is taken, and the error text
  // still needs the name.
  const std::string name = entry.name;
  if (!entries_.emplace(name, std::move(entry)).second) {
    throw std::logic_error(fmt::format("command {} registered twice", name));
  }
}

const CommandEntry* CommandRegistry::find(std::string_view name) const {
  // The map's std::less<> compares the string_view directly, so no temporary string is built.
  const auto found = entries_.find(name);
  return found == entries_.end() ? nullptr : &found->second;
}

std::vector<std::string> CommandRegistry::names() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const auto& [name, entry] : entries_) names.push_back(name);
  return names;
}

std::string command_not_found_text(std::string_view command) {
  return fmt::format("command {} not found", command);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} is missing the required key {}", command, key);
}

std::string invalid_arguments_text(std::string_view command, std::string_view key,
                                   std::string_view reason) {
  return fmt::format("invalid arguments for key {} of command {}: {}", key, command, reason);
}

namespace command_detail {

std::string encode_text(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace command_detail

namespace {

// Runs a command to its answer; a body that throws still answers, so no call is left hanging.
CommandResult run_entry(const CommandEntry& entry, AppHandle& app, const nlohmann::json& args) {
  try {
    return entry.invoke(app, args);
  } catch (const std::exception& error) {
    log_err("[command] {}: {}", entry.name, error.what());
    return fail(fmt::format("command {} failed: {}", entry.name, error.what()));
  } catch (...) {
    log_err("[command] {}: unknown exception", entry.name);
    return fail(fmt::format("command {} failed", entry.name));
  }
}

}  // namespace

bool dispatch_command(const CommandRegistry& registry, AppHandle& app, TaskPool& tasks,
                      std::string_view name, nlohmann::json args, CommandResponder respond) {
  const CommandEntry* entry = registry.find(name);
  if (entry == nullptr) return false;
  if (entry->runs == RunsOn::main) {
    respond(run_entry(*entry, app, args));
    return true;
  }
  // The arguments and the responder move into the task, since this call returns before it runs.
  // The entry pointer stays good because a std::map does not relocate its nodes when others are
  // added.
  tasks.spawn([entry, &app, args = std::move(args), respond = std::move(respond)] {
    respond(run_entry(*entry, app, args));
  });
  return true;
}

}  // namespace velmar
