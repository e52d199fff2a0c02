// CPU time of the stream's in-process path for one second of 48 kHz stereo: the pipe reader's
// cutting into floats and appending in 8192-byte reads, then the output callback's fill of 30 ms
// periods with volume and channel mode and the conversion to 16-bit, against a peer that only
// copies the same bytes into floats and converts them (the least any such path must do), in
// alternating rounds of the same run. Prints each round and the median ratio.
//
//   engine_stream_path_bench [seconds of audio, default 600] [rounds, default 5]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "audio/sample_convert.h"
#include "engine/stream_samples.h"

namespace {

constexpr uint32_t kRate = 48000;
constexpr size_t kReadBytes = 8192;
constexpr size_t kPeriodFrames = 1440;

double cpu_now() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// One second of interleaved stereo as raw little-endian bytes.
std::vector<uint8_t> second_of_bytes() {
  std::vector<float> samples(kRate * 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>((i * 7919) % 2000) / 1000.0f - 1.0f;
  std::vector<uint8_t> bytes(samples.size() * 4);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// The stream path; returns a checksum so that nothing is optimised away.
long stream_path(const std::vector<uint8_t>& bytes, int seconds) {
  velmar::StreamSampleBuffer buffer(kRate);
  velmar::SampleCarry carry;
  std::vector<float> samples;
  std::vector<float> scratch(kPeriodFrames * 2);
  std::vector<int16_t> device(kPeriodFrames * 2);
  velmar::audio::OutputBuffer out{velmar::audio::SampleFormat::S16, device.data(), device.size()};
  long sum = 0;
  for (int s = 0; s < seconds; ++s) {
    // 8192-byte reads, a period drained whenever a period's worth is buffered.
    for (size_t at = 0; at < bytes.size(); at += kReadBytes - 1) {
      const size_t length = std::min(kReadBytes - 1, bytes.size() - at);
      samples.clear();
      velmar::decode_f32le(carry, std::span<const uint8_t>(bytes.data() + at, length), samples);
      buffer.append(samples);
      while (buffer.size() >= scratch.size()) {
        std::fill(scratch.begin(), scratch.end(), 0.0f);
        velmar::write_shoutcast_output_f32(scratch, 2, buffer, 80, velmar::StreamChannels::Both);
        velmar::audio::convert_samples(scratch.data(), scratch.size(), out);
        sum += device[0];
      }
    }
  }
  return sum;
}

// The peer: the same bytes copied into floats in the same reads, scaled and converted.
long peer_path(const std::vector<uint8_t>& bytes, int seconds) {
  std::vector<float> samples(kReadBytes / 4 + 1);
  std::vector<int16_t> device(kReadBytes / 4 + 1);
  long sum = 0;
  for (int s = 0; s < seconds; ++s) {
    for (size_t at = 0; at + 4 <= bytes.size(); at += kReadBytes) {
      const size_t count = std::min(kReadBytes, bytes.size() - at) / 4;
      std::memcpy(samples.data(), bytes.data() + at, count * 4);
      for (size_t i = 0; i < count; ++i) device[i] = velmar::audio::f32_to_s16(samples[i] * 0.8f);
      sum += device[0];
    }
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const auto bytes = second_of_bytes();
  std::vector<double> ratios;
  long sink = 0;
  fmt::print("round  stream ms/s  peer ms/s  ratio\n");
  for (int round = 0; round < rounds; ++round) {
    double start = cpu_now();
    sink += stream_path(bytes, seconds);
    const double stream = (cpu_now() - start) * 1000 / seconds;
    start = cpu_now();
    sink += peer_path(bytes, seconds);
    const double peer = (cpu_now() - start) * 1000 / seconds;
    ratios.push_back(stream / peer);
    fmt::print("{:5}  {:11.3f}  {:9.3f}  {:5.2f}\n", round + 1, stream, peer, stream / peer);
  }
  std::sort(ratios.begin(), ratios.end());
  fmt::print("median ratio stream/peer: {:.2f} (checksum {})\n", ratios[ratios.size() / 2], sink & 1);
}
