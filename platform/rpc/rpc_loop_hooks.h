// How a client call waits inside an event loop of the program that loaded
// its library: the program runs the calling code on a fiber of the loop, and
// the client, instead of blocking the loop's thread for the answer, puts its
// request with the others of the loop's turn, suspends the fiber and is
// resumed with its answer (rpc_loop_pipe.h). A plain C table: the program
// and each extension library link their own copy of the client.
#ifndef VELMORA_PLATFORM_RPC_RPC_LOOP_HOOKS_H_
#define VELMORA_PLATFORM_RPC_RPC_LOOP_HOOKS_H_

#include <cstdint>

extern "C" {

struct RpcLoopHooks {
  // The loop whose fiber runs the caller, or nullptr (a plain thread).
  void* (*currentLoop)();
  // The fiber that runs the caller; and its suspension.
  void* (*currentFiber)();
  void (*suspend)();
  // On the loop's thread, outside its fibers or from another of them: runs
  // the suspended `fiber` on from where it suspended.
  void (*resume)(void* loop, void* fiber);
  // Runs fn(arg) on the loop once it has served what it has at hand.
  void (*atTurnEnd)(void* loop, void (*fn)(void*), void* arg);
  // Runs fn(arg) on the loop once `fd` is readable (once); `forget` drops
  // the loop's watch of `fd` (a wait armed on it never runs its fn) before
  // it is closed.
  void (*whenReadable)(void* loop, int fd, void (*fn)(void*), void* arg);
  void (*whenWritable)(void* loop, int fd, void (*fn)(void*), void* arg);
  void (*forget)(void* loop, int fd);
  // Runs fn(arg) on the loop once `milliseconds` have passed; returns the
  // timer, which `cancel` stops as long as fn has not run: fn then never
  // runs, and the loop no longer waits for it (a loop that stops waits for
  // every timer armed).
  void* (*after)(void* loop, int milliseconds, void (*fn)(void*), void* arg);
  void (*cancel)(void* loop, void* timer);
  // Runs work(arg) on a thread apart from the loops, where it may block,
  // then done(arg) on `loop`. The loop does not wait for the work: once it
  // has ended (no call of it awaits the work then), done(arg) runs on that
  // other thread instead. When no such thread can take the work (none, or
  // too much waits for one), done(arg) runs on the loop without it.
  void (*offLoop)(void* loop, void (*work)(void*), void (*done)(void*), void* arg);
  // The deadline of the request the caller works for, on a loop's fiber and
  // on the program's other threads alike: nanoseconds of the steady clock
  // (CLOCK_MONOTONIC); INT64_MAX when it has none.
  int64_t (*requestDeadline)();
};

}  // extern "C"

namespace velmora {

// Set once by the program that loads this copy of the client, before any
// call; nullptr (the default) keeps every call blocking.
void SetRpcLoopHooks(const RpcLoopHooks* hooks);
// The hooks set, or nullptr.
const RpcLoopHooks* RpcLoopHooksInUse();
// The loop whose fiber runs the caller, or nullptr.
void* CurrentRpcLoop();

// Pauses the calling fiber when it runs on a loop and returns true; false
// on a plain thread, which must sleep itself.
bool PauseOnLoop(int milliseconds);

// A fiber that waits for one event of its loop: whoever sees the event
// first calls End, which resumes the fiber; no one touches the wait after.
struct CFiberWait {
  void* loop = nullptr;
  void* fiber = nullptr;
  bool over = false;

  // As an fn(arg) of the hooks, with the wait as its arg.
  static void End(void* self);
  void Suspend();
};

}  // namespace velmora

// The entry point through which a program hands an extension library its
// loops' hooks (dlsym "VelmoraSetRpcLoopHooks"); once in each library that
// calls the service.
#define VELMORA_RPC_LOOP_HOOKS_ENTRY_POINT()                                                          \
  extern "C" __attribute__((visibility("default"))) void VelmoraSetRpcLoopHooks(const RpcLoopHooks* hooks) { \
    velmora::SetRpcLoopHooks(hooks);                                                                \
  }

#endif  // VELMORA_PLATFORM_RPC_RPC_LOOP_HOOKS_H_
