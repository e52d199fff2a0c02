#include "engine/file_player.h"

#include <memory>
#include <mutex>
#include <utility>

#include "engine/play_file_once.h"
#include "outputs/output_device.h"

namespace velmar {

namespace {

Status play_on_audio_pipeline(const PlayerOutput& player, const std::string& path,
                              const PlayerRuntimeHandle& parts) {
  return play_file_once(player, path, parts.stop_flag, parts.skip_flag, parts.current_sink,
                        parts.runtime_volume, parts.progress, parts.announcement_interrupt);
}

Status output_on_a_device(const PlayerOutput& player) {
  auto device = find_output_device(player);
  if (!device) return fail(device.error());
  return {};
}

struct Slot {
  std::mutex mutex;
  std::shared_ptr<const FilePlayer> current;
  std::shared_ptr<const OutputCheck> output_check;
};

Slot& slot() {
  static Slot* const instance = new Slot;
  return *instance;
}

}  // namespace

Status play_file(const PlayerOutput& player, const std::string& path, const PlayerRuntimeHandle& parts) {
  std::shared_ptr<const FilePlayer> current;
  {
    std::lock_guard lock(slot().mutex);
    current = slot().current;
  }
  if (current) return (*current)(player, path, parts);
  return play_on_audio_pipeline(player, path, parts);
}

void set_file_player(FilePlayer player) {
  std::lock_guard lock(slot().mutex);
  slot().current = player ? std::make_shared<const FilePlayer>(std::move(player)) : nullptr;
}

Status check_output(const PlayerOutput& player) {
  std::shared_ptr<const OutputCheck> current;
  {
    std::lock_guard lock(slot().mutex);
    current = slot().output_check;
  }
  if (current) return (*current)(player);
  return output_on_a_device(player);
}

void set_output_check(OutputCheck check) {
  std::lock_guard lock(slot().mutex);
  slot().output_check = check ? std::make_shared<const OutputCheck>(std::move(check)) : nullptr;
}

}  // namespace velmar
