#include "shared/log/clock.h"

#include <atomic>
#include <ctime>

namespace velmora {

namespace {

// Local time of the process's time zone, in whole seconds.
class CSystemClock final : public IClock {
 public:
  CDateTime Now() override {
    const std::time_t now = std::time(nullptr);
    // A busy thread asks many times a second (each log line does): the
    // conversion, which takes the time zone's lock, is made once a second.
    thread_local std::time_t t_convertedSecond = -1;
    thread_local CDateTime t_converted;
    if (now != t_convertedSecond) {
      t_converted = Convert(now);
      t_convertedSecond = now;
    }
    return t_converted;
  }

 private:
  static CDateTime Convert(std::time_t now) {
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
      return CDateTime::FromParts(0, 0, 0);  // invalid; cannot happen in practice
    }
    // A leap second (60) is held as 59: the date value has no room for it.
    const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
    return CDateTime::FromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                local.tm_hour, local.tm_min, second);
  }
};

// Never destroyed, so that a log line written from a static destructor at
// exit still finds a working clock.
CSystemClock& SystemClock() {
  static CSystemClock* const clock = new CSystemClock();
  return *clock;
}

constinit std::atomic<IClock*> g_clock{nullptr};

}  // namespace

IClock& GetClock() {
  IClock* clock = g_clock.load(std::memory_order_acquire);
  return clock != nullptr ? *clock : SystemClock();
}

void SetClock(IClock* clock) { g_clock.store(clock, std::memory_order_release); }

}  // namespace velmora
