/*
 * Builds a temporary folder tree, points the process's home and configuration variables into it,
 * and deletes it on destruction; two helpers write and read whole files.
 */
#include "support/temp_home.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace velmar::testing {

TempHome::TempHome() {
  // mkdtemp replaces the six X's in place, so it needs a writable buffer, and `pattern` holds the
  // real folder name afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "velmar-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  std::filesystem::create_directories(root_ / "home");
  std::filesystem::create_directories(root_ / "data");
  std::filesystem::create_directories(root_ / "config");
  setenv("HOME", (root_ / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  // ALSA rereads its configuration when the files this names change.
  setenv("ALSA_CONFIG_PATH", VELMAR_TEST_ALSA_CONFIG, 1);
}

TempHome::~TempHome() {
  std::error_code ignored;
  // Tests may leave read-only folders behind; make them writable so the tree can go.
  for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Done before the iterator advances, because advancing opens this entry if it is a folder, and
    // that needs read and search permission.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  // The error_code overload reports failure without throwing, as an exception leaving a destructor
  // would end the test process.
  std::filesystem::remove_all(root_, ignored);
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace velmar::testing
