#include "admin/core/logins/logon_throttle.h"

#include <algorithm>

#include "platform/text/ascii_text.h"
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

}  // namespace

CLogonThrottle::CLogonThrottle(uint32_t freeFailures, uint32_t longestDelayMinutes)
    : m_freeFailures(freeFailures), m_longestDelaySeconds(static_cast<long long>(longestDelayMinutes) * 60) {}

std::string CLogonThrottle::SourceOf(std::string_view address, std::string_view deviceId) {
  return deviceId.empty() ? "address " + std::string(address) : "device " + std::string(deviceId);
}

long long CLogonThrottle::DelayAfter(uint32_t count) const {
  if (count < m_freeFailures) return 0;
  const uint32_t doublings = std::min(count - m_freeFailures, kMaxDoublings);
  return std::min(1LL << doublings, m_longestDelaySeconds);
}

// A clock set back counts as time having passed: it can only give a few
// more tries, never hold anybody up longer.
bool CLogonThrottle::IsForgotten(const CFailures& failures, const CDateTime& now) const {
  const long long elapsed = now.SecondsSince(failures.last);
  return elapsed >= m_longestDelaySeconds || elapsed < 0;
}

bool CLogonThrottle::AdmitsKey(const std::string& key, const CDateTime& now) const {
  const auto found = m_failures.find(key);
  if (found == m_failures.end() || IsForgotten(found->second, now)) return true;
  return now.SecondsSince(found->second.last) >= DelayAfter(found->second.count);
}

bool CLogonThrottle::Admits(std::string_view source, std::string_view name) {
  if (m_freeFailures == 0) return true;
  const CDateTime now = GetClock().Now();
  std::lock_guard<std::mutex> lock(m_mutex);
  return AdmitsKey(Key(source, name), now) && AdmitsKey(Key(source, ""), now);
}

void CLogonThrottle::CountFailure(const std::string& key, const CDateTime& now) {
  CFailures& failures = m_failures[key];
  if (failures.count > 0 && IsForgotten(failures, now)) failures.count = 0;
  failures.last = now;
  ++failures.count;
}

void CLogonThrottle::RecordFailure(std::string_view source, std::string_view name, bool unknownName) {
  if (m_freeFailures == 0) return;
  const CDateTime now = GetClock().Now();
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_failures.size() > kSweepAbove) {
    std::erase_if(m_failures, [&](const auto& entry) { return IsForgotten(entry.second, now); });
  }
  CountFailure(Key(source, name), now);
  if (unknownName) CountFailure(Key(source, ""), now);
}

void CLogonThrottle::RecordSuccess(std::string_view source, std::string_view name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failures.erase(Key(source, name));
}

}  // namespace velmora
