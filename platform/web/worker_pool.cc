#include "platform/web/worker_pool.h"

#include <cstdint>
#include <utility>

namespace velmora {

CWorkerPool::CWorkerPool(size_t threads) {
  m_workers.reserve(threads);
  m_idle.reserve(threads);
  for (size_t i = 0; i < threads; ++i) {
    m_workers.push_back(std::make_unique<Worker>());
    m_idle.push_back(m_workers.back().get());
  }
  for (const auto& worker : m_workers) worker->thread = std::thread([this, raw = worker.get()] { WorkerLoop(raw); });
}

CWorkerPool::~CWorkerPool() { Shutdown(); }

bool CWorkerPool::Submit(std::function<void()> task) { return TrySubmit(std::move(task), SIZE_MAX); }

bool CWorkerPool::TrySubmit(std::function<void()> task, size_t maxQueued) {
  Worker* worker = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) return false;
    if (m_idle.empty()) {
      if (m_queue.size() >= maxQueued) return false;
      m_queue.push_back(std::move(task));
      return true;
    }
    worker = m_idle.back();
    m_idle.pop_back();
  }
  // Idle, the worker touches its task only once woken.
  worker->task = std::move(task);
  worker->wake.release();
  return true;
}

void CWorkerPool::Shutdown() {
  std::vector<Worker*> idle;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    idle.swap(m_idle);
  }
  // Busy workers see m_stopping once the queue is empty; idle ones are woken
  // without a task.
  for (Worker* worker : idle) worker->wake.release();
  for (const auto& worker : m_workers) {
    if (worker->thread.joinable()) worker->thread.join();
  }
}

void CWorkerPool::WorkerLoop(Worker* self) {
  while (true) {
    self->wake.acquire();
    std::function<void()> task = std::exchange(self->task, nullptr);
    if (!task) return;  // woken to stop
    while (task) {
      task();
      task = nullptr;  // what it holds goes before the lock is taken
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_queue.empty()) {
        task = std::move(m_queue.front());
        m_queue.pop_front();
      } else if (m_stopping) {
        return;
      } else {
        m_idle.push_back(self);
      }
    }
  }
}

}  // namespace velmora
