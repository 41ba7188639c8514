/*
 * Keeps one process-wide hook table through which RPC code suspends and resumes fibers on the loop
 * that installed it. With no table set, CurrentRpcLoop reports no loop and PauseOnLoop returns
 * false without waiting.
 */
#include "platform/rpc/rpc_loop_hooks.h"

namespace velmora {
namespace {

const RpcLoopHooks* g_loopHooks = nullptr;

}  // namespace

void SetRpcLoopHooks(const RpcLoopHooks* hooks) { g_loopHooks = hooks; }

const RpcLoopHooks* RpcLoopHooksInUse() { return g_loopHooks; }

void* CurrentRpcLoop() { return g_loopHooks != nullptr ? g_loopHooks->currentLoop() : nullptr; }

void CFiberWait::End(void* self) {
  auto* wait = static_cast<CFiberWait*>(self);
  wait->over = true;
  g_loopHooks->resume(wait->loop, wait->fiber);
}

void CFiberWait::Suspend() {
  while (!over) g_loopHooks->suspend();
}

bool PauseOnLoop(int milliseconds) {
  void* loop = CurrentRpcLoop();
  if (loop == nullptr) return false;
  CFiberWait pause{loop, g_loopHooks->currentFiber()};
  g_loopHooks->after(loop, milliseconds, &CFiberWait::End, &pause);
  pause.Suspend();
  return true;
}

}  // namespace velmora
