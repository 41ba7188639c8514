// A fiber for an I/O loop's thread: a function that runs on a stack of its
// own and may stop part way (Suspend) so that the loop goes on serving its
// other connections, to be resumed later by the loop's thread, the one that
// started it. A delivery call waiting for the service's answer is the case:
// several such calls of one loop turn can then wait together, and their
// requests travel to the service in one write.
//
// Boost.Context switches (fcontext: registers saved and the stack pointer
// moved, no system call, on every architecture Boost supports) and maps the
// stack with a guard page below it; the tree is built with stack-clash
// protection, so that a frame larger than that page probes its way down and
// faults on it rather than jumping past it into the memory below. The stack
// is mapped once and kept across bodies: an idle fiber of a loop takes its
// next call without a system call. AddressSanitizer is told about each
// switch, so a sanitized build checks the fiber's stack like any thread's.
//
// A fiber destroyed while suspended is unwound first: its Suspend throws
// CLoopFiber::Unwind (as does every later one), so the destructors of its
// frames run. Code that catches everything on a fiber lets it pass, or
// suspends no more. Boost's own unwinding of a fiber it destroys throws
// once: a frame that swallowed it and suspended again would jump into a
// context long gone, so a fiber never reaches Boost's destructor suspended.
//
// No thread-local is held across a Suspend: no reference or pointer to
// one, no value read from one, nothing that stands for the thread's own
// state (a per-thread buffer, a guard of it). While a fiber is suspended
// its thread runs other fibers and handlers, which may change any of them,
// and a fiber resumed on another thread would meet that thread's instead;
// a body reads them anew after each Suspend. The host resumes a fiber only
// on the thread that started it, its loop's.
//
// Thread-safety: none. One thread at a time starts, resumes or runs a
// fiber; it may be started again once its body has ended.
#ifndef VELMORA_PLATFORM_WEB_LOOP_FIBER_H_
#define VELMORA_PLATFORM_WEB_LOOP_FIBER_H_

#include <cstddef>
#include <exception>
#include <functional>
#include <boost/context/fiber.hpp>
#include <boost/context/stack_context.hpp>

namespace velmora {

class CLoopFiber {
 public:
  using Body = std::function<void()>;
  // What Suspend throws in a fiber that is being destroyed.
  struct Unwind {};

  // Maps the stack; throws std::bad_alloc when it cannot.
  explicit CLoopFiber(size_t stackBytes);
  // Unwinds a suspended fiber's frames, then unmaps its stack.
  ~CLoopFiber();
  CLoopFiber(const CLoopFiber&) = delete;
  CLoopFiber& operator=(const CLoopFiber&) = delete;

  // Runs `body` on the fiber until it suspends or ends. Only on a fiber
  // whose previous body has ended (or that never ran one). An exception
  // that leaves the body is thrown here, or from the Resume it ended in.
  void Start(Body body);
  // Goes on where the fiber suspended, until it suspends again or ends.
  void Resume();

  bool Running() const { return m_state == State::kRunning; }
  bool Suspended() const { return m_state == State::kSuspended; }
  bool Ended() const { return m_state == State::kEnded; }
  // Resumed by its destructor, to let go of what its frames hold.
  bool Unwinding() const { return m_unwinding; }

  // From the body, on the fiber: back to whoever started or resumed it.
  static void Suspend();
  // The fiber this thread runs now, or nullptr outside any.
  static CLoopFiber* Current();

 private:
  enum class State { kEnded, kRunning, kSuspended };

  // What runs on the fiber's stack: the body, then back to the caller.
  boost::context::fiber Run(boost::context::fiber&& caller);
  // Into the fiber and back; rethrows what its body let out.
  void SwitchIn();
  // Out of the running fiber, back to whoever resumed it.
  void SwitchOut();

  boost::context::stack_context m_mapping;  // as mapped, the guard page included
  void* m_stackBottom = nullptr;            // the lowest usable byte, above the guard page
  size_t m_stackBytes = 0;
  boost::context::fiber m_fiber;   // the suspended fiber, while it is suspended
  boost::context::fiber m_caller;  // whoever started or resumed it, while it runs
  State m_state = State::kEnded;
  bool m_unwinding = false;  // the destructor resumed it to unwind it
  Body m_body;
  std::exception_ptr m_failure;
  // AddressSanitizer's bookkeeping of the stacks switched between.
  void* m_callerFakeStack = nullptr;
  void* m_fiberFakeStack = nullptr;
  const void* m_callerStackBottom = nullptr;
  size_t m_callerStackBytes = 0;
  CLoopFiber* m_outer = nullptr;  // the fiber that was current when this one was switched in
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_LOOP_FIBER_H_
