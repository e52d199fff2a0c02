#pragma once
// A live MP3 stream on http://127.0.0.1:PORT/live for any number of listeners at once: the
// bytes of one file sent round and round at the file's own byte rate, so that a real ffmpeg
// reading it sees an endless live source and can connect again after every restart of its
// player. One thread serves every listener; it is joined when the source goes.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace velmar::testing {

class LiveMp3Source {
 public:
  // bytes: whole MP3 frames of a constant bit rate, so that they loop without a gap.
  LiveMp3Source(std::string bytes, double bytes_per_second);
  ~LiveMp3Source();
  LiveMp3Source(const LiveMp3Source&) = delete;
  LiveMp3Source& operator=(const LiveMp3Source&) = delete;

  std::string url() const;
  // Listeners connected since the start, and those connected now.
  uint64_t listeners_served() const { return served_.load(); }
  uint64_t listeners_now() const { return connected_.load(); }

 private:
  void serve();

  std::string bytes_;
  double bytes_per_second_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> served_{0};
  std::atomic<uint64_t> connected_{0};
  std::thread thread_;
};

// A stereo tone as MP3 frames at 128 kbit/s without tags or length header, made by ffmpeg.
std::string constant_rate_mp3(double frequency, double seconds);
inline constexpr double kConstantRateMp3BytesPerSecond = 128000.0 / 8;

}  // namespace velmar::testing
