#include "engine/file_player.h"

#include <memory>
#include <mutex>
#include <utility>

namespace velmar {

namespace {

Status play_on_audio_pipeline(const PlayerOutput&, const std::string&, const PlayerRuntimeHandle&) {
  return fail("Ses çıkışı hazırlanamadı: audio pipeline missing");
}

struct Slot {
  std::mutex mutex;
  std::shared_ptr<const FilePlayer> current;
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

}  // namespace velmar
