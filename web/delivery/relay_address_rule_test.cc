/*
 * Checks the relay address rule. IsPublic builds an IPv4 or IPv6 socket address from text for
 * IsPublicAddress. The cases sit on both sides of each refused range's edges and cover IPv6 forms
 * embedding refused IPv4 addresses. A RelayAllowedHosts value with malformed items is parsed and
 * probed host by host.
 */
#include "web/delivery/relay_address_rule.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>

namespace velmora {
namespace {

bool IsPublic(const std::string& text) {
  sockaddr_in6 v6{};
  sockaddr_in v4{};
  // IPv4 is tried first. Text that parses as neither records a failure, and the zeroed address
  // "::" is then judged.
  if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    return IsPublicAddress(reinterpret_cast<const sockaddr*>(&v4));
  }
  EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr), 1) << text;
  v6.sin6_family = AF_INET6;
  return IsPublicAddress(reinterpret_cast<const sockaddr*>(&v6));
}

TEST(RelayAddressRuleTest, OnlyPublicAddresses) {
  for (const char* refused : {
           "127.0.0.1", "127.255.255.254", "0.0.0.0", "0.1.2.3", "10.0.0.1", "10.255.255.255", "172.16.0.1",
           "172.31.255.255", "192.168.1.1", "169.254.169.254", "100.64.0.1", "100.127.255.255", "224.0.0.1",
           "239.255.255.250", "240.0.0.1", "255.255.255.255",
           "::", "::1", "fc00::1", "fd12:3456::1", "fe80::1", "febf::1", "fec0::1", "ff02::1", "ff0e::1",
           // IPv6 forms of refused IPv4 addresses.
           "::ffff:127.0.0.1", "::ffff:10.1.2.3", "::ffff:169.254.169.254", "::127.0.0.1", "64:ff9b::a00:1",
           "2002:7f00:1::1", "2002:c0a8:101::1"}) {
    EXPECT_FALSE(IsPublic(refused)) << refused;
  }
  for (const char* allowed : {"93.184.216.34", "8.8.8.8", "172.15.255.255", "172.32.0.1", "100.63.255.255",
                              "100.128.0.1", "11.0.0.1", "223.255.255.255", "2606:2800:220:1::1",
                              "::ffff:93.184.216.34", "64:ff9b::808:808", "2002:808:808::1"}) {
    EXPECT_TRUE(IsPublic(allowed)) << allowed;
  }
  // Any family other than AF_INET and AF_INET6 is refused.
  sockaddr unix{};
  unix.sa_family = AF_UNIX;
  EXPECT_FALSE(IsPublicAddress(&unix));
}

TEST(RelayAddressRuleTest, AllowedHostsByNameAndPort) {
  const CRelayHostList list = CRelayHostList::Parse(
      " Images.LAN , 10.1.2.3:8080,[FD00::5]:80,[::1], bad:port, a:1:2, ::1, :80, x:0, y:65536, z:,");
  struct Case {
    const char* host;
    uint16_t port;
    bool allowed;
  };
  // "[::1]" has no port, so port 9 is allowed. The refused rows check that the dropped items added
  // nothing.
  const Case kCases[] = {
      {"images.lan", 80, true},  {"images.lan", 8443, true},  // any port
      {"10.1.2.3", 8080, true},  {"10.1.2.3", 80, false},
      {"[fd00::5]", 80, true},   {"[fd00::5]", 81, false},   {"[::1]", 9, true},
      {"bad", 80, false},        {"a", 1, false},            {"x", 0, false},
      {"y", 65535, false},       {"z", 80, false},           {"images.lan.example", 80, false},
  };
  for (const Case& c : kCases) EXPECT_EQ(list.Allows(c.host, c.port), c.allowed) << c.host << ":" << c.port;
  EXPECT_EQ(CanonicalHost("Images.LAN."), "images.lan");
  EXPECT_FALSE(CRelayHostList::Parse("").Allows("", 0));
}

}  // namespace
}  // namespace velmora
