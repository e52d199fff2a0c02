#include "audio/alsa_output_stream.h"

#include <alsa/asoundlib.h>
#include <fmt/format.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "audio/alsa_pcm.h"

namespace velmar::audio {

namespace {

using Clock = std::chrono::steady_clock;

// A running device that takes no frame for this long is treated as gone.
constexpr auto kStallLimit = std::chrono::seconds(2);
// The longest single wait on the device before the stall check looks again.
constexpr auto kPollTimeout = std::chrono::milliseconds(500);

Result<snd_pcm_format_t> alsa_format(const OutputConfig& config) {
  switch (config.format) {
    case SampleFormat::F32: return SND_PCM_FORMAT_FLOAT_LE;
    case SampleFormat::S16: return SND_PCM_FORMAT_S16_LE;
    case SampleFormat::U16: return SND_PCM_FORMAT_U16_LE;
    case SampleFormat::Other: break;
  }
  return fail(fmt::format("desteklenmeyen örnek biçimi: {}", config.format_name));
}

size_t sample_bytes(SampleFormat format) { return format == SampleFormat::F32 ? 4 : 2; }

// The streams this program holds open, by PCM name.
class HeldOpen {
 public:
  // Registers before the PCM is opened, so that no moment sees it busy and unknown.
  HeldOpen(std::string name, const OutputConfig& config) : name_(std::move(name)) {
    std::lock_guard lock(mutex());
    auto [entry, added] = held().try_emplace(name_, config, 0);
    ++entry->second.second;
  }
  ~HeldOpen() {
    std::lock_guard lock(mutex());
    auto entry = held().find(name_);
    if (entry != held().end() && --entry->second.second == 0) held().erase(entry);
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

  static std::optional<OutputConfig> config_of(const std::string& name) {
    std::lock_guard lock(mutex());
    auto entry = held().find(name);
    if (entry == held().end()) return std::nullopt;
    return entry->second.first;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  // The first opener's configuration and the number of streams open.
  static std::map<std::string, std::pair<OutputConfig, int>>& held() {
    static std::map<std::string, std::pair<OutputConfig, int>> streams;
    return streams;
  }

  std::string name_;
};

class AlsaOutputStream final : public OutputStream {
 public:
  // exit_fd: an eventfd that wakes the output thread out of its poll when the stream closes.
  AlsaOutputStream(std::unique_ptr<HeldOpen> held, snd_pcm_t* pcm, int exit_fd, const OutputConfig& config,
                   snd_pcm_uframes_t period, snd_pcm_uframes_t buffer, snd_pcm_uframes_t wake,
                   std::vector<pollfd> device_fds, DataCallback data, ErrorCallback error)
      : held_(std::move(held)),
        pcm_(pcm),
        exit_fd_(exit_fd),
        config_(config),
        period_frames_(period),
        buffer_frames_(buffer),
        period_time_(std::chrono::microseconds(period * 1000000ull / config.sample_rate)),
        wake_time_(std::chrono::microseconds(wake * 1000000ull / config.sample_rate)),
        frame_bytes_(config.channels * sample_bytes(config.format)),
        data_(std::move(data)),
        error_(std::move(error)),
        period_buffer_(period * frame_bytes_),
        device_fd_count_(device_fds.size()),
        poll_fds_(std::move(device_fds)) {
    poll_fds_.push_back(pollfd{exit_fd_, POLLIN, 0});
    thread_ = std::thread([this] { run(); });
  }

  ~AlsaOutputStream() override {
    {
      std::lock_guard lock(mutex_);
      exit_.store(true);
    }
    wake_.notify_all();
    const uint64_t one = 1;
    // Cannot fail short of a full counter; the thread's bounded waits would see exit_ anyway.
    (void)!::write(exit_fd_, &one, sizeof one);
    thread_.join();
    snd_pcm_close(pcm_);
    ::close(exit_fd_);
  }

  Status play() override {
    {
      std::lock_guard lock(mutex_);
      playing_ = true;
    }
    wake_.notify_all();
    return {};
  }

 private:
  void run() noexcept {
    // Named so that its wake-ups and CPU can be told apart in /proc and by profilers.
    pthread_setname_np(pthread_self(), "audio-out");
    try {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return playing_ || exit_.load(); });
      }
      if (loop()) drain();
    } catch (const std::exception& e) {
      report_fatal(fmt::format("ses çıkış iş parçacığı hatası: {}", e.what()));
    } catch (...) {
      report_fatal("ses çıkış iş parçacığı hatası");
    }
  }

  // Feeds the device until the stream is closed; false after a fatal error. Each wake-up fills
  // every period of room the device has, so the thread wakes once per avail_min, not per period.
  bool loop() {
    snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
    while (!exit_.load()) {
      if (avail < 0) {
        if (!recover(static_cast<int>(avail))) return false;
        avail = snd_pcm_avail_update(pcm_);
        continue;
      }
      if (static_cast<snd_pcm_uframes_t>(avail) < period_frames_) {
        if (!wait_for_room(avail)) return false;
        continue;
      }
      stall_since_.reset();
      for (auto periods = static_cast<snd_pcm_uframes_t>(avail) / period_frames_; periods > 0; --periods) {
        Filled filled = fill_period();
        if (filled == Filled::Failed) return false;
        // Silence, a discard or an idle wait changed what the device holds: look again.
        if (filled != Filled::Sound || exit_.load()) break;
      }
      avail = snd_pcm_avail_update(pcm_);
    }
    return true;
  }

  enum class Filled { Sound, Other, Failed };

  // Makes one period and writes it.
  Filled fill_period() {
    OutputBuffer buffer{config_.format, period_buffer_.data(), period_frames_ * config_.channels};
    FillResult result = data_(buffer);
    if (result == FillResult::Discard) {
      snd_pcm_drop(pcm_);
      snd_pcm_prepare(pcm_);
      frames_since_sound_ = buffer_frames_;
      fed_ = false;
    }
    if (result != FillResult::Sound && !fed_) {
      // Nothing has played since the device was prepared: leave it stopped rather than
      // start it with silence.
      wait_idle();
      return Filled::Other;
    }
    if (!write_period()) return Filled::Failed;
    if (result == FillResult::Sound) {
      fed_ = true;
      frames_since_sound_ = 0;
      idle_since_.reset();
      return Filled::Sound;
    }
    frames_since_sound_ += period_frames_;
    pace_silence();
    return Filled::Other;
  }

  // Writes the whole period even when the stream is closing: it may hold the end of a file
  // whose sink already counts as empty. Bounded by the stall limit.
  bool write_period() {
    snd_pcm_uframes_t done = 0;
    while (done < period_frames_) {
      snd_pcm_sframes_t written =
          snd_pcm_writei(pcm_, period_buffer_.data() + done * frame_bytes_, period_frames_ - done);
      if (written == -EAGAIN) {
        snd_pcm_sframes_t room = 0;
        if (!wait_for_room(room)) return false;
        continue;
      }
      if (written < 0) {
        if (!recover(static_cast<int>(written))) return false;
        continue;
      }
      done += static_cast<snd_pcm_uframes_t>(written);
    }
    return true;
  }

  // Waits until the device has room for a period, or the stream closes, and leaves the room
  // (or an error to recover from) in avail; false after a fatal error. A device that takes
  // nothing for kStallLimit counts as gone.
  bool wait_for_room(snd_pcm_sframes_t& avail) {
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
    int rc = wait_device();
    if (rc < 0) {
      if (!recover(rc)) return false;
      avail = snd_pcm_avail_update(pcm_);
      return true;
    }
    avail = snd_pcm_avail_update(pcm_);
    if (avail < 0 || static_cast<snd_pcm_uframes_t>(avail) >= period_frames_) {
      stall_since_.reset();
      return true;
    }
    if (exit_.load()) return true;
    // Woken without room: do not spin on a device that reports ready too early.
    if (rc > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto now = Clock::now();
    if (!stall_since_) stall_since_ = now;
    if (now - *stall_since_ >= kStallLimit) {
      report_fatal("ses aygıtı veri almıyor");
      return false;
    }
    return true;
  }

  // One bounded poll of the device: 1 when it is ready, 0 when not (yet) or the stream is
  // closing, or an error. Unlike snd_pcm_wait this never polls again on its own, so a device
  // whose descriptors fire without it ever becoming ready cannot hold the thread. The timeout
  // only bounds the stall check: a working device, or the close, wakes the thread first.
  int wait_device() {
    if (device_fd_count_ == 0) {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, wake_time_, [this] { return exit_.load(); });
      return 0;
    }
    // Once closing, the close signal stays readable: the last period's writes wait on the
    // device alone.
    const auto count = static_cast<nfds_t>(device_fd_count_ + (exit_.load() ? 0 : 1));
    int rc = ::poll(poll_fds_.data(), count, static_cast<int>(kPollTimeout.count()));
    if (rc < 0) return errno == EINTR ? 0 : -errno;
    if (rc == 0) return 0;
    unsigned short revents = 0;
    rc = snd_pcm_poll_descriptors_revents(pcm_, poll_fds_.data(), static_cast<unsigned>(device_fd_count_),
                                          &revents);
    if (rc < 0) return rc;
    if (revents & (POLLERR | POLLNVAL)) {
      switch (snd_pcm_state(pcm_)) {
        case SND_PCM_STATE_XRUN: return -EPIPE;
        case SND_PCM_STATE_SUSPENDED: return -ESTRPIPE;
        case SND_PCM_STATE_DISCONNECTED: return -ENODEV;
        default: return -EIO;
      }
    }
    return (revents & POLLOUT) ? 1 : 0;
  }

  // Before the first sound (a file about to be appended) a period's wait, not a longer one,
  // so that the sound starts soon.
  void wait_idle() {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, period_time_, [this] { return exit_.load(); });
  }

  // Underruns and suspends are recovered; anything else ends the stream.
  bool recover(int error) {
    if (error == -EAGAIN) return true;
    int rc = snd_pcm_recover(pcm_, error, 1);
    if (rc == 0) {
      fed_ = false;
      return true;
    }
    report_fatal(snd_strerror(error));
    return false;
  }

  // A device that never blocks would take silence as fast as the thread can make it: keep
  // silence at most one buffer ahead of real time.
  void pace_silence() {
    auto now = Clock::now();
    if (!idle_since_) {
      idle_since_ = now;
      idle_frames_ = 0;
    }
    idle_frames_ += period_frames_;
    double played = std::chrono::duration<double>(now - *idle_since_).count() * config_.sample_rate;
    double ahead = static_cast<double>(idle_frames_) - played - static_cast<double>(buffer_frames_);
    if (ahead <= 0) return;
    auto pause = std::chrono::duration<double>(ahead / config_.sample_rate);
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, pause, [this] { return exit_.load(); });
  }

  // Lets the sound still in the device play out, bounded by the buffer's length.
  void drain() {
    if (frames_since_sound_ >= buffer_frames_) return;
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
    auto deadline = Clock::now() + kOutputBufferTime * 2;
    while (Clock::now() < deadline) {
      if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING) return;
      snd_pcm_sframes_t delay = 0;
      if (snd_pcm_delay(pcm_, &delay) < 0) return;
      const auto left = delay - static_cast<snd_pcm_sframes_t>(frames_since_sound_);
      if (left <= 0) return;
      // Sleeps until the sound should have played out, then checks: a few wake-ups, not one
      // every few milliseconds.
      std::this_thread::sleep_for(std::chrono::microseconds(left * 1000000 / config_.sample_rate) +
                                  std::chrono::milliseconds(1));
    }
  }

  void report_fatal(const std::string& message) {
    try {
      if (error_) error_(message, true);
    } catch (...) {
    }
  }

  // First: released after the PCM has been closed.
  std::unique_ptr<HeldOpen> held_;
  snd_pcm_t* pcm_;
  int exit_fd_;
  OutputConfig config_;
  snd_pcm_uframes_t period_frames_;
  snd_pcm_uframes_t buffer_frames_;
  std::chrono::microseconds period_time_;
  // How long the device takes to free avail_min frames.
  std::chrono::microseconds wake_time_;
  size_t frame_bytes_;
  DataCallback data_;
  ErrorCallback error_;
  std::vector<std::byte> period_buffer_;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool playing_ = false;
  std::atomic<bool> exit_{false};

  // Output thread only. The device's descriptors, then the close signal.
  size_t device_fd_count_;
  std::vector<pollfd> poll_fds_;
  std::optional<Clock::time_point> stall_since_;
  std::optional<Clock::time_point> idle_since_;
  uint64_t idle_frames_ = 0;
  snd_pcm_uframes_t frames_since_sound_ = 0;
  // Sound was written since the device was last prepared.
  bool fed_ = false;

  std::thread thread_;
};

}  // namespace

std::optional<OutputConfig> config_held_open(const std::string& name) {
  return HeldOpen::config_of(name);
}

Result<std::unique_ptr<OutputStream>> open_alsa_output_stream(const std::string& name,
                                                              const OutputConfig& config,
                                                              DataCallback data,
                                                              ErrorCallback error) {
  auto format = alsa_format(config);
  if (!format) return fail(format.error());
  if (config.channels == 0 || config.sample_rate == 0) return fail("geçersiz çıkış yapılandırması");

  auto held = std::make_unique<HeldOpen>(name, config);
  snd_pcm_t* raw = nullptr;
  int rc = snd_pcm_open(&raw, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (rc < 0) return fail(fmt::format("{}: {}", name, snd_strerror(rc)));
  PcmPtr pcm(raw);
  auto check = [&](int result, const char* what) -> Status {
    if (result < 0) return fail(fmt::format("{}: {}: {}", name, what, snd_strerror(result)));
    return {};
  };

  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  if (auto s = check(snd_pcm_hw_params_any(raw, hw), "hw params"); !s) return fail(s.error());
  if (auto s = check(snd_pcm_hw_params_set_access(raw, hw, SND_PCM_ACCESS_RW_INTERLEAVED), "access"); !s)
    return fail(s.error());
  if (auto s = check(snd_pcm_hw_params_set_format(raw, hw, *format), "format"); !s)
    return fail(s.error());
  if (auto s = check(snd_pcm_hw_params_set_channels(raw, hw, config.channels), "channels"); !s)
    return fail(s.error());
  if (auto s = check(snd_pcm_hw_params_set_rate(raw, hw, config.sample_rate, 0), "rate"); !s)
    return fail(s.error());
  auto buffer_time = static_cast<unsigned>(kOutputBufferTime.count());
  auto period_time = static_cast<unsigned>(kOutputPeriodTime.count());
  int dir = 0;
  if (auto s = check(snd_pcm_hw_params_set_buffer_time_near(raw, hw, &buffer_time, &dir), "buffer time"); !s)
    return fail(s.error());
  dir = 0;
  if (auto s = check(snd_pcm_hw_params_set_period_time_near(raw, hw, &period_time, &dir), "period time"); !s)
    return fail(s.error());
  if (auto s = check(snd_pcm_hw_params(raw, hw), "hw params"); !s) return fail(s.error());

  snd_pcm_uframes_t period = 0;
  snd_pcm_uframes_t buffer = 0;
  snd_pcm_hw_params_get_period_size(hw, &period, &dir);
  snd_pcm_hw_params_get_buffer_size(hw, &buffer);
  if (period == 0 || buffer < period) return fail(fmt::format("{}: unusable buffer size", name));

  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  if (auto s = check(snd_pcm_sw_params_current(raw, sw), "sw params"); !s) return fail(s.error());
  snd_pcm_sw_params_set_start_threshold(raw, sw, std::min(buffer, period * 2));
  // Woken when half the buffer (in whole periods) is free: the other half still plays while the
  // thread refills, so a wake-up that comes late does not run the device dry.
  const snd_pcm_uframes_t wake = std::max<snd_pcm_uframes_t>(1, buffer / 2 / period) * period;
  snd_pcm_sw_params_set_avail_min(raw, sw, wake);
  if (auto s = check(snd_pcm_sw_params(raw, sw), "sw params"); !s) return fail(s.error());
  if (auto s = check(snd_pcm_prepare(raw), "prepare"); !s) return fail(s.error());

  // The device's descriptors do not change while it is open: taken once, not at every wait.
  std::vector<pollfd> fds;
  if (int count = snd_pcm_poll_descriptors_count(raw); count > 0) {
    fds.resize(static_cast<size_t>(count));
    count = snd_pcm_poll_descriptors(raw, fds.data(), static_cast<unsigned>(count));
    if (auto s = check(count, "poll descriptors"); !s) return fail(s.error());
    fds.resize(static_cast<size_t>(count));
  }
  const int exit_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (exit_fd < 0) return fail(fmt::format("{}: eventfd: {}", name, std::strerror(errno)));

  try {
    auto stream = std::make_unique<AlsaOutputStream>(std::move(held), pcm.get(), exit_fd, config, period,
                                                     buffer, wake, std::move(fds), std::move(data),
                                                     std::move(error));
    pcm.release();
    return std::unique_ptr<OutputStream>(std::move(stream));
  } catch (const std::exception& e) {
    // The output thread could not be started.
    ::close(exit_fd);
    return fail(fmt::format("{}: {}", name, e.what()));
  }
}

}  // namespace velmar::audio
