#include "outputs/output_device.h"

#include <fmt/format.h>

namespace velmar {

Result<std::shared_ptr<audio::AudioDevice>> find_output_device(const PlayerOutput& player) {
  auto host = audio::default_audio_host();
  return find_output_device(player, *host);
}

Result<std::shared_ptr<audio::AudioDevice>> find_output_device(const PlayerOutput& player,
                                                               audio::AudioHost& host) {
  auto devices = host.output_devices();
  if (!devices) return fail(fmt::format("Ses çıkışları alınamadı: {}", devices.error()));
  for (auto& device : *devices) {
    auto name = device->name();
    const std::string listed = name ? *name : std::string();
    // The name first: opening every device to test it would cost each track a probe of them all.
    if (listed == player.name && device->can_play()) return device;
  }
  return fail(fmt::format("Ses kartı bulunamadı: {}", player.name));
}

}  // namespace velmar
