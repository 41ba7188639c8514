// The thread where the extensions' calls hand work off their loops (the
// hooks' offLoop): the service client's lookups of bindings and host
// names. They are rare (only when no known binding answers), and one may
// block for as long as the name service takes, so one thread runs them in
// turn and nothing on a loop ever waits for it.
//
// Nor does the host's stop: once the loops have ended no call awaits the
// work any more, so a stop that finds the thread still at work leaves it
// to end on its own, or with the process, rather than wait for a name
// service that does not answer. The thread keeps what it needs alive
// itself; the code it runs (an extension's) must stay loaded.
//
// Thread-safe.
#ifndef VELMORA_PLATFORM_WEB_OFF_LOOP_WORKER_H_
#define VELMORA_PLATFORM_WEB_OFF_LOOP_WORKER_H_

#include <cstddef>
#include <functional>
#include <memory>

namespace velmora {

class COffLoopWorker {
 public:
  COffLoopWorker();
  // Stop().
  ~COffLoopWorker();
  COffLoopWorker(const COffLoopWorker&) = delete;
  COffLoopWorker& operator=(const COffLoopWorker&) = delete;

  // Queues `task` for the thread; false (task dropped) when `maxQueued`
  // tasks wait already, or once stopped.
  bool TrySubmit(std::function<void()> task, size_t maxQueued);

  // Takes no more tasks. An idle thread is joined; a busy one is left to
  // run what it has (true), whose code must then stay loaded. Idempotent.
  bool Stop();

 private:
  struct Shared;
  static void Serve(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> m_shared;  // with the thread, which may outlive this
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_OFF_LOOP_WORKER_H_
