#include "engine/stream_player.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "audio/decoder.h"
#include "audio/sample_convert.h"
#include "common/log.h"
#include "common/process.h"
#include "common/text.h"
#include "engine/player_runtime.h"
#include "outputs/output_device.h"
#include "store/record_operations.h"

namespace velmar {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kSuperviseStep{300};
constexpr size_t kReadBytes = 8192;
// A read that waits on a silent pipe still looks at the stop flag this often.
constexpr int kReadPollMs = 100;

constexpr const char* kProgram = "ffmpeg";
constexpr const char* kDefaultTitle = "Shoutcast yayını";
constexpr const char* kEndedText = "Shoutcast bitti veya bağlantı koptu.";

const char* format_label(audio::SampleFormat format) {
  switch (format) {
    case audio::SampleFormat::F32: return "32-bit float";
    case audio::SampleFormat::S16: return "16-bit signed";
    case audio::SampleFormat::U16: return "16-bit unsigned";
    case audio::SampleFormat::Other: break;
  }
  return "?";
}

// The output's data callback: the stream straight into float buffers, through a float buffer of
// the same length into 16-bit ones.
audio::DataCallback make_data_callback(std::shared_ptr<StreamSampleBuffer> buffer,
                                       SharedVolume runtime_volume, StreamChannels mode,
                                       uint16_t channels, audio::SampleFormat format) {
  if (format == audio::SampleFormat::F32) {
    return [buffer, runtime_volume, mode, channels](const audio::OutputBuffer& out) {
      const bool sound = write_shoutcast_output_f32(
          std::span<float>(out.f32(), out.samples), channels, *buffer,
          runtime_volume->load(std::memory_order_relaxed), mode);
      return sound ? audio::FillResult::Sound : audio::FillResult::Silence;
    };
  }
  return [buffer, runtime_volume, mode, channels,
          scratch = std::vector<float>()](const audio::OutputBuffer& out) mutable {
    // The output thread hands over periods of one length: this allocates once.
    scratch.assign(out.samples, 0.0f);
    const bool sound = write_shoutcast_output_f32(
        std::span<float>(scratch), channels, *buffer,
        runtime_volume->load(std::memory_order_relaxed), mode);
    audio::convert_samples(scratch.data(), scratch.size(), out);
    return sound ? audio::FillResult::Sound : audio::FillResult::Silence;
  };
}

void shoutcast_stream_error_callback(const std::string& message, bool /*fatal*/) {
  log_err("Shoutcast çıkış akışı hatası: {}", message);
}

// Set by the output thread when the output has failed for good (the device is gone): the stream
// would only go on in silence, so it ends as when the child exits. The wake cuts the supervision
// step short.
using OutputFailed = std::shared_ptr<std::atomic<bool>>;

audio::ErrorCallback make_error_callback(OutputFailed failed, SharedStopWaiter waiter) {
  return [failed, waiter](const std::string& message, bool fatal) {
    if (fatal) {
      failed->store(true, std::memory_order_release);
      waiter->wake();
    }
    shoutcast_stream_error_callback(message, fatal);
  };
}

// Sets is_playing of the player, unless a newer runtime of it has started meanwhile, and never
// to 1 once the runtime is stopped: a stop's own write of 0 must not be undone.
void write_playing_flag(const std::filesystem::path& config_path, const std::string& id,
                        uint8_t is_playing, const SharedFlag& stop_flag,
                        const std::function<bool()>& is_latest) {
  PlayerStateChange change;
  change.is_playing = is_playing;
  write_player_state(config_path, id, change, {is_latest, [&stop_flag] { return is_set(stop_flag); }});
}

}  // namespace

std::vector<std::string> shoutcast_ffmpeg_args(const std::string& link, uint32_t sample_rate) {
  return {"-hide_banner", "-loglevel", "error", "-reconnect", "1", "-reconnect_streamed", "1",
          "-reconnect_delay_max", "5", "-i", link, "-vn", "-f", "f32le", "-ac", "2", "-ar",
          std::to_string(sample_rate), "pipe:1"};
}

void shoutcast_reader_loop(const SharedFlag& stop_flag, StreamSampleBuffer& buffer, int fd) {
  audio::UniqueFd pipe(fd);
  try {
    std::array<uint8_t, kReadBytes> bytes;
    SampleCarry carry;
    std::vector<float> samples;
    samples.reserve(kReadBytes / 4 + 1);
    while (!is_set(stop_flag)) {
      pollfd ready{fd, POLLIN, 0};
      const int polled = ::poll(&ready, 1, kReadPollMs);
      if (polled < 0 && errno == EINTR) continue;
      if (polled < 0) return;
      if (polled == 0) continue;
      const ssize_t got = ::read(fd, bytes.data(), bytes.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      samples.clear();
      decode_f32le(carry, std::span<const uint8_t>(bytes.data(), static_cast<size_t>(got)), samples);
      if (samples.empty()) continue;
      buffer.append(samples);
    }
  } catch (const std::exception& e) {
    log_err("Shoutcast okuma hatası: {}", e.what());
  }
}

std::string play_shoutcast(AppHandle& app, const PlayerOutput& player,
                           const std::filesystem::path& config_path, const std::string& id,
                           const StreamParts& parts, const StreamTry& attempt) {
  if (is_blank(player.shoutcast_link)) return "Shoutcast link boş.";

  auto device = find_output_device(player);
  if (!device) return device.error();
  auto config = (*device)->default_output_config();
  if (!config) return fmt::format("Output config alınamadı: {}", config.error());
  const uint16_t channels = config->channels;
  const uint32_t sample_rate = config->sample_rate;
  const audio::SampleFormat format = config->format;

  if (attempt.first) {
    log_out("FFMPEG PATH: \"{}\"", kProgram);
    std::fflush(stdout);
  }

  std::vector<std::string> argv{kProgram};
  for (auto& arg : shoutcast_ffmpeg_args(player.shoutcast_link, sample_rate)) argv.push_back(std::move(arg));
  auto spawned = spawn_with_stdout_pipe(argv, ChildStdio::Inherit, ChildStdio::Inherit);
  if (!spawned) return fmt::format("ffmpeg başlatılamadı: {}", spawned.error());
  int fd = -1;
  {
    // The slot is empty: one stream per runtime. Whatever it held would be let go below.
    std::optional<Subprocess> earlier;
    std::lock_guard lock(parts.child_slot->mutex);
    fd = spawned->take_stdout();
    earlier = std::exchange(parts.child_slot->value, std::move(*spawned));
  }

  std::thread reader;
  std::unique_ptr<audio::OutputStream> output;
  // This try's end for its reader; the runtime's stop_flag stays as it is, since the runtime
  // may try again.
  const SharedFlag try_over = make_flag();
  // Every way out after the start, an exception's included: the child killed and reaped unless a
  // stop has done so already, the reader joined (it sees the pipe's end), the output released.
  // Running it twice does nothing.
  const auto release = [&] {
    try_over->store(true, std::memory_order_release);
    take_child(parts.child_slot).reset();
    if (reader.joinable()) reader.join();
    output.reset();
  };
  struct OnExit {
    const std::function<void()> run;
    ~OnExit() { run(); }
  } on_exit{release};
  const auto finish = [&](std::string text) {
    release();
    return text;
  };

  if (fd < 0) return finish("ffmpeg stdout alınamadı");
  auto buffer = std::make_shared<StreamSampleBuffer>(sample_rate);
  try {
    reader = std::thread([try_over, buffer, fd] {
      shoutcast_reader_loop(try_over, *buffer, fd);
    });
  } catch (...) {
    ::close(fd);
    throw;
  }

  if (format == audio::SampleFormat::Other)
    return finish(fmt::format("Desteklenmeyen örnek biçimi: {}", config->format_name));
  const auto output_failed = std::make_shared<std::atomic<bool>>(false);
  auto built = (*device)->build_output_stream(
      *config,
      make_data_callback(buffer, parts.runtime_volume, stream_channels(player.channel_mode),
                         channels, format),
      make_error_callback(output_failed, parts.stop_waiter));
  if (!built)
    return finish(fmt::format("Çıkış akışı açılamadı ({}): {}", format_label(format), built.error()));
  output = std::move(built).value();
  if (auto started = output->play(); !started)
    return finish(fmt::format("Çıkış akışı başlatılamadı: {}", started.error()));

  {
    std::lock_guard lock(parts.progress->mutex);
    PlaybackProgress& progress = parts.progress->value;
    const bool named = !is_blank(player.shoutcast_name);
    progress.title = named ? player.shoutcast_name : kDefaultTitle;
    progress.started_at = Clock::now();
    progress.duration_ms = 0;
    progress.position_ms = 0;
    progress.running = true;
  }

  const auto ended = [&] {
    return is_set(parts.stop_flag) || output_failed->load(std::memory_order_acquire);
  };
  bool sounded = false;
  while (!ended()) {
    // Before the exit question: a child that sent its samples and ended within one step has
    // still played.
    if (!sounded && buffer->received()) {
      sounded = true;
      if (attempt.on_sound) attempt.on_sound();
    }
    Result<std::optional<int>> exited = std::optional<int>();
    {
      std::lock_guard lock(parts.child_slot->mutex);
      // Taken out by a stop or a pause, which end it.
      if (!parts.child_slot->value) break;
      exited = parts.child_slot->value->try_wait();
    }
    if (!exited) {
      log_err("ffmpeg durum okunamadı: {}", exited.error());
      break;
    }
    if (*exited) {
      log_err("ffmpeg kapandı: {}", exit_status_text(**exited));
      break;
    }
    parts.stop_waiter->wait_unless(ended, kSuperviseStep);
  }

  release();
  {
    std::lock_guard lock(parts.progress->mutex);
    PlaybackProgress& progress = parts.progress->value;
    progress.started_at.reset();
    progress.position_ms = 0;
    progress.running = false;
  }
  return kEndedText;
}

void run_shoutcast_player(AppHandle& app, const std::filesystem::path& config_path,
                          const std::string& id, const PlayerOutput& player,
                          const StreamParts& parts, const std::function<bool()>& is_latest) {
  const auto stopped = [&] { return is_set(parts.stop_flag); };
  // Registered and not stopped: a stop, a pause, a shutdown, a close and a replacing start all
  // remove the runtime and set its stop_flag.
  const auto goes_on = [&] { return !stopped() && (!is_latest || is_latest()); };

  write_playing_flag(config_path, id, 1, parts.stop_flag, is_latest);
  StreamRetryBackoff backoff;
  PlayerOutput current = player;
  for (bool first = true;; first = false) {
    std::optional<Clock::time_point> sounded;
    StreamTry attempt;
    attempt.first = first;
    attempt.on_sound = [&] {
      sounded = Clock::now();
      // The first try marked the player playing before it began.
      if (first) return;
      write_playing_flag(config_path, id, 1, parts.stop_flag, is_latest);
      if (!stopped()) emit_player_events(app, id);
    };
    // A blank link has nothing to try again, as a folder player without formulas has nothing to
    // play; an edit of the player starts its runtime afresh.
    bool final_end = is_blank(current.shoutcast_link);
    std::string why;
    try {
      why = play_shoutcast(app, current, config_path, id, parts, attempt);
    } catch (const std::exception& e) {
      // A failure of the platform ends the runtime, still leaving the player marked as not
      // playing.
      final_end = true;
      why = e.what();
    }
    const auto played = sounded ? std::chrono::duration_cast<milliseconds>(Clock::now() - *sounded)
                                : milliseconds(0);
    log_err("SHOUTCAST PLAY ERROR: {}", why);
    write_playing_flag(config_path, id, 0, parts.stop_flag, is_latest);
    {
      std::lock_guard lock(parts.progress->mutex);
      parts.progress->value = PlaybackProgress{};
    }
    emit_player_events(app, id);

    if (final_end || !goes_on()) break;
    parts.stop_waiter->wait_unless(stopped, backoff.after_try(played));
    if (!goes_on()) break;
    // The record as it is now: the player may have gone, been shut down or switched to folders
    // meanwhile, and an edited link or name counts from the next try on.
    std::optional<PlayerOutput> fresh;
    try {
      fresh = reread_player(config_path, id);
    } catch (const std::exception& e) {
      log_err("SHOUTCAST PLAY ERROR: {}", e.what());
      break;
    }
    if (!fresh || fresh->is_played_active != 1 || fresh->player_mode != 1) break;
    current = std::move(*fresh);
  }
  // Whatever remains of the runtime counts as stopped.
  parts.stop_flag->store(true, std::memory_order_release);
  parts.stop_waiter->wake();
}

}  // namespace velmar
