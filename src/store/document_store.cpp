#include "store/document_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <system_error>

#include <fmt/format.h>

#include "store/atomic_file.h"
#include "store/json_codec.h"

namespace velmar {

std::mutex& CONFIG_LOCK = *new std::mutex;

namespace {

// The data folder and the document hold the device secret.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kDocumentMode = 0600;

std::string os_error_text(int code) { return std::system_category().message(code); }

// Creates the folder 0700 (its missing parents with the usual mode); an existing folder is fine.
Status create_data_folder(const std::filesystem::path& folder) {
  std::error_code error;
  const std::filesystem::path parent = folder.parent_path();
  if (!parent.empty()) {
    std::filesystem::create_directories(parent, error);
    if (error) return fail(error.message());
  }
  if (::mkdir(folder.c_str(), kFolderMode) == 0) {
    // The umask may have taken bits; the owner needs all three.
    ::chmod(folder.c_str(), kFolderMode);
    return {};
  }
  const int code = errno;
  if (code == EEXIST) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return fail(os_error_text(ENOTDIR));
  }
  return fail(os_error_text(code));
}

using detail::StoredDocument;

// Writes of this process so far; guarded by CONFIG_LOCK like the file itself.
uint64_t document_writes = 0;

// The file's stamp now, or none when the file system cannot say (then nothing is cached). The
// caller holds CONFIG_LOCK.
std::optional<DocumentStamp> stamp_locked(const std::filesystem::path& path) {
  DocumentStamp stamp;
  stamp.writes = document_writes;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return stamp;
    return std::nullopt;
  }
  constexpr int64_t kNs = 1'000'000'000;
  stamp.exists = true;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = info.st_size;
  stamp.modified_ns = int64_t{info.st_mtim.tv_sec} * kNs + info.st_mtim.tv_nsec;
  stamp.changed_ns = int64_t{info.st_ctim.tv_sec} * kNs + info.st_ctim.tv_nsec;
  return stamp;
}

// Reads the file's bytes; the caller holds CONFIG_LOCK.
StoredDocument load_locked(const std::filesystem::path& path) {
  StoredDocument stored;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    if (code == ENOENT || code == ENOTDIR) return stored;
    // Exists, or may exist, but cannot be had: a cycle must not write over it.
    stored.state = StoredDocument::State::unreadable;
    stored.problem = os_error_text(code);
    return stored;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      stored.state = StoredDocument::State::unreadable;
      stored.problem = os_error_text(errno);
      stored.bytes.clear();
      ::close(fd);
      return stored;
    }
    stored.bytes.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  stored.state = StoredDocument::State::parsed;
  return stored;
}

// Parses what load_locked found; a text that does not parse makes the document unreadable.
void parse_stored(StoredDocument& stored) {
  if (stored.state != StoredDocument::State::parsed) return;
  Result<AudioOutputsConfig> parsed = read_document(stored.bytes);
  if (parsed) {
    stored.config = std::move(parsed).value();
  } else {
    stored.state = StoredDocument::State::unreadable;
    stored.problem = parsed.error();
  }
}

Result<std::string> serialise(const AudioOutputsConfig& config) {
  try {
    return write_document(config);
  } catch (const std::exception& error) {
    return fail(fmt::format("JSON hazırlanamadı: {}", error.what()));
  }
}

// Writes the text; the caller holds CONFIG_LOCK.
Status store_locked(const std::filesystem::path& path, std::string_view text) {
  // Counted even when it fails: the file may have changed all the same.
  ++document_writes;
  Status replaced = replace_file_atomically(path, text, kDocumentMode);
  if (!replaced) return fail(fmt::format("JSON yazılamadı: {}", replaced.error()));
  return {};
}

}  // namespace

Result<std::filesystem::path> audio_outputs_path(const AppHandle& app) {
  Result<std::filesystem::path> folder = app.app_data_dir();
  if (!folder) return fail(fmt::format("App data path alınamadı: {}", folder.error()));
  if (Status created = create_data_folder(*folder); !created) {
    return fail(fmt::format("Klasör oluşturulamadı: {}", created.error()));
  }
  return *folder / kConfigFileName;
}

AudioOutputsConfig read_audio_outputs(const std::filesystem::path& path) {
  StoredDocument stored;
  {
    std::lock_guard lock(CONFIG_LOCK);
    stored = load_locked(path);
  }
  parse_stored(stored);
  if (stored.state != StoredDocument::State::parsed) return AudioOutputsConfig{};
  return std::move(stored.config);
}

Status write_json(const std::filesystem::path& path, const AudioOutputsConfig& config) {
  Result<std::string> text = serialise(config);
  if (!text) return fail(text.error());
  std::lock_guard lock(CONFIG_LOCK);
  return store_locked(path, *text);
}

namespace detail {

// The document for a cycle: from the cache when the file has not changed since it was filled,
// else read and parsed (and kept when there is a cache). The caller holds CONFIG_LOCK.
StoredDocument load_for_cycle(const std::filesystem::path& path, CachedDocument* cache) {
  if (cache == nullptr) {
    StoredDocument stored = load_locked(path);
    parse_stored(stored);
    return stored;
  }
  // Stamped before reading: an edit between the two shows as a changed stamp next time.
  const std::optional<DocumentStamp> stamp = stamp_locked(path);
  if (!stamp || !cache->stamp || *cache->stamp != *stamp) {
    cache->stored = load_locked(path);
    parse_stored(cache->stored);
    cache->stamp = stamp;
    ++cache->loads;
  }
  return cache->stored;
}

std::optional<Status> run_cycle(const std::filesystem::path& path, void* change,
                                ChangeThunk thunk, CachedDocument* cache) {
  std::lock_guard lock(CONFIG_LOCK);
  StoredDocument stored = load_for_cycle(path, cache);
  if (!thunk(change, stored.config)) return std::nullopt;

  // Never replace a document that exists but could not be read with what the change made of
  // the empty default: the stored one may still be repaired.
  if (stored.state == StoredDocument::State::unreadable) {
    return Status(fail(fmt::format(
        "JSON yazılamadı: kayıtlı {} okunamadığı için değişiklik yazılmadı: {}", kConfigFileName,
        stored.problem)));
  }
  Result<std::string> text = serialise(stored.config);
  if (!text) return Status(fail(text.error()));
  // Identical bytes need no rewrite; it only wears the storage.
  if (stored.state == StoredDocument::State::parsed && *text == stored.bytes) return Status{};
  // The next cycle reads back what was written, as any other reader would.
  if (cache != nullptr) cache->stamp.reset();
  return store_locked(path, *text);
}

}  // namespace detail

}  // namespace velmar
