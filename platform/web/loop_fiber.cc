#include "platform/web/loop_fiber.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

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

#if defined(__x86_64__)
// velmora_fiber_jump(save, load): pushes the callee-saved registers and the
// x87 and SSE control words, stores the stack pointer into *save, takes
// `load` as the stack pointer and pops what it finds there, returning into
// the side that saved it. A new fiber's stack is laid out as if it had
// jumped away from the trampoline's first instruction; the trampoline calls
// the function in r13 and never returns.
extern "C" void velmora_fiber_jump(void** save, void* load);
extern "C" void velmora_fiber_trampoline();
asm(R"(
  .text
  .p2align 4
  .globl velmora_fiber_jump
  .hidden velmora_fiber_jump
  .type velmora_fiber_jump, @function
velmora_fiber_jump:
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  subq $16, %rsp
  stmxcsr 8(%rsp)
  fnstcw (%rsp)
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  fldcw (%rsp)
  ldmxcsr 8(%rsp)
  addq $16, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
  .size velmora_fiber_jump, .-velmora_fiber_jump

  .p2align 4
  .globl velmora_fiber_trampoline
  .hidden velmora_fiber_trampoline
  .type velmora_fiber_trampoline, @function
velmora_fiber_trampoline:
  endbr64
  callq *%r13
  ud2
  .size velmora_fiber_trampoline, .-velmora_fiber_trampoline
)");
#endif

namespace velmora {
namespace {

thread_local CLoopFiber* t_current = nullptr;

#if defined(__x86_64__)
// The frame velmora_fiber_jump pops, from the saved stack pointer up.
struct InitialFrame {
  uint64_t fpuControl;
  uint64_t mxcsr;
  uint64_t r15, r14, r13, r12, rbx, rbp;
  uint64_t returnAddress;
};
#endif

}  // namespace

void CLoopFiber::Prepare() {
#ifdef VELMORA_FIBER_ASAN
  // The frames of the body that ran here before (or of whatever this memory
  // held before it was mapped) left their red zones marked: a new body
  // starts on clean memory.
  __asan_unpoison_memory_region(m_stackBottom, m_stackBytes);
#endif
#if defined(__x86_64__)
  // The trampoline must start as a function does after its call: with the
  // stack pointer 8 bytes past a 16-byte boundary once `ret` popped the
  // return address. So the return address sits at 8 modulo 16.
  const uintptr_t top = (reinterpret_cast<uintptr_t>(m_stackBottom) + m_stackBytes) & ~uintptr_t{15};
  auto* frame = reinterpret_cast<InitialFrame*>(top - 24 - offsetof(InitialFrame, returnAddress));
  uint32_t mxcsr = 0;
  uint16_t fpuControl = 0;
  asm volatile("stmxcsr %0" : "=m"(mxcsr));
  asm volatile("fnstcw %0" : "=m"(fpuControl));
  *frame = InitialFrame{};
  frame->fpuControl = fpuControl;
  frame->mxcsr = mxcsr;
  frame->r13 = reinterpret_cast<uint64_t>(&CLoopFiber::Entry);
  frame->returnAddress = reinterpret_cast<uint64_t>(&velmora_fiber_trampoline);
  m_fiber.sp = frame;
#else
  getcontext(&m_fiber.context);
  m_fiber.context.uc_stack.ss_sp = m_stackBottom;
  m_fiber.context.uc_stack.ss_size = m_stackBytes;
  m_fiber.context.uc_link = nullptr;  // Entry never returns: its last switch leaves for good
  makecontext(&m_fiber.context, &CLoopFiber::Entry, 0);
#endif
}

void CLoopFiber::Jump(SwitchPoint* save, SwitchPoint* load) {
#if defined(__x86_64__)
  velmora_fiber_jump(&save->sp, load->sp);
#else
  swapcontext(&save->context, &load->context);
#endif
}

namespace {

// What AddressSanitizer must hear of a switch: before it, where the stack
// switched to lies (and where to keep the leaving side's fake frames, or
// nullptr when that side ends for good); after it, on the new stack, the
// stack it came from.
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
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  m_stackBytes = (stackBytes + page - 1) / page * page;
  m_mappingBytes = m_stackBytes + page;
  m_mapping = mmap(nullptr, m_mappingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (m_mapping == MAP_FAILED) throw std::bad_alloc();
  // The stack grows down: the guard page is the mapping's first.
  if (mprotect(m_mapping, page, PROT_NONE) != 0) {
    munmap(m_mapping, m_mappingBytes);
    throw std::bad_alloc();
  }
  m_stackBottom = static_cast<char*>(m_mapping) + page;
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
  munmap(m_mapping, m_mappingBytes);
}

void CLoopFiber::Start(Body body) {
  assert(Ended());
  m_body = std::move(body);
  m_failure = nullptr;
  m_fiberFakeStack = nullptr;
  Prepare();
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
    fiber->SwitchOut(false);
  }
  if (fiber->m_unwinding) throw Unwind{};
}

CLoopFiber* CLoopFiber::Current() { return t_current; }

void CLoopFiber::Entry() {
  CLoopFiber* fiber = t_current;
  FinishSwitch(nullptr, &fiber->m_callerStackBottom, &fiber->m_callerStackBytes);
  try {
    fiber->m_body();
  } catch (const Unwind&) {
    // Unwound for its destruction: nothing failed.
  } catch (...) {
    fiber->m_failure = std::current_exception();
  }
  fiber->m_body = nullptr;  // what it captured goes now, not at the next Start
  fiber->m_state = State::kEnded;
  fiber->SwitchOut(true);
}

void CLoopFiber::SwitchIn() {
  m_outer = t_current;
  t_current = this;
  StartSwitch(&m_callerFakeStack, m_stackBottom, m_stackBytes);
  Jump(&m_caller, &m_fiber);
  FinishSwitch(m_callerFakeStack, nullptr, nullptr);
  t_current = m_outer;
  if (Ended() && m_failure) std::rethrow_exception(std::exchange(m_failure, nullptr));
}

void CLoopFiber::SwitchOut(bool ending) {
  StartSwitch(ending ? nullptr : &m_fiberFakeStack, m_callerStackBottom, m_callerStackBytes);
  Jump(&m_fiber, &m_caller);
  // Resumed: on the fiber's stack again.
  FinishSwitch(m_fiberFakeStack, &m_callerStackBottom, &m_callerStackBytes);
}

}  // namespace velmora
