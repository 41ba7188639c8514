#include "admin/core/logins/password_checks.h"

#include <utility>

namespace velmora {

CPasswordChecks::CPasswordChecks(CLimits limits) : m_limits(limits), m_threads(limits.threads) {}

size_t CPasswordChecks::WaitingWithOneMore(CLane lane) const {
  const size_t free = m_limits.threads - m_running;
  const size_t device = m_queued[static_cast<size_t>(CLane::kProvenDevice)].size() + (lane == CLane::kProvenDevice);
  const size_t anyone = m_queued[static_cast<size_t>(CLane::kAnyone)].size() + (lane == CLane::kAnyone);
  const size_t freeForAnyone = device < free ? free - device : 0;
  if (lane == CLane::kProvenDevice) return device > free ? device - free : 0;
  return anyone > freeForAnyone ? anyone - freeForAnyone : 0;
}

bool CPasswordChecks::TryRun(const std::string& source, CLane lane, std::function<void()> check) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t laneCapacity = lane == CLane::kProvenDevice ? m_limits.deviceQueue : m_limits.anyoneQueue;
    size_t& held = m_placesHeld[source];
    if (held >= m_limits.perSource || WaitingWithOneMore(lane) > laneCapacity) {
      if (held == 0) m_placesHeld.erase(source);
      return false;
    }
    ++held;
    m_queued[static_cast<size_t>(lane)].push_back({source, std::move(check)});
  }
  // One run per check queued: whichever thread takes it runs the check that
  // is first in line then, not necessarily this one.
  m_threads.Submit([this] { RunNext(); });
  return true;
}

void CPasswordChecks::RunNext() {
  CWaiting next;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::deque<CWaiting>& device = m_queued[static_cast<size_t>(CLane::kProvenDevice)];
    std::deque<CWaiting>& anyone = m_queued[static_cast<size_t>(CLane::kAnyone)];
    std::deque<CWaiting>& from = device.empty() ? anyone : device;
    if (from.empty()) return;
    next = std::move(from.front());
    from.pop_front();
    ++m_running;
  }
  next.check();
  std::lock_guard<std::mutex> lock(m_mutex);
  --m_running;
  const auto held = m_placesHeld.find(next.source);
  if (held != m_placesHeld.end() && --held->second == 0) m_placesHeld.erase(held);
}

}  // namespace velmora
