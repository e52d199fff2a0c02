/*
 * Keeps the reporter in use in one PortSlot, which the getter and the setter both reach through
 * reporter_slot, with DroppingReporter named as the type that discards what it is given.
 */
#include "library/black_list_reporter.h"

#include "common/port_slot.h"

namespace velmar {

namespace {

class DroppingReporter final : public BlackListReporter {
 public:
  void sync_black_list_save(const AppHandle&, const nlohmann::json&) override {}
};

PortSlot<BlackListReporter, DroppingReporter>& reporter_slot() {
  return port_slot<BlackListReporter, DroppingReporter>();
}

}  // namespace

std::shared_ptr<BlackListReporter> black_list_reporter() { return reporter_slot().get(); }

void set_black_list_reporter(std::shared_ptr<BlackListReporter> replacement) {
  reporter_slot().set(std::move(replacement));
}

}  // namespace velmar
