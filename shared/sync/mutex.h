// Locks that clang's thread-safety analysis knows (thread_annotations.h):
// CMutex and CRecursiveMutex are std::mutex and std::recursive_mutex
// declared as capabilities, and CLock holds one for a scope, so a function
// that REQUIRES a lock can be called in that scope. The standard library's
// own guards carry no attributes, so code that the analysis should follow
// locks through CLock.
//
// AssertHeld states a contract the analysis cannot follow (the lock was
// taken through a reference of another name, or further up the calls): in
// a debug build it checks that this thread holds the lock, and from there
// on the analysis takes the lock as held.
#ifndef VELMORA_SHARED_SYNC_MUTEX_H_
#define VELMORA_SHARED_SYNC_MUTEX_H_

#include <atomic>
#include <cassert>
#include <mutex>
#include <thread>

#include "shared/sync/thread_annotations.h"

namespace velmora {

// The thread that holds a lock, and how often it took it; kept in debug
// builds only, where AssertHeld reads it. Changed only by the holder.
class CLockOwner {
 public:
#ifdef NDEBUG
  void Enter() {}
  void Leave() {}
  void AssertHeld() const {}
#else
  void Enter() {
    if (m_depth++ == 0) m_thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  void Leave() {
    if (--m_depth == 0) m_thread.store(std::thread::id(), std::memory_order_relaxed);
  }
  void AssertHeld() const {
    assert(m_thread.load(std::memory_order_relaxed) == std::this_thread::get_id() &&
           "this thread holds the lock");
  }

 private:
  std::atomic<std::thread::id> m_thread{};
  int m_depth = 0;
#endif
};

// A std::mutex or std::recursive_mutex (`Native`) as a capability.
template <typename Native>
class CAPABILITY("mutex") CBasicMutex {
 public:
  void lock() ACQUIRE() {
    m_mutex.lock();
    m_owner.Enter();
  }
  void unlock() RELEASE() {
    m_owner.Leave();
    m_mutex.unlock();
  }
  bool try_lock() TRY_ACQUIRE(true) {
    if (!m_mutex.try_lock()) return false;
    m_owner.Enter();
    return true;
  }
  void AssertHeld() const ASSERT_CAPABILITY(this) { m_owner.AssertHeld(); }

 private:
  Native m_mutex;
  CLockOwner m_owner;
};

using CMutex = CBasicMutex<std::mutex>;
using CRecursiveMutex = CBasicMutex<std::recursive_mutex>;

// Holds `mutex` from construction to destruction. With std::adopt_lock it
// takes over a lock this thread has just acquired (a try that succeeded),
// so the analysis follows a lock that is only tried.
template <typename Mutex>
class SCOPED_CAPABILITY CLock {
 public:
  explicit CLock(Mutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
  CLock(Mutex& mutex, std::adopt_lock_t) REQUIRES(mutex) : m_mutex(mutex) {}
  ~CLock() RELEASE() { m_mutex.unlock(); }
  CLock(const CLock&) = delete;
  CLock& operator=(const CLock&) = delete;

 private:
  Mutex& m_mutex;
};

}  // namespace velmora

#endif  // VELMORA_SHARED_SYNC_MUTEX_H_
