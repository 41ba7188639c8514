// Where the counts of one pending list are while they are out of the list:
// in its dump files, or held in memory by the flush that writes them (see
// stat_flush.h, stat_dump.h). Every move of counts between the list, a flush
// and the disk goes through here under one lock, so that a stop can put
// everything on disk at once, whatever the flush under way waits for:
// - a flush takes the list's dump file (renamed for it) and then the list's
//   items, and holds them until it knows whether they committed;
// - the stop appends the list's items to the dump file, and the held items
//   to the flush's own file (CStatDumpFiles::FlushPath), whose records
//   count as written exactly when the flush's mark committed: whichever way
//   the flush ends, they reach the database once;
// - the flush then lets the held items go (committed) or puts them into its
//   file (unless the stop did), or back into the list when the disk refuses.
// As the stop's append and a flush's rename never meet, no record lands in a
// file after a flush took it, and a flush reads its taken file before it
// holds items the stop could add to that file.
//
// Thread-safe. Flushes of one list run one at a time (the caller's lock);
// the stop takes no other lock, so it never waits for the database.
#ifndef VELMORA_SERVICE_STATS_STAT_HOLD_H_
#define VELMORA_SERVICE_STATS_STAT_HOLD_H_

#include <cstddef>
#include <string>

#include "service/stats/stat_dump.h"
#include "service/stats/stat_list.h"
#include "shared/sync/mutex.h"

namespace velmora {

class CStatHold {
 public:
  // `list` and `files` must outlive the hold; `listName` names the list in
  // the log ("StatPageList", ...).
  CStatHold(CStatList& list, const CStatDumpFiles& files, const char* listName);
  CStatHold(const CStatHold&) = delete;
  CStatHold& operator=(const CStatHold&) = delete;

  CStatList& List() { return m_list; }
  const CStatDumpFiles& Files() const { return m_files; }
  const char* ListName() const { return m_listName; }

  // ---- A flush ----
  // Renames the list's dump file for the flush `flushId`
  // (CStatDumpFiles::Take); false when there is none or it stays.
  bool TakeFile(const std::string& flushId);
  // Takes every item pending in the list and holds it for the flush
  // `flushId`. The items stay valid and unchanged until Release or Keep.
  const CStatList::Items& TakeItems(const std::string& flushId);
  // The held items are in the database.
  void Release();
  // The flush failed, perhaps after its commit went through unseen: the
  // held items go to its file, unless the stop has put them there already;
  // when the disk refuses, back into the list, and an event says so and
  // that the next flush counts them twice should the commit have gone
  // through: the one double count of the protocol, which needs both faults.
  void Keep();
  // A flush that cannot reach the database: the items pending in the list
  // go to its dump file and leave memory; when the disk refuses they stay
  // in the list (an event says so).
  void KeepPendingOnDisk();

  // ---- The stop ----
  // Appends the list's items to its dump file, and the items a flush holds
  // to that flush's file, each whole and synced. What the disk refuses
  // stays in memory for a later dump, and a level-1 line says so; at the
  // `last` dump it is lost once the process ends, and an event (the system
  // log, off the disk that refused) says how many too. Returns the number
  // of items written.
  size_t DumpForStop(bool last);

 private:
  // What a refused append means for its items.
  enum class Refusal { kKeptForNextFlush, kKeptAfterFailedCommit, kKeptForNextDump, kLost };

  // Appends `items` at `path`; when the disk refuses, tells why and what
  // becomes of them. Returns whether they are on disk.
  bool Append(const std::string& path, const CStatList::Items& items, Refusal refusal)
      REQUIRES(m_lock);

  CStatList& m_list;
  const CStatDumpFiles& m_files;
  const char* const m_listName;

  CMutex m_lock;  // every move of items and the dump file's append and rename
  // The items a flush holds, its id and whether the stop has put them on
  // disk. Written under m_lock; the holding flush reads the items without
  // it, as nobody changes them while held.
  CStatList::Items m_held;
  std::string m_heldFlushId GUARDED_BY(m_lock);
  bool m_bHeldOnDisk GUARDED_BY(m_lock) = false;
};

}  // namespace velmora

#endif  // VELMORA_SERVICE_STATS_STAT_HOLD_H_
