# What keeps a cold build short. CI builds four trees (the test build and three sanitizer or fuzz
# builds) from a clean clone on as few as two cores, so every source's share counts four times.

# lld links the many test programs, each carrying the whole core and its debug information, in a
# fraction of the time that GNU ld takes.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" VELMAR_HAVE_LLD)
if(VELMAR_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# The library headers that nearly every source includes: parsed once per tree and target family
# rather than once per source (each source's own headers stay as they are).
set(VELMAR_PRECOMPILED_HEADERS
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <filesystem> <functional> <map>
  <memory> <mutex> <optional> <set> <string> <string_view> <thread> <utility> <vector>
  <fmt/format.h> <nlohmann/json.hpp>)

# velmar_precompile_headers(<owner> [HEADERS <headers...>] [USERS <targets...>])
# Gives <owner> the common headers (and HEADERS) precompiled, and lets each of USERS reuse them.
# A user must compile with the owner's flags; where a user's flags differ, the compiler says so
# (-Winvalid-pch) and reads the headers as text, which is slower but still right.
function(velmar_precompile_headers owner)
  cmake_parse_arguments(P "" "" "HEADERS;USERS" ${ARGN})
  target_precompile_headers(${owner} PRIVATE ${VELMAR_PRECOMPILED_HEADERS} ${P_HEADERS})
  foreach(user ${P_USERS})
    target_precompile_headers(${user} REUSE_FROM ${owner})
  endforeach()
endfunction()
