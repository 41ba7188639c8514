// When the model in service was loaded, and how long its load took: what an
// operator asks after a reload that outlasted the administration's wait
// (RpcGetModelLoad). Only a load that read every table and put its model
// in service stamps; a failed one leaves the stamp of the model that stays.
//
// Thread-safe: a load writes it, any RPC thread reads it, and neither waits
// for the model's locks.
#ifndef VELMORA_SERVICE_CORE_MODEL_LOAD_STAMP_H_
#define VELMORA_SERVICE_CORE_MODEL_LOAD_STAMP_H_

#include <chrono>
#include <mutex>
#include <optional>

#include "shared/log/date_time.h"

namespace velmora {

struct CModelLoad {
  CDateTime loadedAt;                // local time the model went into service
  std::chrono::milliseconds took{};  // from the start of its load
};

class CModelLoadStamp {
 public:
  void Set(const CModelLoad& load) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_last = load;
  }
  // Empty until a whole load.
  std::optional<CModelLoad> Last() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_last;
  }

 private:
  mutable std::mutex m_mutex;
  std::optional<CModelLoad> m_last;
};

}  // namespace velmora

#endif  // VELMORA_SERVICE_CORE_MODEL_LOAD_STAMP_H_
