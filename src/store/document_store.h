#pragma once
// The settings document on disk: locating it, reading it, writing it whole, and the one locked
// read-change-write cycle that every change of it goes through. Every operation reads the file
// and every change rewrites it, except for a caller that keeps a CachedDocument: its cycles read
// and parse only a file that changed since its previous one.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/app_handle.h"
#include "common/result.h"
#include "store/records.h"

namespace velmar {

// Serialises every read, write and cycle of the document. Not re-entrant: a change never calls a
// store operation. Never destroyed, because detached threads may still take it while the process
// exits.
extern std::mutex& CONFIG_LOCK;

inline constexpr std::string_view kConfigFileName = "config_data.json";

// The data directory (created 0700 with its missing parents) joined with config_data.json. The
// file itself is neither created nor examined.
Result<std::filesystem::path> audio_outputs_path(const AppHandle& app);

// The stored document, or the empty default document when the file is missing, unreadable or
// invalid. Never creates or repairs the file.
AudioOutputsConfig read_audio_outputs(const std::filesystem::path& path);

// Replaces the document wholesale (mode 0600). On failure the previous file stays whole.
Status write_json(const std::filesystem::path& path, const AudioOutputsConfig& config);

// One state of the document file: how many writes this process had made, and what the file
// system says of the file. The writes catch two of our own within one tick of the file clock,
// whose temporary file may even reuse the freed inode; the rest catches an edit from outside.
struct DocumentStamp {
  uint64_t writes = 0;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;  // also moves on a change of mode, which can make the file unreadable

  bool operator==(const DocumentStamp&) const = default;
};

namespace detail {
// The document as a cycle found it on disk.
struct StoredDocument {
  enum class State { missing, parsed, unreadable };
  State state = State::missing;
  std::string bytes;    // when parsed: the text as read
  std::string problem;  // when unreadable: why
  AudioOutputsConfig config;
};
}  // namespace detail

// The parsed document one caller keeps between its cycles (a watcher that looks every second),
// with the stamp of the file it came from. Belongs to one thread; CONFIG_LOCK guards the file,
// not this.
struct CachedDocument {
  std::optional<DocumentStamp> stamp;  // none: read the file at the next cycle
  detail::StoredDocument stored;
  uint64_t loads = 0;  // how many times the file was read and parsed for this cache
};

// What a change hands back to modify_audio_outputs: its own value and whether to write.
template <class T>
struct Change {
  T value;
  bool write = false;
};
template <class T>
Change(T, bool) -> Change<T>;

// What a cycle returns: the change's value, and the write's outcome when a write was asked.
template <class T>
struct CycleOutcome {
  T value;
  std::optional<Status> write;

  // Success unless a write was asked and failed.
  Status status() const { return write ? *write : Status{}; }
};

template <>
struct CycleOutcome<void> {
  std::optional<Status> write;

  Status status() const { return write ? *write : Status{}; }
};

namespace detail {
using ChangeThunk = bool (*)(void* change, AudioOutputsConfig& config);
std::optional<Status> run_cycle(const std::filesystem::path& path, void* change,
                                ChangeThunk thunk, CachedDocument* cache);

template <class F>
auto modify_audio_outputs(const std::filesystem::path& path, CachedDocument* cache, F&& change) {
  using Returned = std::invoke_result_t<F&, AudioOutputsConfig&>;
  if constexpr (std::is_same_v<Returned, bool>) {
    auto thunk = [](void* fn, AudioOutputsConfig& config) -> bool {
      return (*static_cast<std::remove_reference_t<F>*>(fn))(config);
    };
    return CycleOutcome<void>{run_cycle(path, &change, thunk, cache)};
  } else {
    using T = decltype(std::declval<Returned>().value);
    struct Context {
      std::remove_reference_t<F>* change;
      std::optional<T> value;
    } context{&change, std::nullopt};
    auto thunk = [](void* raw, AudioOutputsConfig& config) -> bool {
      auto* ctx = static_cast<Context*>(raw);
      auto returned = (*ctx->change)(config);
      ctx->value.emplace(std::move(returned.value));
      return returned.write;
    };
    std::optional<Status> written = run_cycle(path, &context, thunk, cache);
    return CycleOutcome<T>{std::move(*context.value), std::move(written)};
  }
}
}  // namespace detail

// One read-change-write cycle under CONFIG_LOCK. The change gets the document by reference and
// returns either a bool (write or not) or a Change<T> (its value and write or not); the cycle
// returns CycleOutcome<void> or CycleOutcome<T>.
//
// When the file exists but cannot be read or parsed, the change runs on the empty default
// document, nothing is written, and a requested write fails with an error saying so. A write
// whose text equals the stored bytes is skipped and counts as a success.
template <class F>
[[nodiscard]] auto modify_audio_outputs(const std::filesystem::path& path, F&& change) {
  return detail::modify_audio_outputs(path, nullptr, std::forward<F>(change));
}

// The same cycle, taking the document from the cache when the file's stamp has not moved since
// the cache last saw it (the change gets a copy), and keeping what it wrote.
template <class F>
[[nodiscard]] auto modify_audio_outputs(const std::filesystem::path& path, CachedDocument& cache,
                                        F&& change) {
  return detail::modify_audio_outputs(path, &cache, std::forward<F>(change));
}

}  // namespace velmar
