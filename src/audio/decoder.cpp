#include "audio/decoder.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <mpg123.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace velmar::audio {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

constexpr size_t kBlockSamples = 8192;

std::chrono::nanoseconds frames_to_duration(uint64_t frames, uint32_t rate) {
  uint64_t whole = frames / rate;
  uint64_t rest = frames % rate;
  return std::chrono::seconds(whole) + std::chrono::nanoseconds(rest * 1'000'000'000ull / rate);
}

// Fills out from a block buffer that refill() tops up; refill returns the new block's length,
// 0 at the end.
template <class Refill>
size_t read_blocks(std::span<float> out, std::vector<float>& block, size_t& position,
                   size_t& length, bool& ended, Refill refill) {
  size_t filled = 0;
  while (filled < out.size()) {
    if (position == length) {
      if (ended) break;
      length = refill();
      position = 0;
      if (length == 0) {
        ended = true;
        break;
      }
    }
    size_t count = std::min(out.size() - filled, length - position);
    std::memcpy(out.data() + filled, block.data() + position, count * sizeof(float));
    filled += count;
    position += count;
  }
  return filled;
}

class SndfileDecoder final : public SampleSource {
 public:
  // sf owns its own descriptor and closes it.
  SndfileDecoder(SNDFILE* sf, const SF_INFO& info)
      : sf_(sf), info_(info), block_(kBlockSamples / info.channels * info.channels) {}
  ~SndfileDecoder() override { sf_close(sf_); }

  size_t read(std::span<float> out) override {
    return read_blocks(out, block_, position_, length_, ended_, [this]() -> size_t {
      sf_count_t frames = sf_readf_float(sf_, block_.data(),
                                         static_cast<sf_count_t>(block_.size() / info_.channels));
      return frames > 0 ? static_cast<size_t>(frames) * info_.channels : 0;
    });
  }
  uint16_t channels() const override { return static_cast<uint16_t>(info_.channels); }
  uint32_t sample_rate() const override { return static_cast<uint32_t>(info_.samplerate); }
  std::optional<std::chrono::nanoseconds> total_duration() const override {
    if (info_.frames < 0 || info_.frames == SF_COUNT_MAX) return std::nullopt;
    return frames_to_duration(static_cast<uint64_t>(info_.frames), sample_rate());
  }

 private:
  SNDFILE* sf_;
  SF_INFO info_;
  std::vector<float> block_;
  size_t position_ = 0;
  size_t length_ = 0;
  bool ended_ = false;
};

// The file under the MP3 decoder, read through a buffer of 8192 bytes: the decoder asks for a
// few hundred bytes at a time, which would otherwise be one system call each.
struct BufferedFile {
  explicit BufferedFile(UniqueFd fd) : file(std::move(fd)) {}

  static mpg123_ssize_t read(void* handle, void* destination, size_t wanted) {
    auto* self = static_cast<BufferedFile*>(handle);
    auto* out = static_cast<char*>(destination);
    size_t copied = 0;
    while (copied < wanted) {
      if (self->position == self->length) {
        ssize_t got = ::read(self->file.get(), self->buffer, sizeof self->buffer);
        if (got < 0) {
          if (errno == EINTR) continue;
          return copied > 0 ? static_cast<mpg123_ssize_t>(copied) : -1;
        }
        if (got == 0) break;
        self->start += static_cast<off_t>(self->length);
        self->position = 0;
        self->length = static_cast<size_t>(got);
      }
      size_t count = std::min(wanted - copied, self->length - self->position);
      std::memcpy(out + copied, self->buffer + self->position, count);
      copied += count;
      self->position += count;
    }
    return static_cast<mpg123_ssize_t>(copied);
  }

  static off_t seek(void* handle, off_t offset, int whence) {
    auto* self = static_cast<BufferedFile*>(handle);
    const off_t current = self->start + static_cast<off_t>(self->position);
    off_t target = offset;
    if (whence == SEEK_CUR) target = current + offset;
    if (whence == SEEK_SET || whence == SEEK_CUR) {
      if (target >= self->start && target <= self->start + static_cast<off_t>(self->length)) {
        self->position = static_cast<size_t>(target - self->start);
        return target;
      }
    }
    off_t moved = ::lseek(self->file.get(), whence == SEEK_CUR ? target : offset,
                          whence == SEEK_CUR ? SEEK_SET : whence);
    if (moved < 0) return -1;
    self->start = moved;
    self->position = 0;
    self->length = 0;
    return moved;
  }

  static void cleanup(void*) {}

  UniqueFd file;
  char buffer[8192];
  // File offset of buffer[0], and the bytes of the buffer read and held.
  off_t start = 0;
  size_t position = 0;
  size_t length = 0;
};

class Mpg123Decoder final : public SampleSource {
 public:
  Mpg123Decoder(std::unique_ptr<BufferedFile> file, mpg123_handle* handle, long rate, int channels,
                off_t length)
      : file_(std::move(file)),
        handle_(handle),
        rate_(static_cast<uint32_t>(rate)),
        channels_(static_cast<uint16_t>(channels)),
        length_frames_(length) {}
  ~Mpg123Decoder() override { mpg123_delete(handle_); }

  // Decodes straight into the caller's buffer.
  size_t read(std::span<float> out) override {
    size_t filled = 0;
    // Bounded: a stream of empty frames must not hold the output thread forever.
    int empty_reads = 0;
    while (filled < out.size() && !ended_) {
      size_t done = 0;
      int rc = mpg123_read(handle_, reinterpret_cast<unsigned char*>(out.data() + filled),
                           (out.size() - filled) * sizeof(float), &done);
      filled += done / sizeof(float);
      // A format change is followed by more data; an error or the end closes the file.
      if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) ended_ = true;
      if (done == 0 && ++empty_reads >= 1024) ended_ = true;
    }
    return filled;
  }
  uint16_t channels() const override { return channels_; }
  uint32_t sample_rate() const override { return rate_; }
  std::optional<std::chrono::nanoseconds> total_duration() const override {
    if (length_frames_ < 0) return std::nullopt;
    return frames_to_duration(static_cast<uint64_t>(length_frames_), rate_);
  }

 private:
  std::unique_ptr<BufferedFile> file_;
  mpg123_handle* handle_;
  uint32_t rate_;
  uint16_t channels_;
  off_t length_frames_;
  bool ended_ = false;
};

struct Mpg123Deleter {
  void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};

Result<std::unique_ptr<SampleSource>> open_mpg123(UniqueFd file) {
  static std::once_flag init;
  std::call_once(init, [] { mpg123_init(); });
  // Before the handle, so that it outlives the handle on every way out.
  auto buffered = std::make_unique<BufferedFile>(std::move(file));
  int error = MPG123_OK;
  std::unique_ptr<mpg123_handle, Mpg123Deleter> handle(mpg123_new(nullptr, &error));
  if (!handle) return fail(mpg123_plain_strerror(error));
  auto* mh = handle.get();
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_QUIET, 0.0);
  mpg123_format_none(mh);
  const long* rates = nullptr;
  size_t rate_count = 0;
  mpg123_rates(&rates, &rate_count);
  for (size_t i = 0; i < rate_count; ++i)
    mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

  auto failure = [&]() { return fail(mpg123_strerror(mh)); };
  if (mpg123_replace_reader_handle(mh, &BufferedFile::read, &BufferedFile::seek,
                                   &BufferedFile::cleanup) != MPG123_OK)
    return failure();
  if (mpg123_open_handle(mh, buffered.get()) != MPG123_OK) return failure();
  if (mpg123_scan(mh) != MPG123_OK) return failure();
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK) return failure();
  if (rate <= 0 || channels <= 0) return fail("geçersiz MP3 biçimi");
  // Hold the first frame's format for the whole file, as the pipeline expects.
  mpg123_format_none(mh);
  mpg123_format(mh, rate, channels, MPG123_ENC_FLOAT_32);
  off_t length = mpg123_length(mh);
  if (length == 0) return fail("MP3 çerçevesi bulunamadı");
  return std::unique_ptr<SampleSource>(std::make_unique<Mpg123Decoder>(
      std::move(buffered), handle.release(), rate, channels, length < 0 ? -1 : length));
}

}  // namespace

Result<std::unique_ptr<SampleSource>> open_decoder(UniqueFd file) {
  if (!file) return fail("dosya açık değil");
  // libsndfile gets a descriptor of its own and always closes it: when it refuses a file it
  // closes the descriptor even when told not to, and ours must stay open for the MP3 decoder.
  int own = ::fcntl(file.get(), F_DUPFD_CLOEXEC, 0);
  if (own < 0) return fail(std::strerror(errno));
  SF_INFO info{};
  SNDFILE* sf = sf_open_fd(own, SFM_READ, &info, SF_TRUE);
  std::string sndfile_error;
  if (sf != nullptr) {
    if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG) {
      if (info.channels <= 0 || info.samplerate <= 0) {
        sf_close(sf);
        return fail("geçersiz ses biçimi");
      }
      return std::unique_ptr<SampleSource>(std::make_unique<SndfileDecoder>(sf, info));
    }
    sf_close(sf);
  } else {
    sndfile_error = sf_strerror(nullptr);
  }
  // The duplicate shares the file offset: start the MP3 decoder from the top.
  if (::lseek(file.get(), 0, SEEK_SET) < 0) return fail(std::strerror(errno));
  auto mp3 = open_mpg123(std::move(file));
  if (!mp3 && !sndfile_error.empty()) return fail(sndfile_error);
  return mp3;
}

}  // namespace velmar::audio
