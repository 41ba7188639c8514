// The rules of the logon throttle, on a clock that stands still until moved.
#include "admin/core/logins/logon_throttle.h"

#include <gtest/gtest.h>

#include "shared/log/clock.h"

namespace velmora {
namespace {

class LogonThrottleTest : public ::testing::Test {
 protected:
  void SetUp() override { SetClock(&m_clock); }
  void TearDown() override { SetClock(nullptr); }

  // Failures under the name of a login, or under `unknownName`s.
  void Fail(CLogonThrottle& throttle, int times, const CLogonSource& source, std::string_view name,
            bool unknownName = false) {
    for (int i = 0; i < times; ++i) throttle.RecordFailure(source, name, unknownName);
  }

  CFixedClock m_clock{CDateTime::FromParts(2026, 5, 4, 12, 0, 0)};
};

TEST_F(LogonThrottleTest, FailuresSlowOnlyTheirNameFromTheirSourceWithGrowingWaits) {
  CLogonThrottle throttle(5, 15);
  Fail(throttle, 4, {"a"}, "ann");
  EXPECT_TRUE(throttle.Admits({"a"}, "ann")) << "four failures cost nothing";
  Fail(throttle, 1, {"a"}, "ann");
  EXPECT_FALSE(throttle.Admits({"a"}, "ann"));
  EXPECT_FALSE(throttle.Admits({"a"}, "ANN")) << "the name in any case";
  EXPECT_TRUE(throttle.Admits({"a"}, "bob")) << "other names from the source";
  EXPECT_TRUE(throttle.Admits({"b"}, "ann")) << "the name from other sources";

  // Each further failure doubles the wait, counted from it.
  const struct {
    int waited;     // seconds after the last failure
    bool admitted;
  } waits[] = {{1, true}, {1, false}, {2, true}, {3, false}, {4, true}, {7, false}, {8, true}};
  for (const auto& wait : waits) {
    m_clock.Advance(wait.waited);
    EXPECT_EQ(throttle.Admits({"a"}, "ann"), wait.admitted) << wait.waited;
    if (wait.admitted) Fail(throttle, 1, {"a"}, "ann");
  }
  // The wait stops growing at the longest delay, after which the count is
  // forgotten.
  Fail(throttle, 20, {"a"}, "ann");
  m_clock.Advance(15 * 60 - 1);
  EXPECT_FALSE(throttle.Admits({"a"}, "ann"));
  m_clock.Advance(1);
  EXPECT_TRUE(throttle.Admits({"a"}, "ann"));
  Fail(throttle, 1, {"a"}, "ann");
  EXPECT_TRUE(throttle.Admits({"a"}, "ann")) << "a forgotten count starts again";
}

// Made-up names each start no count of their own: together they slow
// their source, every name from it, and nobody else.
TEST_F(LogonThrottleTest, FailuresUnderUnknownNamesSlowTheirSource) {
  CLogonThrottle throttle(5, 15);
  const char* guesses[] = {"x1", "x2", "x3", "x4", "x5"};
  for (const char* guess : guesses) Fail(throttle, 1, {"a"}, guess, true);
  EXPECT_FALSE(throttle.Admits({"a"}, "x6"));
  EXPECT_FALSE(throttle.Admits({"a"}, "ann")) << "a login's name from that source waits as well";
  EXPECT_TRUE(throttle.Admits({"b"}, "x6"));
  EXPECT_TRUE(throttle.Admits({"b"}, "ann"));
  m_clock.Advance(1);
  EXPECT_TRUE(throttle.Admits({"a"}, "x7")) << "the wait grows as for one name";
  Fail(throttle, 1, {"a"}, "x7", true);
  m_clock.Advance(1);
  EXPECT_FALSE(throttle.Admits({"a"}, "x8"));
  // A login's own name says nothing about made-up ones.
  Fail(throttle, 5, {"c"}, "ann");
  EXPECT_TRUE(throttle.Admits({"c"}, "bob"));
}

TEST_F(LogonThrottleTest, SuccessForgetsTheFailuresOfItsNameAndSource) {
  CLogonThrottle throttle(2, 15);
  Fail(throttle, 2, {"a"}, "ann");
  Fail(throttle, 2, {"b"}, "ann");
  throttle.RecordSuccess({"a"}, "Ann");
  EXPECT_TRUE(throttle.Admits({"a"}, "ann"));
  EXPECT_FALSE(throttle.Admits({"b"}, "ann"));
}

TEST_F(LogonThrottleTest, SourcesOfDevicesAndAddressesNeverMeet) {
  const CLogonSource address = CLogonThrottle::SourceOf("127.0.0.1", "");
  const CLogonSource device = CLogonThrottle::SourceOf("127.0.0.1", "0a1b");
  EXPECT_EQ(address.id, "address 127.0.0.1");
  EXPECT_EQ(device.id, "device 0a1b");
  EXPECT_EQ(device.network, "") << "a device is a source of its own";
  CLogonThrottle throttle(1, 15);
  Fail(throttle, 1, address, "ann");
  EXPECT_TRUE(throttle.Admits(device, "ann"));
}

// The addresses of one network count as one source besides each its own,
// so many addresses of one network, or of one IPv6 host, start no fresh
// count each; but the network has as many free failures as one address can
// make before its wait reaches the longest delay, so one address alone never
// holds up the others of its network.
TEST_F(LogonThrottleTest, AddressesOfOneNetworkCountTogetherBeyondWhatOneAddressCanFail) {
  const struct {
    const char* address;
    const char* network;
  } networks[] = {
      {"203.0.113.77", "network 203.0.113.0/24"},
      {"::ffff:203.0.113.9", "network 203.0.113.0/24"},
      {"2001:db8:1:2:aa:bb:cc:dd", "network 2001:db8:1:2::/64"},
      {"not an address", ""},
  };
  for (const auto& n : networks) EXPECT_EQ(CLogonThrottle::SourceOf(n.address, "").network, n.network) << n.address;
  const auto from = [](const std::string& address) { return CLogonThrottle::SourceOf(address, ""); };

  // 5 free failures and waits of 1 to 512 seconds below 15 minutes: one
  // address fails at most 15 times before its count is forgotten, its
  // network waits after 16.
  CLogonThrottle throttle(5, 15);
  int failures = 0;
  for (int second = 0; second < 40 * 60; ++second, m_clock.Advance(1)) {
    if (throttle.Admits(from("198.51.100.1"), "ann")) {
      Fail(throttle, 1, from("198.51.100.1"), "ann");
      Fail(throttle, 1, from("198.51.100.1"), "x" + std::to_string(second), true);
      ++failures;
    }
    ASSERT_TRUE(throttle.Admits(from("198.51.100.2"), "ann")) << "at second " << second;
  }
  EXPECT_GT(failures, 16) << "more than the network's free failures, in two counts";

  m_clock.Advance(15 * 60);
  for (int i = 1; i <= 16; ++i) {
    Fail(throttle, 1, from("198.51.100." + std::to_string(i)), "ann");
    Fail(throttle, 1, from("2001:db8::" + std::to_string(i)), "x" + std::to_string(i), true);
  }
  EXPECT_FALSE(throttle.Admits(from("198.51.100.200"), "ann")) << "a seventeenth address";
  EXPECT_EQ(throttle.Standing(from("198.51.100.200"), "ann").failures, 16u) << "its network's";
  EXPECT_EQ(throttle.Standing(from("198.51.100.1"), "ann").failures, 17u) << "its own and its network's";
  EXPECT_TRUE(throttle.Admits(from("198.51.100.200"), "bob"));
  EXPECT_TRUE(throttle.Admits(from("198.51.101.1"), "ann")) << "another network";
  EXPECT_TRUE(throttle.Admits(CLogonThrottle::SourceOf("198.51.100.200", "0a1b"), "ann")) << "a proven device";
  EXPECT_FALSE(throttle.Admits(from("2001:db8::99"), "bob")) << "made-up names from one /64 slow every name from it";
  EXPECT_TRUE(throttle.Admits(from("2001:db8:0:1::99"), "bob"));
}

TEST_F(LogonThrottleTest, ALimitOfZeroAdmitsEveryLogonAndAClockSetBackEndsTheWait) {
  CLogonThrottle off(0, 15);
  Fail(off, 100, {"a"}, "ann");
  EXPECT_TRUE(off.Admits({"a"}, "ann"));

  CLogonThrottle throttle(1, 15);
  Fail(throttle, 1, {"a"}, "ann");
  EXPECT_FALSE(throttle.Admits({"a"}, "ann"));
  m_clock.Advance(-3600);
  EXPECT_TRUE(throttle.Admits({"a"}, "ann"));
}

}  // namespace
}  // namespace velmora
