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

  void Fail(CLogonThrottle& throttle, int times, const char* address, const char* name) {
    for (int i = 0; i < times; ++i) throttle.RecordFailure(address, name);
  }

  CFixedClock m_clock{CDateTime::FromParts(2026, 5, 4, 12, 0, 0)};
};

TEST_F(LogonThrottleTest, TheWindowStartsWithItsFirstFailureAndEndsAfterItsMinutes) {
  CLogonThrottle throttle(5, 15);
  Fail(throttle, 1, "a", "ann");
  m_clock.Advance(14 * 60);
  Fail(throttle, 3, "a", "ann");
  EXPECT_TRUE(throttle.Admits("a", "ann")) << "four failures leave a try";
  Fail(throttle, 1, "a", "ann");
  EXPECT_FALSE(throttle.Admits("a", "ann"));
  EXPECT_FALSE(throttle.Admits("a", "bob")) << "the address is spent";
  EXPECT_FALSE(throttle.Admits("b", "ANN")) << "and the name, in any case";
  EXPECT_TRUE(throttle.Admits("b", "bob"));
  m_clock.Advance(59);
  EXPECT_FALSE(throttle.Admits("a", "ann"));
  m_clock.Advance(1);
  EXPECT_TRUE(throttle.Admits("a", "ann")) << "15 minutes after the first failure";
  // A new window: one failure does not spend it again.
  Fail(throttle, 1, "a", "ann");
  EXPECT_TRUE(throttle.Admits("a", "ann"));
}

TEST_F(LogonThrottleTest, SuccessForgetsTheFailuresOfItsAddressAndName) {
  CLogonThrottle throttle(2, 15);
  Fail(throttle, 1, "a", "ann");
  throttle.RecordSuccess("a", "Ann");
  Fail(throttle, 1, "a", "ann");
  EXPECT_TRUE(throttle.Admits("a", "ann"));
}

TEST_F(LogonThrottleTest, ALimitOfZeroAdmitsEveryLogonAndAClockSetBackEndsTheWindow) {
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
