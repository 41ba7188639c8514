// A mutex for short sections that many threads pass through in turn.
//
// A thread that finds it held first tries again for a short while before it
// sleeps: when the holder leaves within microseconds, as a banner choice
// does, sleeping and being woken would cost more than the wait itself, and
// every hand-over would wait for a thread to be scheduled. Built on glibc's
// adaptive mutex, which bounds the spinning by what it has seen pay off.
#ifndef VELMORA_SERVICE_HOST_SPINNING_MUTEX_H_
#define VELMORA_SERVICE_HOST_SPINNING_MUTEX_H_

#include <pthread.h>

#include "shared/sync/thread_annotations.h"

namespace velmora {

class CAPABILITY("mutex") CSpinningMutex {
 public:
  CSpinningMutex() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&m_mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  ~CSpinningMutex() { pthread_mutex_destroy(&m_mutex); }
  CSpinningMutex(const CSpinningMutex&) = delete;
  CSpinningMutex& operator=(const CSpinningMutex&) = delete;

  // The standard library's lock requirements, so CLock (shared/sync/mutex.h)
  // and the standard guards take it.
  void lock() ACQUIRE() { pthread_mutex_lock(&m_mutex); }
  void unlock() RELEASE() { pthread_mutex_unlock(&m_mutex); }
  bool try_lock() TRY_ACQUIRE(true) { return pthread_mutex_trylock(&m_mutex) == 0; }

 private:
  pthread_mutex_t m_mutex;
};

}  // namespace velmora

#endif  // VELMORA_SERVICE_HOST_SPINNING_MUTEX_H_
