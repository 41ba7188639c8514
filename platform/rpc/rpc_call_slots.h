// The call slots of a server (rpc_server.h): at most so many calls run at
// once, and a call that finds every slot taken waits for one.
//
// A call takes a free slot without a lock; only a call that finds none,
// and a stop waiting for the running ones, take the mutex. A freed slot is
// not kept for the call that waited longest: its thread is woken, but a
// call that arrives meanwhile may take the slot first. Handing each slot
// over to a sleeping thread would leave it unused for a wake-up, and under
// a steady crowd of short calls every call would then pay that wait. Only
// once the longest waiting call has waited kStarvedAfter is the next freed
// slot handed to it, so no call waits for ever behind a stream of newer
// ones.
//
// Thread-safe.
#ifndef VELMORA_PLATFORM_RPC_RPC_CALL_SLOTS_H_
#define VELMORA_PLATFORM_RPC_RPC_CALL_SLOTS_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>

namespace velmora {

class CRpcCallSlots {
 public:
  static constexpr std::chrono::milliseconds kStarvedAfter{1};

  // `slots`: at least one.
  explicit CRpcCallSlots(size_t slots);
  CRpcCallSlots(const CRpcCallSlots&) = delete;
  CRpcCallSlots& operator=(const CRpcCallSlots&) = delete;

  // Takes a free slot; false when every slot is taken.
  bool TryTake();
  // Waits until the call has a slot: the longest waiting call is woken
  // first when one frees.
  void Wait();
  void Release();
  // Waits until at most `running` calls hold a slot.
  void WaitUntilRunningAtMost(size_t running);

  // Calls holding a slot, and calls waiting for one.
  size_t Running() const { return m_running.load(); }
  size_t Waiting() const;

 private:
  struct WaitingCall {
    std::chrono::steady_clock::time_point since;
    std::condition_variable turn;
    bool granted = false;  // a freed slot was handed to it
  };

  bool HandToStarvedCall();
  void WakeNextWaiting();

  const size_t m_slots;
  std::atomic<size_t> m_running{0};   // calls holding a slot
  std::atomic<size_t> m_sleepers{0};  // threads waiting in Wait or WaitUntilRunningAtMost
  mutable std::mutex m_mutex;         // guards the fields below
  std::condition_variable m_changed;  // signalled when m_running drops (WaitUntilRunningAtMost)
  // Calls waiting for a slot, in arrival order, each on its own condition,
  // so a freed slot wakes one of them: the one that has waited longest.
  std::list<WaitingCall*> m_waiting;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_RPC_RPC_CALL_SLOTS_H_
