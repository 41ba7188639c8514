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
  void Fail(CLogonThrottle& throttle, int times, const char* source, const char* name, bool unknownName = false) {
    for (int i = 0; i < times; ++i) throttle.RecordFailure(source, name, unknownName);
  }

  CFixedClock m_clock{CDateTime::FromParts(2026, 5, 4, 12, 0, 0)};
};

TEST_F(LogonThrottleTest, FailuresSlowOnlyTheirNameFromTheirSourceWithGrowingWaits) {
  CLogonThrottle throttle(5, 15);
  Fail(throttle, 4, "a", "ann");
  EXPECT_TRUE(throttle.Admits("a", "ann")) << "four failures cost nothing";
  Fail(throttle, 1, "a", "ann");
  EXPECT_FALSE(throttle.Admits("a", "ann"));
  EXPECT_FALSE(throttle.Admits("a", "ANN")) << "the name in any case";
  EXPECT_TRUE(throttle.Admits("a", "bob")) << "other names from the source";
  EXPECT_TRUE(throttle.Admits("b", "ann")) << "the name from other sources";

  // Each further failure doubles the wait, counted from it.
  const struct {
    int waited;     // seconds after the last failure
    bool admitted;
  } waits[] = {{1, true}, {1, false}, {2, true}, {3, false}, {4, true}, {7, false}, {8, true}};
  for (const auto& wait : waits) {
    m_clock.Advance(wait.waited);
    EXPECT_EQ(throttle.Admits("a", "ann"), wait.admitted) << wait.waited;
    if (wait.admitted) Fail(throttle, 1, "a", "ann");
  }
  // The wait stops growing at the longest delay, after which the count is
  // forgotten.
  Fail(throttle, 20, "a", "ann");
  m_clock.Advance(15 * 60 - 1);
  EXPECT_FALSE(throttle.Admits("a", "ann"));
  m_clock.Advance(1);
  EXPECT_TRUE(throttle.Admits("a", "ann"));
  Fail(throttle, 1, "a", "ann");
  EXPECT_TRUE(throttle.Admits("a", "ann")) << "a forgotten count starts again";
}

// Made-up names each start no count of their own: together they slow
// their source, every name from it, and nobody else.
TEST_F(LogonThrottleTest, FailuresUnderUnknownNamesSlowTheirSource) {
  CLogonThrottle throttle(5, 15);
  const char* guesses[] = {"x1", "x2", "x3", "x4", "x5"};
  for (const char* guess : guesses) Fail(throttle, 1, "a", guess, true);
  EXPECT_FALSE(throttle.Admits("a", "x6"));
  EXPECT_FALSE(throttle.Admits("a", "ann")) << "a login's name from that source waits as well";
  EXPECT_TRUE(throttle.Admits("b", "x6"));
  EXPECT_TRUE(throttle.Admits("b", "ann"));
  m_clock.Advance(1);
  EXPECT_TRUE(throttle.Admits("a", "x7")) << "the wait grows as for one name";
  Fail(throttle, 1, "a", "x7", true);
  m_clock.Advance(1);
  EXPECT_FALSE(throttle.Admits("a", "x8"));
  // A login's own name says nothing about made-up ones.
  Fail(throttle, 5, "c", "ann");
  EXPECT_TRUE(throttle.Admits("c", "bob"));
}

TEST_F(LogonThrottleTest, SuccessForgetsTheFailuresOfItsNameAndSource) {
  CLogonThrottle throttle(2, 15);
  Fail(throttle, 2, "a", "ann");
  Fail(throttle, 2, "b", "ann");
  throttle.RecordSuccess("a", "Ann");
  EXPECT_TRUE(throttle.Admits("a", "ann"));
  EXPECT_FALSE(throttle.Admits("b", "ann"));
}

TEST_F(LogonThrottleTest, SourcesOfDevicesAndAddressesNeverMeet) {
  EXPECT_EQ(CLogonThrottle::SourceOf("127.0.0.1", ""), "address 127.0.0.1");
  EXPECT_EQ(CLogonThrottle::SourceOf("127.0.0.1", "0a1b"), "device 0a1b");
  CLogonThrottle throttle(1, 15);
  Fail(throttle, 1, CLogonThrottle::SourceOf("127.0.0.1", "").c_str(), "ann");
  EXPECT_TRUE(throttle.Admits(CLogonThrottle::SourceOf("127.0.0.1", "0a1b"), "ann"));
}

TEST_F(LogonThrottleTest, ALimitOfZeroAdmitsEveryLogonAndAClockSetBackEndsTheWait) {
  CLogonThrottle off(0, 15);
  Fail(off, 100, "a", "ann");
  EXPECT_TRUE(off.Admits("a", "ann"));

  CLogonThrottle throttle(1, 15);
  Fail(throttle, 1, "a", "ann");
  EXPECT_FALSE(throttle.Admits("a", "ann"));
  m_clock.Advance(-3600);
  EXPECT_TRUE(throttle.Admits("a", "ann"));
}

}  // namespace
}  // namespace velmora
