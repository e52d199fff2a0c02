/*
 * Plays one file from start to end on the calling thread, which blocks meanwhile. An output is
 * opened on the player's device, the file is decoded through the channel and volume stages into
 * the output's sink, and a polling loop waits for the end or a flag. The sink and the progress are
 * shared with other threads, each behind its own mutex, and are published only once the sink has
 * accepted the source.
 */
#include "engine/play_file_once.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "audio/decoder.h"
#include "audio/playback_output.h"
#include "common/text.h"
#include "engine/sample_sources.h"
#include "outputs/output_device.h"

namespace velmar {

namespace {

using Clock = std::chrono::steady_clock;
// Bounds how long a set flag goes unnoticed; a shorter interval reacts sooner but wakes the thread
// more often.
constexpr auto kPollInterval = std::chrono::milliseconds(200);

}  // namespace

OpenedOutput open_player_output(const PlayerOutput& player) {
  auto device = find_output_device(player);
  if (!device) return {OutputState::Missing, device.error(), nullptr};

  // Told apart by asking the device after the failure: its error text says why only in words.
  const auto not_opened = [&](std::string error) {
    // The device is asked right after the failure, so the answer reflects its state at that moment
    // rather than during the attempt itself.
    const OutputState state = (*device)->busy() ? OutputState::Busy : OutputState::Failed;
    return OpenedOutput{state, std::move(error), nullptr};
  };
  auto output = audio::PlaybackOutput::prepare(*device);
  if (!output) return not_opened(fmt::format("Ses çıkışı hazırlanamadı: {}", output.error()));
  if (auto opened = (*output)->open(); !opened)
    return not_opened(fmt::format("Ses çıkışı açılamadı: {}", opened.error()));
  return {OutputState::Ready, {}, std::move(output).value()};
}

Status play_file_once(PlayerOutput player, const std::string& path, const SharedFlag& stop_flag,
                      const SharedFlag& skip_flag, const SinkSlot& current_sink,
                      const SharedVolume& runtime_volume, const ProgressSlot& progress,
                      const SharedFlag& announcement_interrupt) {
  OpenedOutput opened = open_player_output(player);
  if (!opened.output) return fail(std::move(opened.error));
  return play_file_on_output(std::move(opened.output), player, path, stop_flag, skip_flag, current_sink,
                             runtime_volume, progress, announcement_interrupt);
}

Status play_file_on_output(std::unique_ptr<audio::PlaybackOutput> output, const PlayerOutput& player,
                           const std::string& path, const SharedFlag& stop_flag, const SharedFlag& skip_flag,
                           const SinkSlot& current_sink, const SharedVolume& runtime_volume,
                           const ProgressSlot& progress, const SharedFlag& announcement_interrupt) {
  std::shared_ptr<audio::Sink> sink = output->sink();

  audio::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return fail(fmt::format("Dosya açılamadı: {}", std::strerror(errno)));
  auto decoder = audio::open_decoder(std::move(file));
  if (!decoder) return fail(fmt::format("Ses dosyası okunamadı: {}", decoder.error()));
  // Read before the decoder is moved into the source chain below.
  const auto duration = (*decoder)->total_duration();

  // Samples pass from the decoder through the channel stage, which is told the output's channel
  // count, and then through the volume stage.
  auto source = std::make_unique<RuntimeVolumeSource>(
      std::make_unique<ChannelModeSource>(player.channel_mode, std::move(decoder).value(),
                                          output->config().channels),
      runtime_volume);
  if (auto appended = sink->append(std::move(source)); !appended)
    return fail(fmt::format("Ses dosyası okunamadı: {}", appended.error()));

  {
    // The sink and progress locks are taken one after the other, never nested. Pausing takes the
    // progress lock while holding the sink lock, so nesting them the other way round here could
    // deadlock.
    std::lock_guard lock(current_sink->mutex);
    current_sink->value = sink;
  }
  {
    std::lock_guard lock(progress->mutex);
    PlaybackProgress& p = progress->value;
    p.title = utf8_lossy(path);
    p.started_at = Clock::now();
    p.duration_ms = duration ? static_cast<uint64_t>(
                                   std::chrono::duration_cast<std::chrono::milliseconds>(*duration).count())
                             : 0;
    p.position_ms = 0;
    p.running = true;
  }

  // Checked after the sink is published, because a stop requested earlier may have found no sink
  // to act on.
  if (is_set(stop_flag)) {
    sink->stop();
  } else {
    for (;;) {
      if (is_set(skip_flag) || is_set(announcement_interrupt)) {
        sink->stop();
        break;
      }
      if (sink->empty()) break;
      std::this_thread::sleep_for(kPollInterval);
      if (is_set(stop_flag)) {
        sink->stop();
        break;
      }
    }
  }

  {
    // With the slot empty, a later pause or resume cannot act on a finished sink.
    std::lock_guard lock(current_sink->mutex);
    current_sink->value.reset();
  }
  {
    std::lock_guard lock(progress->mutex);
    PlaybackProgress& p = progress->value;
    // Must come before started_at and running are cleared, or the old position_ms would be
    // returned. With a duration of 180000 ms and 180150 ms elapsed, 180000 is kept.
    p.position_ms = reported_elapsed_ms(p, Clock::now());
    p.started_at.reset();
    p.running = false;
  }

  // A device that failed mid-file ended it early; say so rather than report a played file.
  auto device_error = sink->device_error();
  sink.reset();
  output.reset();
  if (device_error) return fail(fmt::format("Ses aygıtı hatası: {}", *device_error));
  return {};
}

}  // namespace velmar
