#include "admin/core/logins/logon_throttle.h"


#include "platform/text/ascii_text.h"
#include "shared/log/clock.h"

namespace velmora {
namespace {

// Past this many entries in a table, the windows that have passed are swept
// out before the next one is added.
constexpr size_t kSweepAbove = 4096;
// A login name is at most this long; a longer text names the same login as
// its beginning would, so it cannot be used to start a count anew.
constexpr size_t kNameKeyBytes = 255;

// Login names compare without regard to case, as the logins table does.
std::string NameKey(std::string_view name) { return ToLowerAscii(name.substr(0, kNameKeyBytes)); }

}  // namespace

CLogonThrottle::CLogonThrottle(uint32_t failureLimit, uint32_t windowMinutes)
    : m_failureLimit(failureLimit), m_windowSeconds(static_cast<long long>(windowMinutes) * 60) {}

bool CLogonThrottle::Admits(std::string_view address, std::string_view name) {
  if (m_failureLimit == 0) return true;
  const CDateTime now = GetClock().Now();
  std::lock_guard<std::mutex> lock(m_mutex);
  return !IsSpent(m_byAddress, address, now) && !IsSpent(m_byName, NameKey(name), now);
}

void CLogonThrottle::RecordFailure(std::string_view address, std::string_view name) {
  if (m_failureLimit == 0) return;
  const CDateTime now = GetClock().Now();
  std::lock_guard<std::mutex> lock(m_mutex);
  Count(&m_byAddress, address, now);
  Count(&m_byName, NameKey(name), now);
}

void CLogonThrottle::RecordSuccess(std::string_view address, std::string_view name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_byAddress.erase(std::string(address));
  m_byName.erase(NameKey(name));
}

// A clock set back counts as the window having passed: it can only give a
// few more tries, never lock anybody out longer.
bool CLogonThrottle::HasPassed(const CWindow& window, const CDateTime& now) const {
  const long long elapsed = now.SecondsSince(window.start);
  return elapsed >= m_windowSeconds || elapsed < 0;
}

bool CLogonThrottle::IsSpent(const Table& table, std::string_view key, const CDateTime& now) const {
  const auto found = table.find(std::string(key));
  return found != table.end() && found->second.failures >= m_failureLimit && !HasPassed(found->second, now);
}

void CLogonThrottle::Count(Table* table, std::string_view key, const CDateTime& now) {
  if (table->size() > kSweepAbove) {
    std::erase_if(*table, [&](const auto& entry) { return HasPassed(entry.second, now); });
  }
  CWindow& window = (*table)[std::string(key)];
  if (window.failures == 0 || HasPassed(window, now)) window = CWindow{now, 0};
  ++window.failures;
}

}  // namespace velmora
