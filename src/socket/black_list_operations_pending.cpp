// Stands in for the music library's black-list operations until they are part of the build.
#include "socket/black_list_operations.h"

namespace velmar {

namespace {
constexpr const char* kNotAvailable = "black list işlemleri bu sürümde yok.";
}

Status add_file_to_black_list_by_region_id_internal(AppHandle&, int64_t, const std::string&, const std::string&,
                                                    const nlohmann::json&, const nlohmann::json&,
                                                    const nlohmann::json&, const nlohmann::json&) {
  return fail(kNotAvailable);
}

Result<std::size_t> delete_files_to_black_list_internal(AppHandle&, const std::vector<std::string>&) {
  return fail(kNotAvailable);
}

Result<nlohmann::json> delete_files_completely_internal(AppHandle&, const std::vector<std::string>&) {
  return fail(kNotAvailable);
}

}  // namespace velmar
