#pragma once
// How much slower the code under test runs in this build. Time bounds that the program promises
// hold as they are in the plain build; a sanitizer build stretches them by this factor, since
// its checks slow every thread several times over and it is there to find races and misuse,
// not to time.

namespace velmar::testing {

#if defined(__SANITIZE_THREAD__)
inline constexpr int kSanitizerSlowdown = 4;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int kSanitizerSlowdown = 2;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

}  // namespace velmar::testing
