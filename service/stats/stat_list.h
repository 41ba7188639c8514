// The pending-statistics lists: every counted event (a page view, an image
// load, a click) becomes one StatItem appended to the list of its kind, and
// waits there until the five-minute flush writes it to the database (see
// stat_flush.h) or the stop writes it to a dump file (see stat_dump.h).
//
// Answering a request must never wait on the database, so a list's own lock is
// held for one append, or for one exchange of the whole content, never
// across a write. A flush takes everything pending at once and, when its
// write fails, puts the items back ahead of those appended meanwhile, so an
// event is neither lost nor counted twice whatever the database does.
#ifndef VELMORA_SERVICE_STATS_STAT_LIST_H_
#define VELMORA_SERVICE_STATS_STAT_LIST_H_

#include <cstdint>

#include "service/stats/stat_items.h"
#include "shared/sync/mutex.h"

namespace velmora {

// A first-in first-out list of pending events. Thread-safe: every method
// takes the list's own lock and no method holds it while calling out.
class CStatList {
 public:
  using Items = CStatItems;

  CStatList() = default;
  CStatList(const CStatList&) = delete;
  CStatList& operator=(const CStatList&) = delete;

  // Appends at the tail. The hot path of every request.
  void Append(const StatItem& item);

  size_t GetCount() const;

  // Removes and returns every pending item, oldest first. Items appended
  // afterwards stay for the next taker.
  Items TakeAll();

  // Returns items taken earlier: they go back ahead of the items appended
  // since, so the list keeps the order of the events. Nothing is copied.
  void PutBack(Items items);

  // While closed, an append is counted and not kept: the events of a
  // database that is being replaced (CPendingStatistics).
  void Close();
  // Keeps the appends again; returns how many were not kept while closed.
  uint64_t Reopen();

 private:
  mutable CMutex m_lock;
  Items m_items GUARDED_BY(m_lock);
  bool m_bClosed GUARDED_BY(m_lock) = false;
  uint64_t m_lNotKept GUARDED_BY(m_lock) = 0;  // appends while closed
};

}  // namespace velmora

#endif  // VELMORA_SERVICE_STATS_STAT_LIST_H_
