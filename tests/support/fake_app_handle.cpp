/*
 * Records in memory what the code under test asks of its application handle, with one mutex
 * guarding the record and the configured failures. An emitted event is checked against the
 * screens' table, then either refused with a configured text or appended, which wakes threads
 * blocked in wait_for. The queries copy or count under the same lock, so a test may call them
 * while other threads emit. The data paths are worked out from the environment on each call and
 * use no member state.
 */
#include "support/fake_app_handle.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

namespace velmar::testing {

namespace {

// The screens' events and the kind of their payload ("null" or "string"), from the table that
// the front end's tests read too.
const std::map<std::string, std::string, std::less<>>& screen_events() {
  // Built on first use and never freed, so a thread still emitting during process exit finds it
  // intact. A table that cannot be read or parsed throws here, and the next call tries again.
  static const auto* events = [] {
    auto* table = new std::map<std::string, std::string, std::less<>>();
    std::ifstream in(VELMAR_COMMAND_SURFACE_FILE);
    const nlohmann::json surface = nlohmann::json::parse(in);
    for (const auto& event : surface.at("events")) {
      table->emplace(event.at("name").get<std::string>(), event.at("payload").get<std::string>());
    }
    return table;
  }();
  return *events;
}

}  // namespace

Status FakeAppHandle::emit(std::string_view event, const nlohmann::json& payload) {
  // A screen listens by name: an event it does not know, or a payload of another kind, is lost.
  const auto known = screen_events().find(event);
  // Both mismatches mark the test as failed without leaving the function, so the event still goes
  // on to be refused or recorded. For example, an object sent on a "string" event fails the test
  // and still appears in events().
  if (known == screen_events().end()) {
    ADD_FAILURE() << "the screens know no event " << event;
  } else if ((known->second == "null" && !payload.is_null()) ||
             (known->second == "string" && !payload.is_string())) {
    ADD_FAILURE() << "event " << event << " carries " << payload.dump() << ", not " << known->second;
  }
  {
    // The lock ends with this block, so a waiter woken by the notify below does not run straight
    // into a held mutex.
    std::lock_guard lock(mutex_);
    if (const auto failing = failing_events_.find(std::string(event)); failing != failing_events_.end()) {
      return fail(failing->second);
    }
    events_.push_back({std::string(event), payload});
  }
  emitted_.notify_all();
  return {};
}

Result<std::filesystem::path> FakeAppHandle::app_data_dir() const {
  {
    std::lock_guard lock(mutex_);
    if (data_dir_error_) return fail(*data_dir_error_);
  }
  return data_dir();
}

Status FakeAppHandle::restart() {
  std::lock_guard lock(mutex_);
  // Counted before the error check, so restarts() includes the failed attempts.
  ++restarts_;
  if (restart_error_) return fail(*restart_error_);
  return {};
}

void FakeAppHandle::fail_restart(std::string error) {
  std::lock_guard lock(mutex_);
  restart_error_ = std::move(error);
}

void FakeAppHandle::fail_emit(std::string event, std::string error) {
  std::lock_guard lock(mutex_);
  failing_events_[std::move(event)] = std::move(error);
}

void FakeAppHandle::fail_data_dir(std::string error) {
  std::lock_guard lock(mutex_);
  data_dir_error_ = std::move(error);
}

void FakeAppHandle::clear_data_dir_error() {
  std::lock_guard lock(mutex_);
  data_dir_error_.reset();
}

std::filesystem::path FakeAppHandle::data_dir() {
  // As GLib resolves the user data directory.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  // An empty XDG_DATA_HOME counts as unset: with HOME=/tmp/h the base is then /tmp/h/.local/share.
  if (xdg != nullptr && *xdg != '\0') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home != nullptr ? home : "/") / ".local" / "share";
  }
  return base / std::string(kAppIdentifier);
}

std::filesystem::path FakeAppHandle::config_path() { return data_dir() / "config_data.json"; }

std::vector<EmittedEvent> FakeAppHandle::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> FakeAppHandle::event_names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const EmittedEvent& event : events_) names.push_back(event.name);
  return names;
}

size_t FakeAppHandle::count(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(events_.begin(), events_.end(),
                                           [&](const EmittedEvent& e) { return e.name == name; }));
}

void FakeAppHandle::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

int FakeAppHandle::restarts() const {
  std::lock_guard lock(mutex_);
  return restarts_;
}

bool FakeAppHandle::wait_for(std::string_view name, size_t times,
                             std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate runs before the first wait and on each wake-up, so events recorded earlier count
  // and `times` of 0 returns true at once. The mutex is released while waiting, which lets emit
  // append.
  return emitted_.wait_for(lock, timeout, [&] {
    return static_cast<size_t>(std::count_if(
               events_.begin(), events_.end(),
               [&](const EmittedEvent& e) { return e.name == name; })) >= times;
  });
}

}  // namespace velmar::testing
