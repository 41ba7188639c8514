#include "platform/web/loop_fiber.h"

#include <cassert>
#include <cstddef>
#include <memory>
#include <utility>
#include <boost/context/preallocated.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>
#include <boost/context/stack_traits.hpp>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_FIBER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(VELMORA_FIBER_ASAN)
#define VELMORA_FIBER_ASAN 1
#endif
#ifdef VELMORA_FIBER_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace velmora {
namespace {

namespace context = boost::context;

thread_local CLoopFiber* t_current = nullptr;

// Handed to Boost for each body's fiber: when the body ends, the stack is
// kept for the next one; the CLoopFiber unmaps it.
struct KeptStack {
  void deallocate(context::stack_context&) noexcept {}
};

// What AddressSanitizer must hear of a switch: before it, where the stack
// switched to lies (and where to keep the leaving side's fake frames, or
// nullptr when that side ends for good); after it, on the new stack, the
// stack it came from. Debian's Boost.Context is the fcontext build, whose
// switches do not tell the sanitizer themselves.
void StartSwitch(void** fakeStackSave, const void* bottom, size_t bytes) {
#ifdef VELMORA_FIBER_ASAN
  __sanitizer_start_switch_fiber(fakeStackSave, bottom, bytes);
#else
  (void)fakeStackSave;
  (void)bottom;
  (void)bytes;
#endif
}

void FinishSwitch(void* fakeStackSave, const void** oldBottom, size_t* oldBytes) {
#ifdef VELMORA_FIBER_ASAN
  __sanitizer_finish_switch_fiber(fakeStackSave, oldBottom, oldBytes);
#else
  (void)fakeStackSave;
  (void)oldBottom;
  (void)oldBytes;
#endif
}

}  // namespace

CLoopFiber::CLoopFiber(size_t stackBytes) {
  // Maps the stack rounded up to whole pages, and one page more below it
  // with no access: the guard.
  m_mapping = context::protected_fixedsize_stack(stackBytes).allocate();
  const size_t page = context::stack_traits::page_size();
  m_stackBytes = m_mapping.size - page;
  m_stackBottom = static_cast<char*>(m_mapping.sp) - m_stackBytes;
}

CLoopFiber::~CLoopFiber() {
  assert(!Running());
  if (Suspended()) {
    // What its frames hold is let go: each Suspend from now on throws, up
    // to the body's end.
    m_unwinding = true;
    try {
      Resume();
    } catch (const Unwind&) {
    } catch (...) {
      // A destructor on its way out threw; the stack goes all the same.
    }
  }
#ifdef VELMORA_FIBER_ASAN
  // Boost's first frame on the stack never returns, so its red zones stay
  // marked; memory mapped here later must not inherit them.
  __asan_unpoison_memory_region(m_stackBottom, m_stackBytes);
#endif
  context::protected_fixedsize_stack().deallocate(m_mapping);
}

void CLoopFiber::Start(Body body) {
  assert(Ended());
  m_body = std::move(body);
  m_failure = nullptr;
  m_fiberFakeStack = nullptr;
#ifdef VELMORA_FIBER_ASAN
  // The frames of the body that ran here before left their red zones
  // marked: a new body starts on clean memory.
  __asan_unpoison_memory_region(m_stackBottom, m_stackBytes);
#endif
  // Boost lays its record of the fiber at the top of the stack; the fiber
  // is made here without a system call, on the stack mapped already.
  context::stack_context usable;
  usable.sp = m_mapping.sp;
  usable.size = m_stackBytes;
  m_fiber = context::fiber(std::allocator_arg, context::preallocated(usable.sp, usable.size, usable), KeptStack{},
                           [this](context::fiber&& caller) { return Run(std::move(caller)); });
  m_state = State::kRunning;
  SwitchIn();
}

void CLoopFiber::Resume() {
  assert(Suspended());
  m_state = State::kRunning;
  SwitchIn();
}

void CLoopFiber::Suspend() {
  CLoopFiber* fiber = t_current;
  assert(fiber != nullptr);
  if (!fiber->m_unwinding) {
    fiber->m_state = State::kSuspended;
    fiber->SwitchOut();
  }
  if (fiber->m_unwinding) throw Unwind{};
}

CLoopFiber* CLoopFiber::Current() { return t_current; }

context::fiber CLoopFiber::Run(context::fiber&& caller) {
  FinishSwitch(nullptr, &m_callerStackBottom, &m_callerStackBytes);
  m_caller = std::move(caller);
  try {
    m_body();
  } catch (const Unwind&) {
    // Unwound for its destruction: nothing failed.
  } catch (const context::detail::forced_unwind&) {
    // Boost's own unwinding must reach Boost's frame below the body.
    throw;
  } catch (...) {
    m_failure = std::current_exception();
  }
  m_body = nullptr;  // what it captured goes now, not at the next Start
  m_state = State::kEnded;
  // This side ends for good: its fake frames go with it.
  StartSwitch(nullptr, m_callerStackBottom, m_callerStackBytes);
  return std::move(m_caller);
}

void CLoopFiber::SwitchIn() {
  m_outer = t_current;
  t_current = this;
  StartSwitch(&m_callerFakeStack, m_stackBottom, m_stackBytes);
  // Back here when the fiber suspends (its handle to resume it) or ends
  // (an empty one).
  m_fiber = std::move(m_fiber).resume();
  FinishSwitch(m_callerFakeStack, nullptr, nullptr);
  t_current = m_outer;
  if (Ended() && m_failure) std::rethrow_exception(std::exchange(m_failure, nullptr));
}

void CLoopFiber::SwitchOut() {
  StartSwitch(&m_fiberFakeStack, m_callerStackBottom, m_callerStackBytes);
  m_caller = std::move(m_caller).resume();
  // Resumed: on the fiber's stack again.
  FinishSwitch(m_fiberFakeStack, &m_callerStackBottom, &m_callerStackBytes);
}

}  // namespace velmora
