#pragma once
// An ALSA PCM handle that closes itself. The device scan and the output thread both open
// devices, and every way out of either must close what it opened.

#include <alsa/asoundlib.h>

#include <memory>

namespace velmar::audio {

struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};

using PcmPtr = std::unique_ptr<snd_pcm_t, PcmCloser>;

}  // namespace velmar::audio
