/*
 * Supplies audio tests with ALSA devices that record what is played, with generated sound files,
 * and with a way to measure a recorded tone. Device definitions collect in text_ and have no
 * effect until write() puts them into .asoundrc, so devices are added first and opened afterwards.
 * What they record lands as raw files in the capture directory, where captures() and the typed
 * readers pick it up. Sound files come from libsndfile, or from the ffmpeg program for MP3.
 */
#include "audio/audio_fixture.h"

#include <alsa/asoundlib.h>
#include <fmt/format.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "support/temp_home.h"

namespace velmar::testing {

AlsaTestDevices::AlsaTestDevices(std::filesystem::path home) : home_(std::move(home)) {
  // Created up front because captures() iterates over the directory, which throws if it does not
  // exist.
  std::filesystem::create_directories(capture_dir());
}

// The null slave discards the sound while the file plugin keeps a copy. ALSA fills %r, %c and %b
// with rate, channels and sample bits, as in zoneA_48000_2_32.raw. With truncate off, a repeated
// opening gets a numbered file instead of overwriting the earlier capture.
void AlsaTestDevices::add_capture_device(const std::string& name, const std::string& description) {
  // Doubled braces are literal ones to fmt; the single ones take the arguments.
  text_ += fmt::format(
      "pcm.{0} {{ type file slave.pcm \"null\" file \"{1}/{0}_%r_%c_%b.raw\" format \"raw\" "
      "truncate false hint {{ show on description \"{2}\" }} }}\n",
      name, capture_dir().string(), description.empty() ? name : description);
}

// The options are pasted into the definition as ALSA configuration text, such as "rate 44100". The
// capture is called name.raw, without the underscore that captures() looks for after the name.
void AlsaTestDevices::add_test_device(const std::string& name, const std::string& options) {
  text_ += fmt::format(
      "pcm.{0} {{ type velmar_test capture \"{1}/{0}.raw\" log \"{1}/{0}.log\" "
      "events \"{1}/{0}.events\" {2} "
      "hint {{ show on description \"{0}\" }} }}\n",
      name, capture_dir().string(), options);
}

// Taken verbatim, so braces are written singly here.
void AlsaTestDevices::add_raw(const std::string& text) { text_ += text + "\n"; }

void AlsaTestDevices::set_default(const std::string& name) { default_ = name; }

void AlsaTestDevices::write() const {
  // Registers the plugin's library under the type name that add_test_device uses.
  std::string text = fmt::format("pcm_type.velmar_test {{ lib \"{}\" }}\n", VELMAR_TEST_PCM_PLUGIN);
  // text_ is kept, so adding a device and writing again yields the earlier devices too.
  text += text_;
  // The exclamation mark replaces ALSA's own default instead of merging with it, and plug converts
  // formats the target does not take.
  if (!default_.empty()) text += fmt::format("pcm.!default {{ type plug slave.pcm \"{}\" }}\n", default_);
  write_file(home_ / ".asoundrc", text);
  // ALSA keeps the configuration it read first; a test process may write a new one.
  snd_config_update_free_global();
}

std::vector<std::filesystem::path> AlsaTestDevices::captures(const std::string& name) const {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(capture_dir())) {
    std::string file = entry.path().filename().string();
    // The underscore keeps a search for "zoneA" from matching the files of "zoneAB".
    if (file.rfind(name + "_", 0) == 0 && file.find(".raw") != std::string::npos)
      files.push_back(entry.path());
  }
  // name.raw comes before name.raw.1, name.raw.2, ...
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    // Compared as numbers because text order would put .raw.10 before .raw.2.
    auto number = [](const std::filesystem::path& p) {
      std::string ext = p.extension().string();
      return ext == ".raw" ? 0 : std::stoi(ext.substr(1));
    };
    return number(a) < number(b);
  });
  return files;
}

namespace {
template <class T>
std::vector<T> read_raw(const std::filesystem::path& path) {
  std::string bytes = read_file(path);
  // The division drops an incomplete last sample: 10 bytes read as float give 2 values.
  std::vector<T> values(bytes.size() / sizeof(T));
  // An empty or missing capture: memcpy must not see the empty vector's null data.
  if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
  return values;
}

void write_sndfile(const std::filesystem::path& path, int format, int channels, int rate,
                   const std::vector<float>& samples) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = format;
  SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
  // There is no handle after a failed open, so the reason is asked for with a null one.
  if (sf == nullptr) throw std::runtime_error(sf_strerror(nullptr));
  // Samples beyond full scale clip instead of wrapping around.
  sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // Counts frames, not samples: 7 stereo values make 3 frames, and the last value is not written.
  sf_writef_float(sf, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
  sf_close(sf);
}
}  // namespace

std::vector<float> read_f32(const std::filesystem::path& path) { return read_raw<float>(path); }
std::vector<int16_t> read_s16(const std::filesystem::path& path) { return read_raw<int16_t>(path); }
std::vector<uint16_t> read_u16(const std::filesystem::path& path) { return read_raw<uint16_t>(path); }

void write_wav(const std::filesystem::path& path, int channels, int rate,
               const std::vector<float>& samples, WavSamples kind) {
  int subtype = kind == WavSamples::Float32 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16;
  write_sndfile(path, SF_FORMAT_WAV | subtype, channels, rate, samples);
}

void write_flac(const std::filesystem::path& path, int channels, int rate,
                const std::vector<float>& samples) {
  // Samples are stored as 16-bit integers, so what is read back matches the floats only to within
  // rounding.
  write_sndfile(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, channels, rate, samples);
}

std::vector<float> sine(double frequency, int channels, int rate, double seconds, float amplitude) {
  // Rounded, so that a product just below a whole number does not lose a frame; 0.5 s at 44100
  // gives 22050.
  size_t frames = static_cast<size_t>(std::llround(seconds * rate));
  std::vector<float> samples(frames * channels);
  for (size_t f = 0; f < frames; ++f) {
    float value = amplitude * static_cast<float>(std::sin(2 * M_PI * frequency * f / rate));
    // Each channel of a frame gets the same value.
    std::fill_n(samples.begin() + f * channels, channels, value);
  }
  return samples;
}

namespace {
// Takes the arguments by value because execvp wants mutable strings; the pointers refer to this
// copy.
void run_ffmpeg(std::vector<std::string> args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stream buffers inherited
    // from the test process, and 127 reaches the parent as a failure.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("ffmpeg failed");
}

std::string tone_source(double frequency, int rate, double seconds) {
  return fmt::format("sine=frequency={}:sample_rate={}:duration={}", frequency, rate, seconds);
}
}  // namespace

// Quality mode gives a variable bit rate, and without the Xing header the file does not state its
// frame count. The title puts an ID3v2 tag in front, and an ID3v1 tag follows the audio.
void write_vbr_mp3(const std::filesystem::path& path, double frequency, int rate, double seconds) {
  run_ffmpeg({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
              tone_source(frequency, rate, seconds), "-ac", "2", "-c:a", "libmp3lame", "-q:a", "4",
              "-write_xing", "0", "-write_id3v1", "1", "-metadata", "title=Test", path.string()});
}

// With the tags and the Xing header off, the bytes start directly with an audio frame, which lets
// callers prepend or cut data at known places. The format is named outright, so the scratch path
// needs no .mp3 extension.
std::string bare_mp3_frames(const std::filesystem::path& scratch, double frequency, int rate,
                            double seconds) {
  run_ffmpeg({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
              tone_source(frequency, rate, seconds), "-ac", "2", "-c:a", "libmp3lame", "-q:a", "4",
              "-write_xing", "0", "-id3v2_version", "0", "-f", "mp3", scratch.string()});
  return read_file(scratch);
}

std::vector<Mp3Clip> mp3_clips_a_strict_reader_refuses(const std::string& frames) {
  // An ID3v2.4 tag holding one title frame; its size does not count the padding behind it.
  std::string title = std::string("TIT2") + std::string("\0\0\0\x05\0\0", 6) + "\x03Test";
  const auto size = static_cast<uint32_t>(title.size());
  std::string tag = std::string("ID3\x04\0\0", 6);
  // ID3 sizes use seven bits per byte, high part first: the 15 bytes here become 0, 0, 0, 15, and
  // 200 would become 0, 0, 1, 72.
  for (int shift : {21, 14, 7, 0}) tag.push_back(static_cast<char>((size >> shift) & 0x7f));
  tag += title;
  // Cut inside the first frame, as a clip cut from a stream starts.
  const size_t cut = std::min<size_t>(100, frames.size());
  // The last value of each clip is how many bytes of frames are missing from its start: 0 where
  // data was only put in front, otherwise the cut.
  return {
      {"zero bytes before the first frame", std::string(2000, '\0') + frames, 0},
      {"junk before the first frame", std::string(1200, 'j') + frames, 0},
      {"an ID3 tag followed by padding", tag + std::string(3000, '\0') + frames, 0},
      {"a clip that starts mid-frame", frames.substr(cut), cut},
  };
}

// Averages over the whole periods between the first and last rising crossing, so silence before or
// after the tone does not skew the result, while a gap inside lowers it. Crossings at frames 100,
// 200 and 300 at 48000 give 2 * 48000 / 200 = 480 Hz.
double tone_frequency(const std::vector<float>& samples, int channels, int channel, int rate) {
  // Rising crossings with hysteresis, so that near-silent noise does not count.
  constexpr float kThreshold = 0.05f;
  size_t frames = samples.size() / channels;
  size_t crossings = 0;
  size_t first = 0, last = 0;
  bool low = false;
  for (size_t f = 0; f < frames; ++f) {
    float value = samples[f * channels + channel];
    // A crossing counts only after a dip below -0.05, so a signal that stays within the threshold
    // yields 0.
    if (value < -kThreshold) {
      low = true;
    } else if (value > kThreshold && low) {
      low = false;
      if (crossings == 0) first = f;
      last = f;
      ++crossings;
    }
  }
  // A single crossing spans no period and would make the divisor below zero.
  if (crossings < 2) return 0;
  return static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}

}  // namespace velmar::testing
