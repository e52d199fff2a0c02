#pragma once
// A PlayerEngine for tests: records every call in order, answers the skip as configured, and
// notes a call made while CONFIG_LOCK is held (the commands must call the engine after their
// store cycle). Installed for the life of the object.

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "library/player_engine.h"
#include "store/document_store.h"

namespace velmar::testing {

struct EngineCall {
  std::string what;  // "stop", "next" or "apply"
  std::string id;
  PlayerOutput player;   // for "apply": the player handed over
  bool under_config_lock = false;
};

class FakePlayerEngine final : public PlayerEngine {
 public:
  void stop_player_runtime(std::string_view id) override {
    std::lock_guard lock(mutex_);
    running_.erase(std::string(id));
    add_locked({"stop", std::string(id), {}, config_lock_held()});
  }
  Status next_player_track_internal(std::string_view id) override {
    std::lock_guard lock(mutex_);
    add_locked({"next", std::string(id), {}, config_lock_held()});
    if (!running_.count(std::string(id))) return fail("Player çalışmıyor.");
    return {};
  }
  void apply_player_runtime_by_current_schedule(AppHandle&, const std::filesystem::path&,
                                                PlayerOutput player) override {
    std::lock_guard lock(mutex_);
    const std::string id = player.id;
    add_locked({"apply", id, std::move(player), config_lock_held()});
  }
  std::string runtime_title(std::string_view id) override {
    std::lock_guard lock(mutex_);
    const auto found = titles_.find(std::string(id));
    return found == titles_.end() ? std::string() : found->second;
  }

  // A running player: the skip succeeds for it, and it reports the title.
  void set_running(const std::string& id, const std::string& title = {}) {
    std::lock_guard lock(mutex_);
    running_.insert(id);
    titles_[id] = title;
  }

  std::vector<EngineCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // "what:id" per call, in order.
  std::vector<std::string> call_names() const {
    std::vector<std::string> names;
    for (const auto& call : calls()) names.push_back(call.what + ":" + call.id);
    return names;
  }
  bool any_under_config_lock() const {
    for (const auto& call : calls()) {
      if (call.under_config_lock) return true;
    }
    return false;
  }

 private:
  // glibc's try_lock fails (EBUSY) also for the calling thread's own hold of a plain mutex.
  static bool config_lock_held() {
    if (!CONFIG_LOCK.try_lock()) return true;
    CONFIG_LOCK.unlock();
    return false;
  }
  void add_locked(EngineCall call) { calls_.push_back(std::move(call)); }

  mutable std::mutex mutex_;
  std::vector<EngineCall> calls_;
  std::set<std::string> running_;
  std::map<std::string, std::string> titles_;
};

// Installs a FakePlayerEngine and puts the engine itself back at the end of the scope.
class PlayerEngineScope {
 public:
  PlayerEngineScope() : engine_(std::make_shared<FakePlayerEngine>()) { set_player_engine(engine_); }
  ~PlayerEngineScope() { set_player_engine(nullptr); }
  PlayerEngineScope(const PlayerEngineScope&) = delete;
  PlayerEngineScope& operator=(const PlayerEngineScope&) = delete;

  FakePlayerEngine& operator*() const { return *engine_; }
  FakePlayerEngine* operator->() const { return engine_.get(); }

 private:
  std::shared_ptr<FakePlayerEngine> engine_;
};

}  // namespace velmar::testing
