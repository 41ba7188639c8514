/*
 * Moves one list's counts between the list, a flush's hold and the dump files, all under m_lock. A
 * flush calls TakeFile, then TakeItems, then Release or Keep, and DumpForStop may run at any point
 * in between. m_bHeldOnDisk tells Keep whether the stop already wrote the held items. Every disk
 * write goes through Append, which reports a refusal by what becomes of the items, and the caller
 * puts refused items back into the list.
 */
#include "service/stats/stat_hold.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/service/service_host.h"
#include "shared/log/log_writer.h"

namespace velmora {

CStatHold::CStatHold(CStatList& list, const CStatDumpFiles& files, const char* listName)
    : m_list(list), m_files(files), m_listName(listName) {}

bool CStatHold::TakeFile(const std::string& flushId) {
  CLock<CMutex> lock(m_lock);
  return m_files.Take(flushId);
}

const CStatList::Items& CStatHold::TakeItems(const std::string& flushId) {
  CLock<CMutex> lock(m_lock);
  // An empty m_heldFlushId means nothing is held. m_bHeldOnDisk is reset so a dump made during an
  // earlier flush does not keep Keep from writing these items.
  assert(m_heldFlushId.empty() && "one flush of a list at a time");
  m_held = m_list.TakeAll();
  m_heldFlushId = flushId;
  m_bHeldOnDisk = false;
  return m_held;
}

void CStatHold::Release() {
  CStatList::Items released;  // given back to the system outside the lock
  CLock<CMutex> lock(m_lock);
  // Locals are destroyed in reverse order, so the lock is released first and the moved items'
  // chunks are unmapped after it, not while the stop waits.
  released = std::move(m_held);
  m_heldFlushId.clear();
}

void CStatHold::Keep() {
  CLock<CMutex> lock(m_lock);
  // The items are written only if the stop has not already put them in the flush's file. On
  // refusal they go back into the list ahead of newer appends.
  if (!m_bHeldOnDisk && !m_held.empty() &&
      !Append(m_files.FlushPath(m_heldFlushId), m_held, Refusal::kKeptAfterFailedCommit)) {
    m_list.PutBack(std::move(m_held));
  }
  // After a write or a put back, clear frees whatever chunks remain, leaving nothing held for the
  // next TakeItems.
  m_held.clear();
  m_heldFlushId.clear();
}

void CStatHold::KeepPendingOnDisk() {
  CLock<CMutex> lock(m_lock);
  CStatList::Items items = m_list.TakeAll();
  // The items go to the list's own dump file, not a flush's file, since no flush holds them.
  if (!items.empty() && !Append(m_files.Path(), items, Refusal::kKeptForNextFlush)) m_list.PutBack(std::move(items));
}

size_t CStatHold::DumpForStop(bool last) {
  // The last dump has no later dump to retry, so a refusal then means the items end with the
  // process.
  const Refusal refusal = last ? Refusal::kLost : Refusal::kKeptForNextDump;
  CLock<CMutex> lock(m_lock);
  CStatList::Items items = m_list.TakeAll();
  size_t written = 0;
  if (!items.empty()) {
    if (Append(m_files.Path(), items, refusal)) {
      written += items.size();
    } else {
      m_list.PutBack(std::move(items));
    }
  }
  // Once set, m_bHeldOnDisk keeps a second dump from appending the held items again. For example,
  // 100 pending and 30 held items, both written, return 130.
  if (!m_bHeldOnDisk && !m_held.empty()) {
    m_bHeldOnDisk = Append(m_files.FlushPath(m_heldFlushId), m_held, refusal);
    if (m_bHeldOnDisk) written += m_held.size();
  }
  return written;
}

bool CStatHold::Append(const std::string& path, const CStatList::Items& items, Refusal refusal) {
  // Zero means success. The append is skipped when PrepareFolder fails, and strerror then reports
  // that failure's code.
  int error = m_files.PrepareFolder();
  if (error == 0) error = CStatDumpFiles::Append(path, items);
  const long count = static_cast<long>(items.size());
  if (error == 0) {
    // A successful write is still logged in the two flush cases, since the items then wait on disk
    // instead of reaching the database.
    if (refusal == Refusal::kKeptForNextFlush || refusal == Refusal::kKeptAfterFailedCommit) {
      WriteLog(LOG_ERROR, "%s: %ld items kept in the dump file for the next flush\r\n", m_listName,
               count);
    }
    return true;
  }
  // The hourly log and the service's output are likely on the disk that
  // just refused the file: the system log is not.
  char text[1024];
  switch (refusal) {
    case Refusal::kKeptForNextDump:
      WriteLog(LOG_ERROR, "Cannot write the dump file %s (%s): %ld %s items wait in memory\r\n",
               path.c_str(), strerror(error), count, m_listName);
      break;
    case Refusal::kLost:
      WriteLog(LOG_ERROR, "Cannot write the dump file %s (%s): %ld %s items lost\r\n",
               path.c_str(), strerror(error), count, m_listName);
      std::snprintf(text, sizeof text,
                    "Velmora: %ld %s items lost: the dump file %s cannot be written (%s)", count,
                    m_listName, path.c_str(), strerror(error));
      LogEvent(EVENTLOG_ERROR_TYPE, text);
      break;
    case Refusal::kKeptForNextFlush:
      WriteLog(LOG_ERROR, "%s: %ld items kept in memory for the next flush: the dump file %s "
               "cannot be written (%s)\r\n",
               m_listName, count, path.c_str(), strerror(error));
      std::snprintf(text, sizeof text,
                    "Velmora: %ld %s items kept in memory for the next flush: the dump file %s "
                    "cannot be written (%s)",
                    count, m_listName, path.c_str(), strerror(error));
      LogEvent(EVENTLOG_WARNING_TYPE, text);
      break;
    case Refusal::kKeptAfterFailedCommit:
      // Only the flush's file could have told the next flush, through the
      // flush's mark, whether these items are in the database already.
      WriteLog(LOG_ERROR, "%s: %ld items kept in memory for the next flush: the dump file %s "
               "cannot be written (%s); should the failed flush's commit have gone through "
               "unseen (its id %s is then in stat_flushes), the next flush counts them twice\r\n",
               m_listName, count, path.c_str(), strerror(error), m_heldFlushId.c_str());
      std::snprintf(text, sizeof text,
                    "Velmora: %ld %s items kept in memory for the next flush: the dump file %s "
                    "cannot be written (%s); should the failed flush's commit have gone through "
                    "unseen (its id %s is then in stat_flushes), the next flush counts them twice",
                    count, m_listName, path.c_str(), strerror(error), m_heldFlushId.c_str());
      LogEvent(EVENTLOG_WARNING_TYPE, text);
      break;
  }
  return false;
}

}  // namespace velmora
