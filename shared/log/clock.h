// The clock every program reads local time from. Tests replace it to stand
// at 14:59:59 or 23:59:59; production reads the process's local time zone.
#ifndef VELMORA_SHARED_LOG_CLOCK_H_
#define VELMORA_SHARED_LOG_CLOCK_H_

#include "shared/log/date_time.h"

namespace velmora {

class IClock {
 public:
  virtual ~IClock() = default;
  // The current local date and time, in whole seconds.
  virtual CDateTime Now() = 0;
};

// The process's clock. Thread-safe to read.
IClock& GetClock();
// Replaces the process's clock (nullptr restores the system clock). The
// caller keeps ownership and keeps `clock` alive while it is installed.
void SetClock(IClock* clock);

// A clock that stands still until told otherwise; for tests.
class CFixedClock : public IClock {
 public:
  explicit CFixedClock(CDateTime now) : m_now(now) {}
  CDateTime Now() override { return m_now; }
  void Set(CDateTime now) { m_now = now; }
  void Advance(long long seconds) { m_now = m_now.AddSeconds(seconds); }

 private:
  CDateTime m_now;
};

}  // namespace velmora

#endif  // VELMORA_SHARED_LOG_CLOCK_H_
