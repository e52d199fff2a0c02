/*
 * Lists ALSA's playback devices and finds out what each can do by opening its PCM. The host turns
 * ALSA's device hints into devices that hold little more than an optional name; each question then
 * opens the PCM anew, so an answer holds only for that moment. A busy device counts as playable,
 * and its configuration is taken from the stream that holds it, if there is one. Playing itself is
 * passed on to open_alsa_output_stream.
 */
#include "audio/alsa_host.h"

#include <alsa/asoundlib.h>
#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <mutex>

#include "audio/alsa_output_stream.h"
#include "audio/alsa_pcm.h"

namespace velmar::audio {

namespace {

// ALSA prints its own errors on stderr by default; ours carry them in error texts instead.
void quiet_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// The handler is global to the process, so setting it once is enough. Both the host and the
// devices call this, since a device can be used without a host.
void silence_alsa_errors() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(quiet_alsa_error); });
}

// ALSA allocates the text and leaves freeing it to the caller. A missing field comes back as an
// empty string.
std::string hint_field(void* hint, const char* id) {
  char* value = snd_device_name_get_hint(hint, id);
  if (value == nullptr) return {};
  std::string text(value);
  std::free(value);
  return text;
}

// Opens the PCM for playback; the error is ALSA's negative error code.
int open_playback(const std::string& name, PcmPtr& pcm) {
  silence_alsa_errors();
  snd_pcm_t* raw = nullptr;
  // Without SND_PCM_NONBLOCK, opening a device in use could wait for it to come free; with it the
  // answer is -EBUSY at once, which can_play and busy rely on.
  int rc = snd_pcm_open(&raw, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (rc == 0) pcm.reset(raw);
  return rc;
}

}  // namespace

const char* sample_format_text(SampleFormat format) {
  switch (format) {
    case SampleFormat::F32: return "32-bit float";
    case SampleFormat::S16: return "16-bit signed";
    case SampleFormat::U16: return "16-bit unsigned";
    case SampleFormat::Other: break;
  }
  return "other";
}

// Fails for a device whose hint carried no name; such devices stay in the list.
Result<std::string> AlsaDevice::name() const {
  if (!name_) return fail("device name unavailable");
  return *name_;
}

// A device that answers "busy" is there: another stream holds it, often one of our own players
// on the other channel of the same card.
bool AlsaDevice::can_play() const {
  if (!name_) return false;
  PcmPtr pcm;
  int rc = open_playback(*name_, pcm);
  return rc == 0 || rc == -EBUSY;
}

// True only for -EBUSY: a device that is missing or fails in another way is not busy.
bool AlsaDevice::busy() const {
  if (!name_) return false;
  PcmPtr pcm;
  return open_playback(*name_, pcm) == -EBUSY;
}

// Settles channels, then rate, then format. Each choice narrows the same parameter set, so the
// later tests ask only for what works together with the earlier choices. The parameters are never
// installed on the PCM. A mono device without 48000 Hz but with 44100 Hz gives 1 channel at 44100.
Result<OutputConfig> AlsaDevice::default_output_config() const {
  if (!name_) return fail("device name unavailable");
  PcmPtr pcm;
  int rc = open_playback(*name_, pcm);
  if (rc == -EBUSY) {
    // Held by us: the configuration it was opened with, so that a scan during playback keeps
    // the output's identity.
    if (auto held = config_held_open(*name_)) return *held;
  }
  // Also reached by a busy device with no held configuration.
  if (rc < 0) return fail(fmt::format("{}: {}", *name_, snd_strerror(rc)));
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  rc = snd_pcm_hw_params_any(pcm.get(), hw);
  if (rc < 0) return fail(fmt::format("{}: {}", *name_, snd_strerror(rc)));
  snd_pcm_hw_params_set_access(pcm.get(), hw, SND_PCM_ACCESS_RW_INTERLEAVED);

  OutputConfig config;
  unsigned channels = 2;
  // The test returns 0 when stereo works. Otherwise the smallest count is taken: a device with 8
  // to 16 channels gives 8.
  if (snd_pcm_hw_params_test_channels(pcm.get(), hw, 2) != 0) {
    rc = snd_pcm_hw_params_get_channels_min(hw, &channels);
    if (rc < 0) return fail(fmt::format("{}: {}", *name_, snd_strerror(rc)));
  }
  if (channels == 0 || channels > UINT16_MAX)
    return fail(fmt::format("{}: unusable channel count {}", *name_, channels));
  snd_pcm_hw_params_set_channels(pcm.get(), hw, channels);
  config.channels = static_cast<uint16_t>(channels);

  unsigned rate = 0;
  for (unsigned wanted : {48000u, 44100u}) {
    if (snd_pcm_hw_params_test_rate(pcm.get(), hw, wanted, 0) == 0) {
      rate = wanted;
      break;
    }
  }
  if (rate == 0) {
    // The call replaces rate with the nearest one the device has, so a device that stops at 32000
    // reports 32000.
    rate = 48000;
    int dir = 0;
    rc = snd_pcm_hw_params_set_rate_near(pcm.get(), hw, &rate, &dir);
    if (rc < 0) return fail(fmt::format("{}: {}", *name_, snd_strerror(rc)));
  } else {
    snd_pcm_hw_params_set_rate(pcm.get(), hw, rate, 0);
  }
  config.sample_rate = rate;

  static constexpr std::array<std::pair<snd_pcm_format_t, SampleFormat>, 3> kPreferred = {{
      {SND_PCM_FORMAT_FLOAT_LE, SampleFormat::F32},
      {SND_PCM_FORMAT_S16_LE, SampleFormat::S16},
      {SND_PCM_FORMAT_U16_LE, SampleFormat::U16},
  }};
  for (auto [alsa_format, format] : kPreferred) {
    if (snd_pcm_hw_params_test_format(pcm.get(), hw, alsa_format) == 0) {
      config.format = format;
      config.format_name = snd_pcm_format_name(alsa_format);
      return config;
    }
  }
  // None of the preferred formats fits: the first one the device accepts, in ALSA's numbering, is
  // reported as Other, and only its name tells which it is.
  for (int f = 0; f <= SND_PCM_FORMAT_LAST; ++f) {
    auto alsa_format = static_cast<snd_pcm_format_t>(f);
    if (snd_pcm_hw_params_test_format(pcm.get(), hw, alsa_format) == 0) {
      config.format = SampleFormat::Other;
      config.format_name = snd_pcm_format_name(alsa_format);
      return config;
    }
  }
  return fail(fmt::format("{}: no usable sample format", *name_));
}

Result<std::unique_ptr<OutputStream>> AlsaDevice::build_output_stream(const OutputConfig& config,
                                                                      DataCallback data,
                                                                      ErrorCallback error) {
  if (!name_) return fail("device name unavailable");
  // This path does not go through open_playback, so it silences ALSA itself.
  silence_alsa_errors();
  return open_alsa_output_stream(*name_, config, std::move(data), std::move(error));
}

AlsaHost::AlsaHost() { silence_alsa_errors(); }

Result<std::vector<std::shared_ptr<AudioDevice>>> AlsaHost::output_devices() {
  void** hints = nullptr;
  int rc = snd_device_name_hint(-1, "pcm", &hints);
  if (rc < 0) return fail(snd_strerror(rc));
  std::vector<std::shared_ptr<AudioDevice>> devices;
  for (void** hint = hints; *hint != nullptr; ++hint) {
    std::string ioid = hint_field(*hint, "IOID");
    // ALSA leaves IOID out for a device that both plays and records, so an empty one is kept; only
    // "Input" is passed over.
    if (!ioid.empty() && ioid != "Output") continue;
    // Not read through hint_field, which would turn a missing name into an empty one; here it has
    // to stay nullopt.
    char* name = snd_device_name_get_hint(*hint, "NAME");
    std::optional<std::string> device_name;
    if (name != nullptr) {
      device_name = name;
      std::free(name);
    }
    devices.push_back(std::make_shared<AlsaDevice>(std::move(device_name)));
  }
  snd_device_name_free_hint(hints);
  return devices;
}

std::shared_ptr<AudioDevice> AlsaHost::default_output_device() {
  // ALSA always defines "default"; it may still fail to open, which can_play tells.
  return std::make_shared<AlsaDevice>(std::string("default"));
}

std::unique_ptr<AudioHost> default_audio_host() { return std::make_unique<AlsaHost>(); }

}  // namespace velmar::audio
