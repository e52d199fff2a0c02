#pragma once
// A stored Socket.IO client for tests: records what is emitted and answers with a set outcome.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "socket/socket_client.h"

namespace velmar::testing {

class RecordingSocketClient : public SocketClient {
 public:
  explicit RecordingSocketClient(bool sends) : sends_(sends) {}

  bool emit(std::string_view event, const nlohmann::json& value) override {
    {
      std::lock_guard lock(mutex_);
      emitted_.push_back({{"event", std::string(event)}, {"value", value}});
    }
    changed_.notify_all();
    return sends_;
  }

  // Waits until at least count emissions were made; false on time-out.
  bool wait_for(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return emitted_.size() >= count; });
  }

  std::vector<nlohmann::json> emitted() const {
    std::lock_guard lock(mutex_);
    return emitted_;
  }

 private:
  const bool sends_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<nlohmann::json> emitted_;
};

// Stores a client for the life of a test and empties the slot again afterwards.
class StoredSocketClient {
 public:
  explicit StoredSocketClient(bool sends) : client_(std::make_shared<RecordingSocketClient>(sends)) {
    store_socket_client(client_);
  }
  ~StoredSocketClient() { store_socket_client(nullptr); }
  RecordingSocketClient& operator*() { return *client_; }
  RecordingSocketClient* operator->() { return client_.get(); }

 private:
  std::shared_ptr<RecordingSocketClient> client_;
};

}  // namespace velmar::testing
