#pragma once
// A reporter for tests, of the engine's and the black list's reports: keeps every report in order.
// Installed for the life of the object.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/player_reporter.h"
#include "library/black_list_reporter.h"

namespace velmar::testing {

struct Report {
  std::string kind;      // "track_start", "is_playing", "column" or "black_list"
  std::string player_id;  // the player's id (track start, playing state)
  nlohmann::json value;  // the file path, the playing state, or the column or black-list payload
};

class RecordingReporter final : public PlayerReporter, public BlackListReporter {
 public:
  void send_player_track_start_update(const AppHandle&, const PlayerOutput& player,
                                      const std::string& file_path) override {
    add({"track_start", player.id, file_path});
  }
  void send_player_is_playing_update(const AppHandle&, const PlayerOutput& player, uint8_t is_playing) override {
    add({"is_playing", player.id, is_playing});
  }
  void send_player_column_update(const AppHandle&, const nlohmann::json& payload) override {
    add({"column", "", payload});
  }
  void sync_black_list_save(const AppHandle&, const nlohmann::json& payload) override {
    add({"black_list", "", payload});
  }

  std::vector<Report> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  std::vector<Report> reports_of(std::string_view kind) const {
    std::vector<Report> found;
    for (const auto& report : reports()) {
      if (report.kind == kind) found.push_back(report);
    }
    return found;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    reports_.clear();
  }

 private:
  void add(Report report) {
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
  }

  mutable std::mutex mutex_;
  std::vector<Report> reports_;
};

// Installs a RecordingReporter behind both seams and puts the dropping ones back at the end of the
// scope.
class ReporterScope {
 public:
  ReporterScope() : recorder_(std::make_shared<RecordingReporter>()) {
    set_player_reporter(recorder_);
    set_black_list_reporter(recorder_);
  }
  ~ReporterScope() {
    set_player_reporter(nullptr);
    set_black_list_reporter(nullptr);
  }
  ReporterScope(const ReporterScope&) = delete;
  ReporterScope& operator=(const ReporterScope&) = delete;

  RecordingReporter& operator*() const { return *recorder_; }
  RecordingReporter* operator->() const { return recorder_.get(); }

 private:
  std::shared_ptr<RecordingReporter> recorder_;
};

}  // namespace velmar::testing
