/*
 * Sends the playing of a file and the opening of an output to a replacement function when one is
 * set, and otherwise to the audio pipeline. Both replacements sit in one process-wide slot behind
 * a mutex. Each call copies the shared pointer under the lock and runs the function after
 * releasing it, so a long play does not block the setters, and a function replaced meanwhile lives
 * until its running calls return.
 */
#include "engine/file_player.h"

#include <memory>
#include <mutex>
#include <utility>

#include "engine/play_file_once.h"

namespace velmar {

namespace {

Status play_on_audio_pipeline(const PlayerOutput& player, const std::string& path,
                              const PlayerRuntimeHandle& parts,
                              std::unique_ptr<audio::PlaybackOutput> opened) {
  if (opened) {
    return play_file_on_output(std::move(opened), player, path, parts.stop_flag, parts.skip_flag,
                               parts.current_sink, parts.runtime_volume, parts.progress,
                               parts.announcement_interrupt);
  }
  return play_file_once(player, path, parts.stop_flag, parts.skip_flag, parts.current_sink,
                        parts.runtime_volume, parts.progress, parts.announcement_interrupt);
}

struct Slot {
  std::mutex mutex;
  std::shared_ptr<const FilePlayer> current;
  std::shared_ptr<const OutputCheck> output_check;
};

Slot& slot() {
  // Never destroyed, so a detached thread can still lock the mutex during static destruction.
  static Slot* const instance = new Slot;
  return *instance;
}

}  // namespace

Status play_file(const PlayerOutput& player, const std::string& path, const PlayerRuntimeHandle& parts,
                 std::unique_ptr<audio::PlaybackOutput> opened) {
  std::shared_ptr<const FilePlayer> current;
  {
    std::lock_guard lock(slot().mutex);
    current = slot().current;
  }
  if (current) {
    opened.reset();
    return (*current)(player, path, parts);
  }
  return play_on_audio_pipeline(player, path, parts, std::move(opened));
}

void set_file_player(FilePlayer player) {
  std::lock_guard lock(slot().mutex);
  // An empty function is stored as a null pointer, which is what play_file tests; wrapped as it
  // is, it would be called and throw std::bad_function_call.
  slot().current = player ? std::make_shared<const FilePlayer>(std::move(player)) : nullptr;
}

OpenedOutput open_output(const PlayerOutput& player) {
  std::shared_ptr<const OutputCheck> current;
  {
    std::lock_guard lock(slot().mutex);
    current = slot().output_check;
  }
  if (current) return (*current)(player);
  return open_player_output(player);
}

void set_output_check(OutputCheck check) {
  std::lock_guard lock(slot().mutex);
  slot().output_check = check ? std::make_shared<const OutputCheck>(std::move(check)) : nullptr;
}

}  // namespace velmar
