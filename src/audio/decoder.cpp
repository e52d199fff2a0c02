#include "audio/decoder.h"

#include <fmt/format.h>
#include <mpg123.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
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
  SndfileDecoder(UniqueFd file, SNDFILE* sf, const SF_INFO& info)
      : file_(std::move(file)), sf_(sf), info_(info), block_(kBlockSamples / info.channels * info.channels) {}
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
  UniqueFd file_;
  SNDFILE* sf_;
  SF_INFO info_;
  std::vector<float> block_;
  size_t position_ = 0;
  size_t length_ = 0;
  bool ended_ = false;
};

class Mpg123Decoder final : public SampleSource {
 public:
  Mpg123Decoder(UniqueFd file, mpg123_handle* handle, long rate, int channels, off_t length)
      : file_(std::move(file)),
        handle_(handle),
        rate_(static_cast<uint32_t>(rate)),
        channels_(static_cast<uint16_t>(channels)),
        length_frames_(length),
        block_(kBlockSamples) {}
  ~Mpg123Decoder() override { mpg123_delete(handle_); }

  size_t read(std::span<float> out) override {
    return read_blocks(out, block_, position_, length_, ended_, [this]() -> size_t {
      // Bounded: a stream of empty frames must not hold the output thread forever.
      for (int attempt = 0; attempt < 1024; ++attempt) {
        size_t done = 0;
        int rc = mpg123_read(handle_, reinterpret_cast<unsigned char*>(block_.data()),
                             block_.size() * sizeof(float), &done);
        size_t samples = done / sizeof(float);
        if (samples > 0) return samples;
        // A format change is followed by more data; an error or the end closes the file.
        if (rc != MPG123_NEW_FORMAT && rc != MPG123_OK) return 0;
      }
      return 0;
    });
  }
  uint16_t channels() const override { return channels_; }
  uint32_t sample_rate() const override { return rate_; }
  std::optional<std::chrono::nanoseconds> total_duration() const override {
    if (length_frames_ < 0) return std::nullopt;
    return frames_to_duration(static_cast<uint64_t>(length_frames_), rate_);
  }

 private:
  UniqueFd file_;
  mpg123_handle* handle_;
  uint32_t rate_;
  uint16_t channels_;
  off_t length_frames_;
  std::vector<float> block_;
  size_t position_ = 0;
  size_t length_ = 0;
  bool ended_ = false;
};

struct Mpg123Deleter {
  void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};

Result<std::unique_ptr<SampleSource>> open_mpg123(UniqueFd file) {
  static std::once_flag init;
  std::call_once(init, [] { mpg123_init(); });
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
  if (mpg123_open_fd(mh, file.get()) != MPG123_OK) return failure();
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
      std::move(file), handle.release(), rate, channels, length < 0 ? -1 : length));
}

}  // namespace

Result<std::unique_ptr<SampleSource>> open_decoder(UniqueFd file) {
  if (!file) return fail("dosya açık değil");
  SF_INFO info{};
  SNDFILE* sf = sf_open_fd(file.get(), SFM_READ, &info, SF_FALSE);
  std::string sndfile_error;
  if (sf != nullptr) {
    if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG) {
      if (info.channels <= 0 || info.samplerate <= 0) {
        sf_close(sf);
        return fail("geçersiz ses biçimi");
      }
      return std::unique_ptr<SampleSource>(std::make_unique<SndfileDecoder>(std::move(file), sf, info));
    }
    sf_close(sf);
  } else {
    sndfile_error = sf_strerror(nullptr);
  }
  if (::lseek(file.get(), 0, SEEK_SET) < 0) return fail(std::strerror(errno));
  auto mp3 = open_mpg123(std::move(file));
  if (!mp3 && !sndfile_error.empty()) return fail(sndfile_error);
  return mp3;
}

}  // namespace velmar::audio
