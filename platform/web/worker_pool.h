// A fixed set of threads that run extension calls, apart from the threads
// that do network I/O: an extension may block for seconds on the service,
// and that must not stall other connections. The pool takes at most
// threads + maxQueued tasks that have not finished, so a flood of requests
// is refused instead of growing without limit.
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
  // Starts `threads` workers; beyond the tasks they run, at most `maxQueued`
  // wait for one.
  CWorkerPool(size_t threads, size_t maxQueued);
  CWorkerPool(const CWorkerPool&) = delete;
  CWorkerPool& operator=(const CWorkerPool&) = delete;
  // Shutdown().
  ~CWorkerPool();

  // Queues `task`; false (task dropped) when the pool holds as many
  // unfinished tasks as it takes, or is shut down. Thread-safe.
  bool TrySubmit(std::function<void()> task);

  // Runs what is queued, then stops and joins the workers. Idempotent.
  void Shutdown();

 private:
  void WorkerLoop();

  const size_t m_maxUnfinished;  // threads + maxQueued
  std::mutex m_mutex;  // guards m_queue, m_running and m_stopping
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;
  size_t m_running = 0;  // tasks taken from the queue and not yet finished
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_WORKER_POOL_H_
