#pragma once
// Decoders over an open file: MP3 through libmpg123, WAV, FLAC and libsndfile's other
// formats through libsndfile. Output is 32-bit float, interleaved.

#include <memory>
#include <utility>

#include "audio/sample_source.h"
#include "common/result.h"

namespace velmar::audio {

// Owns a file descriptor; closes it when destroyed.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Reads the format from the file's content, not its name. The length is exact: an MP3 is
// scanned whole first, so a VBR file without a length header still tells its duration.
// The error text is the decoder's.
Result<std::unique_ptr<SampleSource>> open_decoder(UniqueFd file);

}  // namespace velmar::audio
