#include "service/host/retry_timer.h"

#include <system_error>
#include <utility>

namespace velmora {

CRetryTimer::~CRetryTimer() { Stop(); }

bool CRetryTimer::Start(Attempt attempt, Waiting waiting) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_stop || m_retrying) return false;
  // A thread whose retries succeeded has nothing left to do but end.
  if (m_thread.joinable()) m_thread.join();
  m_retrying = true;
  try {
    m_thread = std::thread(
        [this, attempt = std::move(attempt), waiting = std::move(waiting)]() mutable {
          RetryProc(std::move(attempt), std::move(waiting));
        });
  } catch (const std::system_error&) {
    m_retrying = false;
    return false;
  }
  return true;
}

void CRetryTimer::RaiseStop() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stop = true;
  m_stopRaised.notify_all();
}

void CRetryTimer::Stop() {
  RaiseStop();
  if (m_thread.joinable()) m_thread.join();
}

bool CRetryTimer::IsRetrying() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_retrying;
}

bool CRetryTimer::StopRaised() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_stop;
}

void CRetryTimer::RetryProc(Attempt attempt, Waiting waiting) {
  for (int retry = 1;; ++retry) {
    const std::chrono::milliseconds delay = m_backOff.DelayBefore(retry);
    waiting(retry, delay);
    if (!WaitOrStop(delay) || attempt(retry)) break;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_retrying = false;
}

bool CRetryTimer::WaitOrStop(std::chrono::milliseconds delay) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return !m_stopRaised.wait_for(lock, delay, [this] { return m_stop; });
}

}  // namespace velmora
