// The running number that served banner markup carries in place of
// "{Counter" (banner_markup.h): each markup and each click address that
// holds the placeholder takes the next number. It restarts with every model
// put in service, and the default-banner answers advance it without the
// model lock, so it is an atomic of its own rather than a field of the model.
#ifndef VELMORA_SERVICE_CORE_PLACEHOLDER_COUNTER_H_
#define VELMORA_SERVICE_CORE_PLACEHOLDER_COUNTER_H_

#include <atomic>
#include <cstdint>

namespace velmora {

class CPlaceholderCounter {
 public:
  // The next number: last + 1, wrapping at the uint32 range.
  uint32_t Next() { return m_lLast.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The number handed out last.
  uint32_t Last() const { return m_lLast.load(std::memory_order_relaxed); }
  // Next hands out `last` + 1 from now on; 0 starts over at 1.
  void Restart(uint32_t last = 0) { m_lLast.store(last, std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> m_lLast{0};
};

}  // namespace velmora

#endif  // VELMORA_SERVICE_CORE_PLACEHOLDER_COUNTER_H_
