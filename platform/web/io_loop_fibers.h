// The fibers of webhost's I/O loops, and the hooks (rpc_loop_hooks.h)
// through which the extensions' service calls wait on them.
//
// A short extension call runs on a fiber of the loop that read its request;
// when it waits for the service, the fiber suspends and the loop goes on
// with its other connections, and the loop resumes the fiber once the
// service's answer is readable or the call's deadline has passed. Kept
// apart from the connections so that what the loops lend the extensions is
// in one place: every hook runs on the loop's own thread, the one thread of
// its life, since a fiber is resumed by the thread that started it.
#ifndef VELMORA_PLATFORM_WEB_IO_LOOP_FIBERS_H_
#define VELMORA_PLATFORM_WEB_IO_LOOP_FIBERS_H_

#include <chrono>
#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <vector>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/rpc/rpc_loop_hooks.h"
#include "platform/web/loop_fiber.h"
#include "platform/web/off_loop_worker.h"

namespace velmora {

class CIoLoop;

// Where the work that a loop's calls hand off the loop (the hooks' offLoop)
// comes back: to the loop while it runs. The loop does not wait for that
// work: once it has ended, none of its calls awaits the work, whose end
// then runs where the work ran. Shared by the loop and the work under way,
// which may outlive it.
class COffLoopReturn {
 public:
  explicit COffLoopReturn(boost::asio::io_context& io) : m_io(&io) {}
  // Apart from the loop, once the work is done: runs done(arg) on the loop,
  // or here when the loop has ended.
  void Return(void (*done)(void*), void* arg);
  // On the loop's thread, once it has nothing left to run.
  void Close();

 private:
  std::mutex m_mutex;
  boost::asio::io_context* m_io;  // null once the loop has ended
};

// The fibers of one loop, and its watches of the service connections its
// calls wait on. Touched only by the thread that runs the loop, which the
// entry points assert.
struct LoopFibers {
  static constexpr size_t kStackBytes = 256 * 1024;
  // Idle fibers beyond what the loop has needed at once lately are unmapped
  // at each trim, so that a crowd (or a stalled service), which needs a
  // fiber for each request that waits, leaves no memory behind; never while
  // calls come and go, which would map a stack for each.
  static constexpr size_t kKeptFibers = 64;
  static constexpr std::chrono::seconds kTrimPeriod{1};
  // The most work of the loops' calls that may wait for the offLoop
  // thread: a client keeps at most one lookup of each loop in flight
  // (rpc_loop_pipe.h), so this is a backstop, beyond which work is refused.
  static constexpr size_t kMaxOffLoopQueued = 256;

  // `offLoop`: where the hooks' offLoop work runs (null: nowhere, it is
  // refused); it must outlive the loop.
  LoopFibers(CIoLoop& owner, COffLoopWorker* offLoop);
  ~LoopFibers();

  // Makes `loop` the one whose fiber runs now on this thread; returns the
  // one before, to be entered again after.
  static LoopFibers* Enter(LoopFibers* loop);

  CLoopFiber* Take();
  void GiveBackIfEnded(CLoopFiber* fiber) {
    if (fiber->Ended()) idle.push_back(fiber);
  }

  CIoLoop& loop;  // the loop whose fibers these are
  boost::asio::io_context& io;
  COffLoopWorker* offLoopWorker;
  const std::shared_ptr<COffLoopReturn> offLoopReturn;
  std::vector<std::unique_ptr<CLoopFiber>> all;
  std::vector<CLoopFiber*> idle;
  size_t peakInUse = 0;  // since the last trim
  boost::asio::steady_timer trimTimer;
  bool trimArmed = false;
  // A watch only lends the client's descriptor to the loop's reactor: it
  // lets go of it without closing it, whether the client forgets it or the
  // loop goes first. Closed twice, the number could by then belong to
  // another thread's file or socket.
  struct ReleaseWatch {
    void operator()(boost::asio::posix::stream_descriptor* watch) const;
  };
  std::map<int, std::unique_ptr<boost::asio::posix::stream_descriptor, ReleaseWatch>> watches;

 private:
  void ArmTrim();
  void Trim();
};

// Logs what a fiber's body let out (`what`: nullptr when it was no
// standard exception).
void LogLoopFiberFailure(const char* what);

// Runs `fiber` (started or resumed by `go`) as a fiber of `loop`, on the
// loop's thread, until it suspends or ends.
// What a fiber's body lets out is logged and goes no further: the handler
// that ran it may have other fibers to resume.
template <typename Go>
void RunAsFiberOf(LoopFibers* loop, CLoopFiber* fiber, Go&& go) {
  LoopFibers* const outer = LoopFibers::Enter(loop);
  try {
    go();
  } catch (const std::exception& failure) {
    LogLoopFiberFailure(failure.what());
  } catch (...) {
    LogLoopFiberFailure(nullptr);
  }
  LoopFibers::Enter(outer);
  loop->GiveBackIfEnded(fiber);
}

// The hooks handed to the extensions (CExtensionLoader::SetLoopHooks). A
// request's deadline comes from its extension call (extension_call.h).
const RpcLoopHooks* IoLoopHooks();

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_IO_LOOP_FIBERS_H_
