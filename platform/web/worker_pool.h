// A fixed set of threads that run extension calls, apart from the threads
// that do network I/O: an extension may block for seconds on the service,
// and that must not stall other connections.
//
// The queue has no cap of its own (unless a task is handed in with
// TrySubmit): each connection carries one request at a time and is not
// read while that request waits here, so the connections bound it. A crowd of requests thus waits its turn with its data held back
// in the clients' sockets (back-pressure) instead of being refused.
//
// A task handed in while a worker is idle goes straight to the worker that
// went idle last (its stack and cache are the warmest) and wakes only that
// one; it never takes the pool's lock again to fetch it. Tasks queue only
// while every worker is busy, and a worker that ends a task takes the next
// queued one before it goes idle.
#ifndef VELMORA_PLATFORM_WEB_WORKER_POOL_H_
#define VELMORA_PLATFORM_WEB_WORKER_POOL_H_

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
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

  // Hands `task` to an idle worker, or queues it for the next one to free
  // up; false (task dropped) once the pool is shut down. Thread-safe.
  bool Submit(std::function<void()> task);
  // As Submit, but refuses the task (false, task dropped) when `maxQueued`
  // tasks already wait for a worker: for work that had better be turned
  // away at once than wait behind a crowd.
  bool TrySubmit(std::function<void()> task, size_t maxQueued);

  // Runs what is queued, then stops and joins the workers. Idempotent.
  void Shutdown();

 private:
  struct Worker {
    std::binary_semaphore wake{0};
    std::function<void()> task;  // set by whoever wakes it; empty: stop
    std::thread thread;
  };

  void WorkerLoop(Worker* self);

  std::mutex m_mutex;  // guards m_queue, m_idle and m_stopping
  std::deque<std::function<void()>> m_queue;
  std::vector<Worker*> m_idle;  // the last to go idle at the back
  bool m_stopping = false;
  std::vector<std::unique_ptr<Worker>> m_workers;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_WORKER_POOL_H_
