#include "admin/core/logins/logon_throttle.h"

#include <algorithm>

#include "platform/text/ascii_text.h"
#include "platform/web/client_network.h"
#include "shared/log/clock.h"

namespace velmora {
namespace {

// Past this many entries, the counts that have passed are swept out before
// the next one is added.
constexpr size_t kSweepAbove = 4096;
// A login name is at most this long; a longer text names the same login as
// its beginning would, so it cannot be used to start a count anew.
constexpr size_t kNameKeyBytes = 255;
// Doubling the wait this often already passes any sensible longest delay.
constexpr uint32_t kMaxDoublings = 30;

// Login names compare without regard to case, as the logins table does.
std::string Key(std::string_view source, std::string_view name) {
  std::string key = ToLowerAscii(name.substr(0, kNameKeyBytes));
  key += '\n';
  key += source;
  return key;
}

// What one source can fail beyond its free failures: one failure after each
// wait shorter than the longest delay (1, 2, 4 ... seconds). A wait as long
// as the longest delay forgets the count.
uint32_t FailuresBeforeLongestDelay(long long longestDelaySeconds) {
  uint32_t doublings = 0;
  while (doublings < kMaxDoublings && (1LL << doublings) < longestDelaySeconds) ++doublings;
  return doublings;
}

}  // namespace

CLogonThrottle::CLogonThrottle(uint32_t freeFailures, uint32_t longestDelayMinutes)
    : m_freeFailures(freeFailures),
      m_longestDelaySeconds(static_cast<long long>(longestDelayMinutes) * 60),
      m_networkFreeFailures(freeFailures + FailuresBeforeLongestDelay(m_longestDelaySeconds) + 1) {}

CLogonSource CLogonThrottle::SourceOf(std::string_view address, std::string_view deviceId) {
  if (!deviceId.empty()) return {"device " + std::string(deviceId), ""};
  const std::string network = ClientNetwork(address);
  return {"address " + std::string(address), network.empty() ? "" : "network " + network};
}

std::vector<CLogonThrottle::CCountKey> CLogonThrottle::CountsOf(const CLogonSource& source, std::string_view name,
                                                               bool unknownName) const {
  std::vector<CCountKey> counts{{Key(source.id, name), m_freeFailures}};
  if (unknownName) counts.push_back({Key(source.id, ""), m_freeFailures});
  if (!source.network.empty()) {
    counts.push_back({Key(source.network, name), m_networkFreeFailures});
    if (unknownName) counts.push_back({Key(source.network, ""), m_networkFreeFailures});
  }
  return counts;
}

long long CLogonThrottle::DelayAfter(uint32_t count, uint32_t freeFailures) const {
  if (count < freeFailures) return 0;
  const uint32_t doublings = std::min(count - freeFailures, kMaxDoublings);
  return std::min(1LL << doublings, m_longestDelaySeconds);
}

// A clock set back counts as time having passed: it can only give a few
// more tries, never hold anybody up longer.
bool CLogonThrottle::IsForgotten(const CFailures& failures, const CDateTime& now) const {
  const long long elapsed = now.SecondsSince(failures.last);
  return elapsed >= m_longestDelaySeconds || elapsed < 0;
}

void CLogonThrottle::AddStanding(const CCountKey& count, const CDateTime& now, CLogonStanding* standing) const {
  const auto found = m_failures.find(count.key);
  if (found == m_failures.end() || IsForgotten(found->second, now)) return;
  standing->failures += found->second.count;
  if (now.SecondsSince(found->second.last) < DelayAfter(found->second.count, count.freeFailures)) {
    standing->admitted = false;
  }
}

CLogonStanding CLogonThrottle::Standing(const CLogonSource& source, std::string_view name) {
  CLogonStanding standing;
  if (m_freeFailures == 0) return standing;
  const CDateTime now = GetClock().Now();
  // Every key a failure could count under, those of unknown names included.
  const std::vector<CCountKey> counts = CountsOf(source, name, true);
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const CCountKey& count : counts) AddStanding(count, now, &standing);
  return standing;
}

void CLogonThrottle::CountFailure(const std::string& key, const CDateTime& now) {
  CFailures& failures = m_failures[key];
  if (failures.count > 0 && IsForgotten(failures, now)) failures.count = 0;
  failures.last = now;
  ++failures.count;
}

void CLogonThrottle::RecordFailure(const CLogonSource& source, std::string_view name, bool unknownName) {
  if (m_freeFailures == 0) return;
  const CDateTime now = GetClock().Now();
  const std::vector<CCountKey> counts = CountsOf(source, name, unknownName);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_failures.size() > kSweepAbove) {
    std::erase_if(m_failures, [&](const auto& entry) { return IsForgotten(entry.second, now); });
  }
  for (const CCountKey& count : counts) CountFailure(count.key, now);
}

void CLogonThrottle::RecordSuccess(const CLogonSource& source, std::string_view name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failures.erase(Key(source.id, name));
}

}  // namespace velmora
