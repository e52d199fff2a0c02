# What keeps a cold build short. CI builds four trees (the test build and three sanitizer or fuzz
# builds) from a clean clone on as few as two cores, so every source's share counts four times.

# lld links the core and the many test programs, with their debug information, in a fraction of
# the time that GNU ld takes.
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
# velmar_reuse_precompiled_headers(<user> <owner>) adds a user later.
# A user must compile with the owner's macros and flags. Where they differ, the compiler would
# quietly read the headers as text again, and the build would only be slower: that is an error
# instead (for example, a definition that one source needs belongs on that source, not on a
# target that shares the headers).
function(velmar_precompile_headers owner)
  cmake_parse_arguments(P "" "" "HEADERS;USERS" ${ARGN})
  target_precompile_headers(${owner} PRIVATE ${VELMAR_PRECOMPILED_HEADERS} ${P_HEADERS})
  target_compile_options(${owner} PRIVATE -Werror=invalid-pch)
  foreach(user ${P_USERS})
    velmar_reuse_precompiled_headers(${user} ${owner})
  endforeach()
endfunction()

function(velmar_reuse_precompiled_headers user owner)
  target_precompile_headers(${user} REUSE_FROM ${owner})
  target_compile_options(${user} PRIVATE -Werror=invalid-pch)
endfunction()

# Each module's sources are compiled as one unit: every source instantiates the same JSON,
# formatting and container templates, which the unit then compiles and optimises once. A name
# that is private to a source (an anonymous namespace, a static) must therefore be unique within
# its module; one unit per module shows a clash at once, whatever the order of the sources.
# Sources with definitions of their own stay units of their own.
option(VELMAR_UNITY_BUILD "Compile each module's sources as one unit" ON)
function(velmar_unity_build)
  if(VELMAR_UNITY_BUILD)
    set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
endfunction()
