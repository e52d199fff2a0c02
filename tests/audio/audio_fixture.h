#pragma once
// Real ALSA devices for tests, defined in the test HOME's .asoundrc, and test audio files.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmar::testing {

// Builds ~/.asoundrc. Capture devices take everything at once (a file plugin over null) and
// keep one raw file per opening; test devices run in real time (a plugin built with the tests).
class AlsaTestDevices {
 public:
  explicit AlsaTestDevices(std::filesystem::path home);

  // Raw captures land in capture_dir()/NAME_RATE_CHANNELS_BITS.raw, numbered after the first.
  void add_capture_device(const std::string& name, const std::string& description = "");
  // A real-time device; options are extra fields of its block (format, rate, channels,
  // fail_after_frames, stall_after_frames, underrun_at_frames, suspend_at_frames, exclusive,
  // unplugged PATH: gone while that file exists).
  // Captures go to capture_dir()/NAME.raw, a transfer log to capture_dir()/NAME.log and its
  // underruns, suspends, prepares and resumes to capture_dir()/NAME.events.
  void add_test_device(const std::string& name, const std::string& options = "");
  // Any further text for the file.
  void add_raw(const std::string& text);
  // Makes "default" a plug over the named device.
  void set_default(const std::string& name);
  // Writes the file; call after the last add.
  void write() const;

  std::filesystem::path capture_dir() const { return home_ / "captures"; }
  // The raw capture files of a capture device, oldest first.
  std::vector<std::filesystem::path> captures(const std::string& name) const;

 private:
  std::filesystem::path home_;
  std::string text_;
  std::string default_;
};

std::vector<float> read_f32(const std::filesystem::path& path);
std::vector<int16_t> read_s16(const std::filesystem::path& path);
std::vector<uint16_t> read_u16(const std::filesystem::path& path);

enum class WavSamples { Float32, Int16 };

// Writes interleaved samples as a WAV file.
void write_wav(const std::filesystem::path& path, int channels, int rate,
               const std::vector<float>& samples, WavSamples kind = WavSamples::Float32);
// Writes interleaved samples as a FLAC file (16-bit).
void write_flac(const std::filesystem::path& path, int channels, int rate,
                const std::vector<float>& samples);
// A sine tone, the same on every channel.
std::vector<float> sine(double frequency, int channels, int rate, double seconds, float amplitude = 0.5f);
// An MP3 made by ffmpeg: a VBR tone without a Xing/LAME length header, with ID3v2 and ID3v1 tags.
void write_vbr_mp3(const std::filesystem::path& path, double frequency, int rate, double seconds);
// The bytes of a stereo MP3 tone without tags or length header (made by ffmpeg at scratch).
std::string bare_mp3_frames(const std::filesystem::path& scratch, double frequency, int rate,
                            double seconds);

// An MP3 that a strict format check refuses although an MP3 decoder plays it.
struct Mp3Clip {
  std::string what;
  std::string bytes;
  // Bytes of the frames cut from the front.
  size_t cut;
};
std::vector<Mp3Clip> mp3_clips_a_strict_reader_refuses(const std::string& frames);

// Frequency of a tone from its zero crossings, on one channel of interleaved samples.
double tone_frequency(const std::vector<float>& samples, int channels, int channel, int rate);

}  // namespace velmar::testing
