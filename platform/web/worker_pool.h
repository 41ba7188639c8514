// A fixed set of threads that run extension calls, apart from the threads
// that do network I/O: an extension may block for seconds on the service,
// and that must not stall other connections.
//
// The queue has no cap of its own: each connection carries one request at a
// time and is not read while that request waits here, so the connections
// bound it. A crowd of requests thus waits its turn with its data held back
// in the clients' sockets (back-pressure) instead of being refused.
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
  // Starts `threads` workers.
  explicit CWorkerPool(size_t threads);
  CWorkerPool(const CWorkerPool&) = delete;
  CWorkerPool& operator=(const CWorkerPool&) = delete;
  // Shutdown().
  ~CWorkerPool();

  // Queues `task` for the next free worker; false (task dropped) once the
  // pool is shut down. Thread-safe.
  bool Submit(std::function<void()> task);

  // Runs what is queued, then stops and joins the workers. Idempotent.
  void Shutdown();

 private:
  void WorkerLoop();

  std::mutex m_mutex;  // guards m_queue and m_stopping
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_WORKER_POOL_H_
