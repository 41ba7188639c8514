// A fixed set of threads that run extension calls, apart from the threads
// that do network I/O: an extension may block for seconds on the service,
// and that must not stall other connections. The queue is bounded, so a
// flood of requests is refused instead of growing without limit.
#ifndef VELMORA_PLATFORM_WEB_WORKER_POOL_H_
#define VELMORA_PLATFORM_WEB_WORKER_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {

class CWorkerPool {
 public:
  // Starts `threads` workers; at most `maxQueued` tasks wait for one.
  CWorkerPool(size_t threads, size_t maxQueued);
  CWorkerPool(const CWorkerPool&) = delete;
  CWorkerPool& operator=(const CWorkerPool&) = delete;
  // Shutdown().
  ~CWorkerPool();

  // Queues `task`; false (task dropped) when the queue is full or the pool
  // is shut down. Thread-safe.
  bool TrySubmit(std::function<void()> task);

  // Runs what is queued, then stops and joins the workers. Idempotent.
  void Shutdown();

 private:
  void WorkerLoop();

  const size_t m_maxQueued;
  std::mutex m_mutex;  // guards m_queue and m_stopping
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_WORKER_POOL_H_
