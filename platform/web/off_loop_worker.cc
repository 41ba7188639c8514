/*
 * Runs queued tasks one at a time, in submission order, on a single thread. The constructor starts
 * that thread on Serve with its own reference to Shared, so the queue and flags outlive the worker
 * object when Stop detaches a busy thread. TrySubmit appends under the mutex and wakes the thread.
 * Stop raises stopping, and Serve still drains everything queued before it returns.
 */
#include "platform/web/off_loop_worker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace velmora {

struct COffLoopWorker::Shared {
  std::mutex mutex;  // guards the fields below
  std::condition_variable woken;
  std::deque<std::function<void()>> queue;
  bool busy = false;  // a task runs
  bool stopping = false;
  std::thread thread;  // joined or detached by Stop
};

COffLoopWorker::COffLoopWorker() : m_shared(std::make_shared<Shared>()) {
  m_shared->thread = std::thread([shared = m_shared] { Serve(shared); });
}

COffLoopWorker::~COffLoopWorker() { Stop(); }

bool COffLoopWorker::TrySubmit(std::function<void()> task, size_t maxQueued) {
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (m_shared->stopping || m_shared->queue.size() >= maxQueued) return false;
    m_shared->queue.push_back(std::move(task));
  }
  m_shared->woken.notify_one();
  return true;
}

bool COffLoopWorker::Stop() {
  std::thread thread;
  bool working = false;
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->stopping = true;
    // Queued tasks count as work too, because a detached thread still runs them all before Serve
    // returns.
    working = m_shared->busy || !m_shared->queue.empty();
    thread = std::move(m_shared->thread);
  }
  m_shared->woken.notify_one();
  // The first Stop moved the thread out, so a later call only reports whether work remains.
  if (!thread.joinable()) return working;  // stopped before
  if (working) {
    thread.detach();
  } else {
    thread.join();
  }
  return working;
}

void COffLoopWorker::Serve(const std::shared_ptr<Shared>& shared) {
  std::unique_lock<std::mutex> lock(shared->mutex);
  for (;;) {
    // The predicate guards against spurious wakeups and against a notify that came before the wait
    // began.
    shared->woken.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
    if (shared->queue.empty()) return;  // stopping, with nothing left to run
    std::function<void()> task = std::move(shared->queue.front());
    shared->queue.pop_front();
    shared->busy = true;
    lock.unlock();
    task();
    task = nullptr;  // what it holds goes before the lock is taken
    lock.lock();
    shared->busy = false;
  }
}

}  // namespace velmora
