/*
 * Plays queued sources one after another into device buffers. append brings a source to the
 * output's rate on the caller's thread and queues it under queue_mutex_; render, on the output
 * thread, moves it to current_, and fill reads it into mix_, from which the samples are converted
 * to the buffer's format. stop does not touch current_, which belongs to the output thread: it
 * empties the queue and leaves a flag that the next render acts on.
 */
#include "audio/sink.h"

#include <algorithm>

#include "audio/channel_map.h"
#include "audio/resampler.h"
#include "audio/sample_convert.h"

namespace velmar::audio {

namespace {
// mix_ and each scratch hold this many frames, so fill must not be asked for more at once.
constexpr size_t kChunkFrames = 512;
}  // namespace

struct Sink::Voice {
  std::unique_ptr<SampleSource> source;
  uint16_t channels;
  // Read into first when the source has other channels than the output.
  std::vector<float> scratch;
};

Sink::Sink(uint16_t channels, uint32_t rate)
    : channels_(channels), rate_(rate), mix_(kChunkFrames * channels) {}

Sink::~Sink() = default;

Status Sink::append(std::unique_ptr<SampleSource> source) {
  if (source->channels() == 0) return fail("kaynağın kanalı yok");
  auto resampled = resample_to(std::move(source), rate_);
  if (!resampled) return fail(resampled.error());
  auto voice = std::make_unique<Voice>();
  voice->channels = (*resampled)->channels();
  voice->source = std::move(resampled).value();
  if (voice->channels != channels_) voice->scratch.resize(kChunkFrames * voice->channels);
  std::lock_guard lock(queue_mutex_);
  queue_.push_back(std::move(voice));
  // Counted before the lock is released: the output thread could otherwise finish the voice first
  // and take the unsigned count below zero.
  count_.fetch_add(1);
  has_queued_.store(true, std::memory_order_release);
  return {};
}

void Sink::stop() {
  // Declared outside the locked block, so the dropped sources are destroyed after the mutex is
  // free.
  std::deque<std::unique_ptr<Voice>> dropped;
  {
    std::lock_guard lock(queue_mutex_);
    dropped.swap(queue_);
    // The playing voice is not counted off here but in render, so empty() can stay false until the
    // next buffer.
    count_.fetch_sub(dropped.size());
    has_queued_.store(false, std::memory_order_release);
    stop_requested_.store(true, std::memory_order_release);
  }
}

void Sink::pause() { paused_.store(true, std::memory_order_release); }
void Sink::play() { paused_.store(false, std::memory_order_release); }

bool Sink::empty() const {
  return count_.load(std::memory_order_acquire) == 0 || failed_.load(std::memory_order_acquire);
}

std::optional<std::string> Sink::device_error() const {
  if (!failed_.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard lock(error_mutex_);
  return error_;
}

void Sink::mark_failed(const std::string& message) {
  {
    std::lock_guard lock(error_mutex_);
    if (failed_.load()) return;
    error_ = message;
  }
  // Set after the text is stored, since device_error reads error_ only once it sees this flag.
  failed_.store(true, std::memory_order_release);
}

bool Sink::take_next_voice() {
  // With nothing queued, the output thread goes on without the lock.
  if (!has_queued_.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(queue_mutex_);
  if (queue_.empty()) return false;
  current_ = std::move(queue_.front());
  queue_.pop_front();
  has_queued_.store(!queue_.empty(), std::memory_order_release);
  return true;
}

size_t Sink::fill(size_t frames) {
  size_t done = 0;
  // A source that ends after 200 of 512 frames is followed by the next one from frame 200, with no
  // gap.
  while (done < frames) {
    if (!current_ && !take_next_voice()) break;
    Voice& voice = *current_;
    // A source with the output's channels is read straight into the mix, without a copy.
    const bool direct = voice.channels == channels_;
    float* into = direct ? mix_.data() + done * channels_ : voice.scratch.data();
    size_t wanted = (frames - done) * voice.channels;
    size_t got = voice.source->read(std::span<float>(into, wanted));
    size_t partial = got % voice.channels;
    if (partial != 0) {
      // A source that ends inside a frame: the frame is completed with silence.
      std::fill_n(into + got, voice.channels - partial, 0.0f);
      got += voice.channels - partial;
    }
    size_t got_frames = got / voice.channels;
    if (!direct)
      map_channels(voice.scratch.data(), got_frames, voice.channels, mix_.data() + done * channels_, channels_);
    done += got_frames;
    // A short read means the end. When padding brings got up to wanted, as with 1023 of 1024
    // stereo samples, the voice stays until its next read returns 0.
    if (got < wanted) {
      current_.reset();
      count_.fetch_sub(1);
    }
  }
  std::fill(mix_.begin() + done * channels_, mix_.begin() + frames * channels_, 0.0f);
  return done;
}

FillResult Sink::render(const OutputBuffer& buffer) {
  const size_t frames = buffer.samples / channels_;
  bool stopped = stop_requested_.exchange(false, std::memory_order_acq_rel);
  if (stopped && current_) {
    current_.reset();
    count_.fetch_sub(1);
  }
  // Sound starts at a buffer's first frame: a source appended while this buffer is being made
  // waits for the next one instead of starting after a stretch of silence.
  const bool silent = paused_.load(std::memory_order_acquire) || (!current_ && !take_next_voice());
  const size_t sample_bytes = buffer.format == SampleFormat::F32 ? 4 : 2;
  bool sound = false;
  for (size_t offset = 0; offset < frames; offset += kChunkFrames) {
    const size_t chunk = std::min(kChunkFrames, frames - offset);
    if (silent) {
      std::fill_n(mix_.data(), chunk * channels_, 0.0f);
    } else if (fill(chunk) > 0) {
      sound = true;
    }
    // In stereo S16 the second chunk starts 512 * 2 * 2 = 2048 bytes in.
    OutputBuffer part{buffer.format,
                      static_cast<char*>(buffer.data) + offset * channels_ * sample_bytes,
                      chunk * channels_};
    convert_samples(mix_.data(), chunk * channels_, part);
  }
  if (stopped) return FillResult::Discard;
  return sound ? FillResult::Sound : FillResult::Silence;
}

}  // namespace velmar::audio
