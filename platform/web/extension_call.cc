#include "platform/web/extension_call.h"

#include <exception>
#include <limits>
#include <unordered_map>
#include <utility>

#include "platform/log/platform_log.h"
#include "platform/web/http_connection.h"
#include "platform/web/loop_fiber.h"

namespace velmora {

namespace {

// The service-call deadline of each extension call that runs on this
// thread: by the fiber it runs on, or under nullptr on a worker. A fiber
// stays on the thread of its loop, so a call is found on the thread that
// started it for its whole life.
thread_local std::unordered_map<const CLoopFiber*, std::chrono::steady_clock::time_point> t_serviceDeadlines;

// A call's deadline from its start to its return.
class CServiceDeadline {
 public:
  explicit CServiceDeadline(std::chrono::milliseconds budget) : m_fiber(CLoopFiber::Current()) {
    t_serviceDeadlines[m_fiber] = std::chrono::steady_clock::now() + budget;
  }
  ~CServiceDeadline() { t_serviceDeadlines.erase(m_fiber); }
  CServiceDeadline(const CServiceDeadline&) = delete;
  CServiceDeadline& operator=(const CServiceDeadline&) = delete;

 private:
  const CLoopFiber* const m_fiber;
};

// `onLoop`: this thread still runs the connection's loop.
void EndExtensionCall(ExtensionCall& call, uint32_t status, bool onLoop) {
  call.answered = true;
  CHostControlBlock& block = *call.block;
  block.Finish(status);
  call.connection->CompleteExtension(
      block.TakeUnsent(),
      ExtensionOutcome{block.CanKeepAlive(), block.StatusCode(), block.BodyBytes(), block.UnsentBodyBytes()},
      onLoop);
}

// The deferred end of a call (CHostControlBlock::DeferredEnd), on whichever
// thread came second; the call, and its block, go with it.
void EndDeferredCall(void* context, uint32_t status) {
  const std::shared_ptr<ExtensionCall> call = std::move(static_cast<ExtensionCall*>(context)->self);
  EndExtensionCall(*call, status, false);
}

// An exception that left a call on a loop outside the extension's own code
// (an allocation that failed, say) fails that request alone: 500, logged,
// while the loop and its other calls go on.
void FailExtensionCall(ExtensionCall& call, const char* what) {
  PlatformLogError("webhost: a call of %s failed: %s\r\n", kExtensionLibraries[call.extension].urlName, what);
  if (!std::exchange(call.answered, true)) call.connection->FailExtension();
}

void RunExtensionCallBody(CExtensionLoader* loader, const std::shared_ptr<ExtensionCall>& call, bool onLoop) {
  CHostControlBlock& block = call->block.emplace(call->connId, call->connection->request(), std::move(call->info),
                                                 call->connection.get());
  block.SetDeferredEnd(EndDeferredCall, call.get());
  if (onLoop) block.GatherWholeAnswer();
  uint32_t status = HSE_STATUS_ERROR;
  if (const CLoadedExtension* extension = loader->Get(call->extension)) {
    // Counted from here: loading the library is no wait for the service.
    const CServiceDeadline serviceDeadline(call->serviceBudget);
    try {
      status = extension->m_httpExtensionProc(&block);
    } catch (const CLoopFiber::Unwind&) {
      // The loop is going and its fiber with it: no answer.
      throw;
    } catch (...) {
      status = HSE_STATUS_ERROR;
    }
  }
  if (block.Deferred()) {
    // Whatever it returned, a deferred call ends with DoneWithSession.
    call->answered = true;
    call->self = call;
    block.ExtensionReturned();
    return;
  }
  // An extension that catches everything (the command table does) returns
  // even from the unwinding of its fiber: what it answered goes nowhere.
  if (onLoop && CLoopFiber::Current()->Unwinding()) throw CLoopFiber::Unwind{};
  EndExtensionCall(*call, status == HSE_STATUS_PENDING ? HSE_STATUS_ERROR : status, onLoop);
}

}  // namespace

bool RunExtensionCallOnLoop(CExtensionLoader* loader, LoopFibers* fibers, const std::shared_ptr<ExtensionCall>& call) {
  CLoopFiber* fiber = nullptr;
  try {
    fiber = fibers->Take();
  } catch (const std::bad_alloc&) {
    return false;
  }
  RunAsFiberOf(fibers, fiber, [&] {
    fiber->Start([loader, call] {
      try {
        RunExtensionCallBody(loader, call, true);
      } catch (const CLoopFiber::Unwind&) {
        throw;
      } catch (const std::exception& failure) {
        FailExtensionCall(*call, failure.what());
      } catch (...) {
        FailExtensionCall(*call, "not a standard exception");
      }
    });
  });
  return true;
}

bool SubmitExtensionCall(CExtensionLoader* loader, CWorkerPool* pool, std::shared_ptr<ExtensionCall> call) {
  return pool->Submit([loader, call = std::move(call)] { RunExtensionCallBody(loader, call, false); });
}

int64_t ExtensionCallDeadline() {
  const auto found = t_serviceDeadlines.find(CLoopFiber::Current());
  if (found == t_serviceDeadlines.end()) return std::numeric_limits<int64_t>::max();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(found->second.time_since_epoch()).count();
}

}  // namespace velmora
