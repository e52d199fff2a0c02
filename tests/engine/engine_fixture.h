#pragma once
// Shared set-up of the engine suites: a temporary home with a document, a test app handle, a
// recording reporter, and a file player that behaves like the audio pipeline's (sink in the slot,
// progress, stop and skip) without a sound card, recording what it plays.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/sample_source.h"
#include "audio/sink.h"
#include "common/path_text.h"
#include "engine/file_player.h"
#include "engine/player_runtime.h"
#include "engine/time_of_day.h"
#include "store/document_store.h"
#include "store/records.h"
#include "support/eventually.h"
#include "support/fake_app_handle.h"
#include "support/recording_reporter.h"
#include "support/temp_home.h"

namespace velmar::testing {

using namespace std::chrono_literals;

// Silence that never ends: keeps a sink busy until it is stopped.
class EndlessSilence final : public audio::SampleSource {
 public:
  size_t read(std::span<float> out) override {
    std::fill(out.begin(), out.end(), 0.0f);
    return out.size();
  }
  uint16_t channels() const override { return 2; }
  uint32_t sample_rate() const override { return 48000; }
  std::optional<std::chrono::nanoseconds> total_duration() const override { return std::nullopt; }
};

// A sink without an output: stop, pause and play act on it as on a playing one.
inline std::shared_ptr<audio::Sink> idle_sink() {
  auto sink = std::make_shared<audio::Sink>(2, 48000);
  EXPECT_TRUE(sink->append(std::make_unique<EndlessSilence>()).ok());
  return sink;
}

// One file as the fake player saw it.
struct Played {
  std::string path;
  const std::atomic<bool>* stop_flag;  // which runtime played it
  bool cut = false;                    // ended by stop, skip or interrupt
};

class FakeFilePlayer {
 public:
  // How long a file plays (while not paused); files whose name contains "bad" fail.
  std::chrono::milliseconds length = 20ms;
  std::chrono::milliseconds linger_after_stop = 0ms;  // as the real poll's delay
  uint64_t duration_ms = 60000;                       // what the "decoder" reports
  // Called on the playback thread when a file starts (its index and path).
  std::function<void(size_t index, const std::string& path, const PlayerRuntimeHandle& parts)> on_start;

  Status play(const PlayerOutput& player, const std::string& path, const PlayerRuntimeHandle& parts) {
    if (path.find("bad") != std::string::npos) {
      return fail("Ses dosyası okunamadı: unsupported format");
    }
    auto sink = idle_sink();
    {
      std::lock_guard lock(parts.current_sink->mutex);
      parts.current_sink->value = sink;
    }
    {
      std::lock_guard lock(parts.progress->mutex);
      parts.progress->value = {path, std::chrono::steady_clock::now(), duration_ms, 0, true};
    }
    size_t index;
    {
      std::lock_guard lock(mutex_);
      index = played_.size();
      played_.push_back({path, parts.stop_flag.get(), false});
    }
    changed_.notify_all();
    if (on_start) on_start(index, path, parts);

    bool cut = false;
    auto left = length;
    while (true) {
      if (parts.stop_flag->load() || parts.skip_flag->load() || parts.announcement_interrupt->load() ||
          sink->empty()) {
        cut = true;
        break;
      }
      if (left <= 0ms) break;
      std::this_thread::sleep_for(2ms);
      // A paused sink holds the file where it is; pause and resume freeze and restart the progress.
      std::lock_guard lock(parts.progress->mutex);
      if (parts.progress->value.running) left -= 2ms;
    }
    if (parts.stop_flag->load()) std::this_thread::sleep_for(linger_after_stop);
    {
      std::lock_guard lock(parts.current_sink->mutex);
      parts.current_sink->value.reset();
    }
    {
      std::lock_guard lock(parts.progress->mutex);
      freeze_progress(parts.progress->value, std::chrono::steady_clock::now());
    }
    {
      std::lock_guard lock(mutex_);
      played_[index].cut = cut;
    }
    return {};
  }

  std::vector<Played> played() const {
    std::lock_guard lock(mutex_);
    return played_;
  }
  // The played files' names (last path component).
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (const auto& p : played()) names.emplace_back(path_file_name(p.path).value_or(""));
    return names;
  }
  bool wait_for_plays(size_t count, std::chrono::milliseconds timeout = 5s) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return played_.size() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Played> played_;
};

// An active advertisement rule: a block of `count` files from `folder` after every `every` songs.
inline AdvertisementArea advertisement_rule(std::string id, std::string folder, uint32_t every,
                                            uint32_t count) {
  AdvertisementArea area;
  area.id = std::move(id);
  area.active = true;
  area.folder_path = std::move(folder);
  area.every_song_count = every;
  area.play_ad_count = count;
  return area;
}

inline PlayerOutput folder_player(std::string id, std::string formules, std::optional<int64_t> region_id) {
  PlayerOutput player;
  player.id = std::move(id);
  player.player_name = "Zone " + player.id;
  player.channel_mode = "LR";
  player.device_key = "zone__2ch__48000hz";
  player.name = "zoneA";
  player.channels = 2;
  player.sample_rate = 48000;
  player.player_mode = 0;
  player.is_played_active = 1;
  player.volume_level = 80;
  player.player_formules = std::move(formules);
  player.app_region_and_player_id = region_id;
  return player;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto resolved = audio_outputs_path(app);
    ASSERT_TRUE(resolved.ok()) << resolved.error();
    config_path = *resolved;
    set_file_player([this](const PlayerOutput& player, const std::string& path, const PlayerRuntimeHandle& parts) {
      return files.play(player, path, parts);
    });
    set_output_check([this](const PlayerOutput&) -> OpenedOutput {
      ++output_checks;
      if (output_missing) return {OutputState::Missing, "Ses kartı bulunamadı: zoneA", nullptr};
      if (output_busy) return {OutputState::Busy, "Ses çıkışı açılamadı: zoneA: Device or resource busy", nullptr};
      return {};
    });
  }

  void TearDown() override {
    std::vector<std::string> ids;
    {
      std::lock_guard lock(PLAYER_RUNTIMES.mutex);
      for (const auto& [id, handle] : PLAYER_RUNTIMES.runtimes) ids.push_back(id);
    }
    for (const auto& id : ids) stop_player_runtime(id);
    EXPECT_TRUE(eventually([] { return live_playback_threads() == 0; }, 10s));
    set_file_player(nullptr);
    set_output_check(nullptr);
    set_utc_clock(nullptr);
  }

  // A folder of the given file names under the temporary home.
  std::string make_folder(const std::string& name, const std::vector<std::string>& files_in_it) {
    const auto folder = home.root() / "music" / name;
    std::filesystem::create_directories(folder);
    for (const auto& file : files_in_it) write_file(folder / file, "x");
    return folder.string();
  }

  void save(const AudioOutputsConfig& config) { ASSERT_TRUE(write_json(config_path, config).ok()); }
  AudioOutputsConfig load() const { return read_audio_outputs(config_path); }
  PlayerOutput load_player(const std::string& id) const {
    for (const auto& player : load().players) {
      if (player.id == id) return player;
    }
    ADD_FAILURE() << "no player " << id;
    return {};
  }

  std::optional<PlayerRuntimeHandle> runtime(const std::string& id) const {
    std::lock_guard lock(PLAYER_RUNTIMES.mutex);
    auto found = PLAYER_RUNTIMES.runtimes.find(id);
    if (found == PLAYER_RUNTIMES.runtimes.end()) return std::nullopt;
    return found->second;
  }

  bool thread_ended(const std::string& id, std::chrono::milliseconds timeout = 5s) const {
    return eventually([&] { return live_playback_threads(id) == 0; }, timeout);
  }

  // Sets the local clock to a fixed minute of the day.
  static void set_local_time(int hour, int minute) {
    const auto utc = std::chrono::system_clock::time_point(
        std::chrono::seconds(20000 * 86400LL + hour * 3600 + minute * 60 - LOCAL_UTC_OFFSET_SECS));
    set_utc_clock([utc] { return utc; });
  }

  TempHome home;
  FakeAppHandle app;
  ReporterScope reports;
  FakeFilePlayer files;
  // The output that the fake file player plays on: set to make it missing or busy; each look is
  // counted.
  std::atomic<bool> output_missing{false};
  std::atomic<bool> output_busy{false};
  std::atomic<int> output_checks{0};
  std::filesystem::path config_path;
};

}  // namespace velmar::testing
