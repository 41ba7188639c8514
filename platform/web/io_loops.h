// The threads that run webhost's event loops, and the watch that keeps each
// loop serving while a call on its thread waits too long.
//
// Each loop (an io_context) is run by one thread at a time. A short
// extension call runs on the loop's thread, on a fiber of the loop (see
// http_server.cc), each stretch of it between BeginCall and EndCall:
// cheaper than handing it to a worker and its end back to the loop (two
// thread wake-ups). While it waits for the service the fiber is suspended
// and the loop serves on. Should a stretch last past a watch tick or two
// (kHandOverTick; a service that takes no connection, or a call that
// blocks on its own), the watch hands the loop to a thread of its own
// making, so the loop's other connections wait at most about two ticks.
// The thread left in the call then finishes it as a worker would: EndCall
// tells it so, and once the handler it runs returns the thread leaves the
// loop and ends. While any call that was handed over this way still runs,
// HandedOverCalls() is not 0, and the host gives short calls to its workers
// instead, so a stalled service costs each loop one thread at most, not one
// per request.
//
// Thread-safety: BeginCall and EndCall on the thread that runs the loop (in
// one of its handlers); HandedOverCalls from any thread; Run once.
#ifndef VELMORA_PLATFORM_WEB_IO_LOOPS_H_
#define VELMORA_PLATFORM_WEB_IO_LOOPS_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

namespace velmora {

inline constexpr std::chrono::milliseconds kHandOverTick{5};

class CIoLoops {
 public:
  // The loops stay owned by the caller and must outlive Run().
  explicit CIoLoops(const std::vector<std::unique_ptr<boost::asio::io_context>>& contexts);
  CIoLoops(const CIoLoops&) = delete;
  CIoLoops& operator=(const CIoLoops&) = delete;
  ~CIoLoops();

  // Runs each loop on a thread of its own and watches them from the calling
  // thread; returns once every loop has run out of work and its threads have
  // ended.
  void Run();

  // A call starts on loop `loop`'s thread; EndCall takes what this returns.
  uint64_t BeginCall(size_t loop);
  // The call of BeginCall's `number` has returned. True: the thread still
  // runs the loop. False: the loop went to another thread meanwhile; this
  // thread must finish the call as a worker (touching nothing of the loop's
  // own) and leaves the loop once its current handler returns.
  bool EndCall(size_t loop, uint64_t number);

  // Whether the call of BeginCall's `number` still holds the loop, asked
  // from within it (EndCall gives the final word).
  bool StillOnLoop(size_t loop, uint64_t number) const {
    return m_loops[loop]->call.load(std::memory_order_acquire) == number;
  }

  // Calls handed over by the watch that have not returned yet.
  size_t HandedOverCalls() const { return m_handedOverCalls.load(std::memory_order_relaxed); }

 private:
  // What `Loop::call` holds once the watch took the loop from its call.
  static constexpr uint64_t kHandedOver = UINT64_MAX;

  struct Loop {
    boost::asio::io_context* context = nullptr;
    // The number of the call running on the loop's thread, 0 when none, or
    // kHandedOver. The loop's thread and the watch race for it with
    // compare-exchange; whoever wins says where the call ends.
    std::atomic<uint64_t> call{0};
    uint64_t lastNumber = 0;  // the loop's thread's: numbers are never reused
    uint64_t seen = 0;        // the watch's: `call` at its previous tick
  };

  // A thread for a loop. It starts parked, so that the watch has it before
  // it takes a loop from its call: a thread that cannot be made leaves the
  // loop where it is (the watch tries again at its next tick).
  struct Runner {
    std::thread thread;
    std::binary_semaphore go{0};
    bool run = false;  // set before `go` is released: run the loop, or end at once
    std::atomic<bool> done{false};
  };

  // A parked runner for `loop`; throws std::system_error when no thread
  // can be made.
  Runner& StartRunner(Loop* loop);
  static void Release(Runner* runner, bool run);
  void RunLoop(Loop* loop, Runner* runner);
  // One tick of the watch: hands over the loops whose call outlasted it.
  void Watch();
  void JoinEnded();

  std::vector<std::unique_ptr<Loop>> m_loops;
  std::atomic<size_t> m_handedOverCalls{0};
  std::list<Runner> m_runners;  // the watching thread's only
  std::mutex m_mutex;           // guards m_liveRunners
  std::condition_variable m_runnerEnded;
  size_t m_liveRunners = 0;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_IO_LOOPS_H_
