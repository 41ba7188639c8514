/*
 * Tracks failed key proofs in one map keyed by peer address. RecordFailure raises an address's
 * count and pushes its next admission out. AdmitAt hands out start times one spacing apart from
 * that admission. RecordSuccess, or a quiet period, drops the entry. Spacing turns a count into a
 * delay that doubles from the first delay up to the cap.
 */
#include "platform/rpc/rpc_auth_throttle.h"

#include <algorithm>

namespace velmora {

namespace {

// Failure counts are capped at this plus one, so the shift in Spacing never exceeds 6. With a
// first delay of 1s the cap is 64s.
constexpr uint32_t kLongestDelayDoublings = 6;  // 64 times the first delay
constexpr std::chrono::minutes kQuietPeriod{15};
// Past this many remembered addresses, quiet ones are swept out on the next failure.
constexpr size_t kSweepAbove = 1024;

}  // namespace

CRpcAuthThrottle::CRpcAuthThrottle(Clock::duration firstDelay)
    : m_firstDelay(firstDelay), m_longestDelay(firstDelay * (1 << kLongestDelayDoublings)) {}

std::optional<CRpcAuthThrottle::Clock::time_point> CRpcAuthThrottle::AdmitAt(const std::string& address,
                                                                             Clock::time_point now) {
  const auto found = m_failures.find(address);
  if (found == m_failures.end()) return now;
  Failures& failures = found->second;
  // Quiet entries are dropped here as they are met, not only by the sweep in RecordFailure.
  if (now - failures.lastFailure > kQuietPeriod) {
    m_failures.erase(found);
    return now;
  }
  // Example with a 1s first delay and one failure at t0: nextAdmission is t0+1s, so AdmitAt(t0)
  // returns t0+1s and moves nextAdmission to t0+2s, and the next call returns t0+2s.
  const Clock::time_point start = std::max(now, failures.nextAdmission);
  // A refusal leaves nextAdmission where it was, so refused connections push no later handshake
  // further out.
  if (start - now > m_longestDelay) return std::nullopt;
  failures.nextAdmission = start + Spacing(failures.count);
  return start;
}

void CRpcAuthThrottle::RecordFailure(const std::string& address, Clock::time_point now) {
  // The sweep runs only above 1024 entries, so a failure usually costs one map lookup.
  if (m_failures.size() > kSweepAbove) ForgetQuietAddresses(now);
  Failures& failures = m_failures[address];
  failures.count = std::min(failures.count + 1, kLongestDelayDoublings + 1);
  failures.lastFailure = now;
  // max keeps a later admission that AdmitAt has already handed out. Example: after admissions up
  // to t0+2s, a second failure at t0+2s gives max(t0+3s, t0+4s) = t0+4s.
  failures.nextAdmission = std::max(failures.nextAdmission, now + Spacing(failures.count));
}

void CRpcAuthThrottle::RecordSuccess(const std::string& address) { m_failures.erase(address); }

CRpcAuthThrottle::Clock::duration CRpcAuthThrottle::Spacing(uint32_t failures) const {
  if (failures == 0) return Clock::duration::zero();
  // Example: 3 failures give 1 << 2, which is 4 times the first delay. From 7 failures on, the
  // shift stays at 6.
  return std::min(m_firstDelay * (1 << std::min(failures - 1, kLongestDelayDoublings)), m_longestDelay);
}

void CRpcAuthThrottle::ForgetQuietAddresses(Clock::time_point now) {
  std::erase_if(m_failures, [&](const auto& entry) { return now - entry.second.lastFailure > kQuietPeriod; });
}

}  // namespace velmora
