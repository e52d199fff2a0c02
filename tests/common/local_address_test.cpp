#include "common/local_address.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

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

TEST(LocalIpv4Toward, PublicDestinationGivesADottedAddressOrNone) {
  // Depends on the machine's routes: a default route gives its source address, none gives none.
  auto address = local_ipv4_toward("8.8.8.8", 80);
  if (address) {
    in_addr parsed{};
    EXPECT_EQ(inet_pton(AF_INET, address->c_str(), &parsed), 1) << *address;
  }
}

}  // namespace
}  // namespace velmar
