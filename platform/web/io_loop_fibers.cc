#include "platform/web/io_loop_fibers.h"

#include <algorithm>
#include <cassert>
#include <set>
#include <utility>
#include <boost/asio/post.hpp>

#include "platform/log/platform_log.h"
#include "platform/web/extension_call.h"
#include "platform/web/io_loop.h"

namespace velmora {

namespace net = boost::asio;

// In a namespace of their own: the unity build puts this file beside
// others with names as short.
namespace loop_hooks {
namespace {

thread_local LoopFibers* t_loop = nullptr;  // the loop whose fiber runs now

void* CurrentLoop() { return CLoopFiber::Current() != nullptr ? t_loop : nullptr; }
void* CurrentFiber() { return CLoopFiber::Current(); }
void Suspend() { CLoopFiber::Suspend(); }
// The fibers of `loop`, as a hook that only its own thread may call is handed them.
LoopFibers* OnItsThread(void* loop) {
  auto* fibers = static_cast<LoopFibers*>(loop);
  assert(fibers->loop.RunsOnThisThread());
  return fibers;
}

void Resume(void* loop, void* fiber) {
  auto* f = static_cast<CLoopFiber*>(fiber);
  RunAsFiberOf(OnItsThread(loop), f, [f] { f->Resume(); });
}
void AtTurnEnd(void* loop, void (*fn)(void*), void* arg) { OnItsThread(loop)->loop.AtTurnEnd(fn, arg); }
void WhenReady(void* loop, int fd, net::posix::descriptor_base::wait_type what, void (*fn)(void*), void* arg) {
  LoopFibers* fibers = OnItsThread(loop);
  auto& watch = fibers->watches[fd];
  if (watch == nullptr) watch.reset(new net::posix::stream_descriptor(fibers->io, fd));
  watch->async_wait(what, [fn, arg](const boost::system::error_code& ec) {
    if (ec != net::error::operation_aborted) fn(arg);
  });
}
void WhenReadable(void* loop, int fd, void (*fn)(void*), void* arg) {
  WhenReady(loop, fd, net::posix::descriptor_base::wait_read, fn, arg);
}
void WhenWritable(void* loop, int fd, void (*fn)(void*), void* arg) {
  WhenReady(loop, fd, net::posix::descriptor_base::wait_write, fn, arg);
}
// A timer of the hooks: lives until its handler has run, which runs fn
// unless the timer was cancelled first (its expiry may be queued already).
struct HookTimer {
  HookTimer(net::io_context& io, int milliseconds, void (*f)(void*), void* a)
      : timer(io, std::chrono::milliseconds(milliseconds)), fn(f), arg(a) {}
  net::steady_timer timer;
  void (*fn)(void*);
  void* arg;
  bool cancelled = false;
};
void* After(void* loop, int milliseconds, void (*fn)(void*), void* arg) {
  LoopFibers* fibers = OnItsThread(loop);
  auto timer = std::make_shared<HookTimer>(fibers->io, milliseconds, fn, arg);
  timer->timer.async_wait([timer](const boost::system::error_code&) {
    if (!timer->cancelled) timer->fn(timer->arg);
  });
  return timer.get();
}
void Cancel(void* loop, void* timer) {
  OnItsThread(loop);
  auto* armed = static_cast<HookTimer*>(timer);
  armed->cancelled = true;
  armed->timer.cancel();
}
void Forget(void* loop, int fd) { OnItsThread(loop)->watches.erase(fd); }
void OffLoop(void* loop, void (*work)(void*), void (*done)(void*), void* arg) {
  LoopFibers* fibers = OnItsThread(loop);
  const bool taken = fibers->offLoopWorker != nullptr &&
                     fibers->offLoopWorker->TrySubmit(
                         [work, done, arg, back = fibers->offLoopReturn] {
                           work(arg);
                           back->Return(done, arg);
                         },
                         LoopFibers::kMaxOffLoopQueued);
  if (!taken) net::post(fibers->io, [done, arg] { done(arg); });
}

const RpcLoopHooks kHooks{&CurrentLoop, &CurrentFiber, &Suspend, &Resume, &AtTurnEnd, &WhenReadable, &WhenWritable,
                          &Forget,      &After,        &Cancel,  &OffLoop, &ExtensionCallDeadline};

}  // namespace
}  // namespace loop_hooks

void COffLoopReturn::Return(void (*done)(void*), void* arg) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_io != nullptr) {
    net::post(*m_io, [done, arg] { done(arg); });
    return;
  }
  lock.unlock();
  done(arg);
}

void COffLoopReturn::Close() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_io = nullptr;
}

LoopFibers::LoopFibers(CIoLoop& owner, COffLoopWorker* offLoop)
    : loop(owner),
      io(owner.context()),
      offLoopWorker(offLoop),
      offLoopReturn(std::make_shared<COffLoopReturn>(owner.context())),
      trimTimer(owner.context()) {}

LoopFibers::~LoopFibers() {
  // Every fiber has ended by now: a call keeps its loop running until it
  // ends (ExtensionCall::work), so the loop's thread ran each fiber to its
  // end before the server terminated the extensions and let the loops go.
  // Unwound here, a fiber would run an extension's frames after its
  // TerminateExtension, on a thread that is not its loop's.
  assert(std::none_of(all.begin(), all.end(), [](const auto& fiber) { return fiber->Suspended(); }));
}

void LoopFibers::ReleaseWatch::operator()(net::posix::stream_descriptor* watch) const {
  // Its wait, if one is armed, ends as aborted and runs nothing.
  watch->release();
  delete watch;
}

LoopFibers* LoopFibers::Enter(LoopFibers* loop) { return std::exchange(loop_hooks::t_loop, loop); }

CLoopFiber* LoopFibers::Take() {
  assert(loop.RunsOnThisThread());
  CLoopFiber* fiber = nullptr;
  if (idle.empty()) {
    all.push_back(std::make_unique<CLoopFiber>(kStackBytes));
    fiber = all.back().get();
    if (all.size() > kKeptFibers) ArmTrim();
  } else {
    fiber = idle.back();
    idle.pop_back();
  }
  peakInUse = std::max(peakInUse, all.size() - idle.size());
  return fiber;
}

void LoopFibers::ArmTrim() {
  if (trimArmed) return;
  trimArmed = true;
  trimTimer.expires_after(kTrimPeriod);
  trimTimer.async_wait([this](const boost::system::error_code& ec) {
    trimArmed = false;
    if (!ec) Trim();
  });
}

void LoopFibers::Trim() {
  const size_t keep = std::max(kKeptFibers, peakInUse);
  peakInUse = all.size() - idle.size();
  if (all.size() > keep) {
    std::set<CLoopFiber*> dropped;
    for (size_t drop = std::min(all.size() - keep, idle.size()); drop > 0; --drop) {
      dropped.insert(idle.back());
      idle.pop_back();
    }
    std::erase_if(all, [&](const auto& fiber) { return dropped.count(fiber.get()) != 0; });
  }
  // Until the loop is down to what it keeps, the next trim follows.
  if (all.size() > kKeptFibers) ArmTrim();
}

void LogLoopFiberFailure(const char* what) {
  if (what != nullptr) {
    PlatformLogError("webhost: a fiber of an I/O loop failed: %s\r\n", what);
  } else {
    PlatformLogError("webhost: a fiber of an I/O loop failed\r\n");
  }
}

const RpcLoopHooks* IoLoopHooks() { return &loop_hooks::kHooks; }

}  // namespace velmora
