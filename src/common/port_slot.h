#pragma once
// The implementation in use of a port: an interface that a lower module calls and a higher module
// (or a test) fills. Starts with, and falls back to, the port's default implementation; readers
// get a shared pointer, so a replacement never pulls the object from under a running call.
//
// Each port's slot lives in a function-local static that is never destroyed (port_slot below):
// detached threads may still reach the port while the process exits.

#include <memory>
#include <mutex>
#include <utility>

namespace velmar {

template <class Port, class Default>
class PortSlot {
 public:
  std::shared_ptr<Port> get() {
    std::lock_guard lock(mutex_);
    return current_;
  }

  // Null puts the default back.
  void set(std::shared_ptr<Port> replacement) {
    if (!replacement) replacement = std::make_shared<Default>();
    std::lock_guard lock(mutex_);
    current_ = std::move(replacement);
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<Port> current_ = std::make_shared<Default>();
};

// The one slot of a port with its default implementation.
template <class Port, class Default>
PortSlot<Port, Default>& port_slot() {
  static auto* const instance = new PortSlot<Port, Default>;
  return *instance;
}

}  // namespace velmar
