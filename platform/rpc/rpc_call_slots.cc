#include "platform/rpc/rpc_call_slots.h"

namespace velmora {

CRpcCallSlots::CRpcCallSlots(size_t slots) : m_slots(slots == 0 ? 1 : slots) {}

bool CRpcCallSlots::TryTake() {
  size_t running = m_running.load();
  while (running < m_slots) {
    if (m_running.compare_exchange_weak(running, running + 1)) return true;
  }
  return false;
}

// A waiting thread is counted in m_sleepers before it looks at the slots
// once more, and Release frees its slot before it reads m_sleepers, so
// either the waiter sees the free slot or the releaser sees the waiter.
void CRpcCallSlots::Wait() {
  WaitingCall call;
  call.since = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(m_mutex);
  ++m_sleepers;
  const auto place = m_waiting.insert(m_waiting.end(), &call);
  call.turn.wait(lock, [&] { return call.granted || TryTake(); });
  m_waiting.erase(place);
  --m_sleepers;
  WakeNextWaiting();  // a slot may be left for the next in line too
}

void CRpcCallSlots::Release() {
  std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
  if (m_sleepers.load() > 0) {
    lock.lock();
    if (HandToStarvedCall()) return;  // the slot passes on: m_running stays
  }
  --m_running;
  if (!lock.owns_lock()) {
    if (m_sleepers.load() == 0) return;
    lock.lock();
  }
  WakeNextWaiting();
  m_changed.notify_all();  // WaitUntilRunningAtMost
}

void CRpcCallSlots::WaitUntilRunningAtMost(size_t running) {
  std::unique_lock<std::mutex> lock(m_mutex);
  ++m_sleepers;
  m_changed.wait(lock, [&] { return m_running <= running; });
  --m_sleepers;
}

size_t CRpcCallSlots::Waiting() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_waiting.size();
}

// Under m_mutex: gives the slot being freed to the longest waiting call
// when it has waited kStarvedAfter; false when there is none such.
bool CRpcCallSlots::HandToStarvedCall() {
  WaitingCall* const longest = m_waiting.empty() ? nullptr : m_waiting.front();
  if (longest == nullptr || longest->granted || std::chrono::steady_clock::now() - longest->since < kStarvedAfter) {
    return false;
  }
  longest->granted = true;
  longest->turn.notify_one();
  return true;
}

// Under m_mutex.
void CRpcCallSlots::WakeNextWaiting() {
  if (!m_waiting.empty() && m_running.load() < m_slots) m_waiting.front()->turn.notify_one();
}

}  // namespace velmora
