#include "common/local_address.h"

#include <arpa/inet.h>

#include <optional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "common/process.h"

namespace velmar {
namespace {

TEST(LocalIpv4Toward, LoopbackDestinationGivesLoopbackAddress) {
  EXPECT_EQ(local_ipv4_toward("127.0.0.1", 80), "127.0.0.1");
  EXPECT_EQ(local_ipv4_toward("127.1.2.3", 80), "127.0.0.1");
}

TEST(LocalIpv4Toward, NotAnAddressGivesNone) {
  EXPECT_EQ(local_ipv4_toward("not-an-address", 80), std::nullopt);
  EXPECT_EQ(local_ipv4_toward("", 80), std::nullopt);
}

// The kernel's own answer, through iproute2: the source address of the route to the
// destination, or none when there is no route.
std::optional<std::string> route_source(const std::string& destination) {
  auto out = run_capture_stdout({"ip", "-4", "route", "get", destination});
  EXPECT_TRUE(out.ok()) << "ip: " << out.error();
  if (!out.ok()) return std::nullopt;
  std::smatch match;
  if (!std::regex_search(*out, match, std::regex(" src ([0-9.]+)"))) return std::nullopt;
  return match[1].str();
}

TEST(LocalIpv4Toward, AgreesWithTheKernelsRoute) {
  // The machine's routes decide; the verdict is the kernel's own answer, whatever they are.
  for (const char* destination : {"8.8.8.8", "192.0.2.77", "10.255.255.1", "127.1.2.3"}) {
    SCOPED_TRACE(destination);
    const auto expected = route_source(destination);
    EXPECT_EQ(local_ipv4_toward(destination, 80), expected);
    if (expected) {
      in_addr parsed{};
      EXPECT_EQ(inet_pton(AF_INET, expected->c_str(), &parsed), 1) << *expected;
    }
  }
}

}  // namespace
}  // namespace velmar
