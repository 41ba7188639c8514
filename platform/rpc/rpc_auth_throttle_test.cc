#include "platform/rpc/rpc_auth_throttle.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = CRpcAuthThrottle::Clock;

TEST(RpcAuthThrottle, SpacesAnAddressesHandshakesAfterFailures) {
  CRpcAuthThrottle throttle(1s);
  const Clock::time_point t0{};
  EXPECT_EQ(throttle.AdmitAt("10.0.0.1", t0), t0);  // no failure yet: at once, as often as it likes
  EXPECT_EQ(throttle.AdmitAt("10.0.0.1", t0), t0);

  throttle.RecordFailure("10.0.0.1", t0);
  // Handshakes that come together are spaced one after another.
  EXPECT_EQ(throttle.AdmitAt("10.0.0.1", t0), t0 + 1s);
  EXPECT_EQ(throttle.AdmitAt("10.0.0.1", t0), t0 + 2s);
  EXPECT_EQ(throttle.AdmitAt("10.0.0.2", t0), t0);  // other addresses are not slowed

  // Each further failure doubles the spacing.
  throttle.RecordFailure("10.0.0.1", t0 + 2s);
  EXPECT_EQ(throttle.AdmitAt("10.0.0.1", t0 + 2s), t0 + 4s);
  EXPECT_EQ(throttle.AdmitAt("10.0.0.1", t0 + 2s), t0 + 6s);

  // A success forgets the failures.
  throttle.RecordSuccess("10.0.0.1");
  EXPECT_EQ(throttle.AdmitAt("10.0.0.1", t0 + 3s), t0 + 3s);
}

TEST(RpcAuthThrottle, CapsTheSpacingAndRefusesWhatWouldWaitLonger) {
  CRpcAuthThrottle throttle(1s);
  Clock::time_point now{};
  for (int i = 0; i < 20; ++i) throttle.RecordFailure("10.0.0.1", now);
  // At most 64 times the first delay, however many failures came.
  EXPECT_EQ(throttle.AdmitAt("10.0.0.1", now), now + 64s);
  EXPECT_EQ(throttle.AdmitAt("10.0.0.1", now), std::nullopt);
  EXPECT_EQ(throttle.AdmitAt("10.0.0.1", now + 64s), now + 128s);

  // A quiet quarter of an hour forgets the address.
  now += 64s + 16min;
  EXPECT_EQ(throttle.AdmitAt("10.0.0.1", now), now);
}

}  // namespace
}  // namespace velmora
