#include "platform/web/worker_pool.h"

namespace velmora {

CWorkerPool::CWorkerPool(size_t threads, size_t maxQueued) : m_maxUnfinished(threads + maxQueued) {
  m_threads.reserve(threads);
  for (size_t i = 0; i < threads; ++i) m_threads.emplace_back([this] { WorkerLoop(); });
}

CWorkerPool::~CWorkerPool() { Shutdown(); }

bool CWorkerPool::TrySubmit(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counting the running tasks too keeps the cap exact while a worker that
    // is free has not yet woken for the queue's head.
    if (m_stopping || m_queue.size() + m_running >= m_maxUnfinished) return false;
    m_queue.push_back(std::move(task));
  }
  m_wake.notify_one();
  return true;
}

void CWorkerPool::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  for (std::thread& thread : m_threads) {
    if (thread.joinable()) thread.join();
  }
}

void CWorkerPool::WorkerLoop() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
      if (m_queue.empty()) return;  // stopping, and nothing left to run
      task = std::move(m_queue.front());
      m_queue.pop_front();
      ++m_running;
    }
    task();
    task = nullptr;  // what it holds goes before the task counts as finished
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_running;
  }
}

}  // namespace velmora
