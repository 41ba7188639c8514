// The moment a reload puts its new model in service. Banner requests never
// wait for the model lock: a load or a model change may hold it for long,
// and the default-banner cache answers meanwhile. The exchange at the end of
// a reload holds it for microseconds only, and a request that comes then
// should get the new model rather than a default banner; so the reload
// raises this flag around the exchange, and a request that finds the lock
// held waits for it only while the flag is up.
#ifndef VELMORA_SERVICE_CORE_MODEL_EXCHANGE_H_
#define VELMORA_SERVICE_CORE_MODEL_EXCHANGE_H_

#include <atomic>

#include "shared/sync/mutex.h"

namespace velmora {

class CModelExchange {
 public:
  // Raises the flag for its life; the exchange takes the model lock inside.
  class CMark {
   public:
    explicit CMark(CModelExchange& exchange) : m_exchange(exchange) {
      m_exchange.m_bExchanging.store(true);
    }
    ~CMark() { m_exchange.m_bExchanging.store(false); }
    CMark(const CMark&) = delete;
    CMark& operator=(const CMark&) = delete;

   private:
    CModelExchange& m_exchange;
  };

  bool InProgress() const { return m_bExchanging.load(); }

  // Takes `modelLock` for serving one request: at once when it is free,
  // after waiting when an exchange holds it, not at all otherwise. True
  // when this thread now holds it (adopt it into a CLock).
  bool TryLockForServing(CRecursiveMutex& modelLock) const TRY_ACQUIRE(true, modelLock) {
    if (modelLock.try_lock()) return true;
    if (!InProgress()) return false;
    modelLock.lock();
    return true;
  }

 private:
  std::atomic<bool> m_bExchanging{false};
};

}  // namespace velmora

#endif  // VELMORA_SERVICE_CORE_MODEL_EXCHANGE_H_
