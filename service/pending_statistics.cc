/*
 * Sends each of the three event kinds (page, image, click) through one shared helper for flush,
 * dump and restore; each kind carries its own list, dump files, kind tag and flush lock. Save and
 * Dump hold that kind's flush lock for their whole run, so they never overlap on one list. Restore
 * takes no lock. Every entry returns 1 whatever the helper did.
 */
#include "service/pending_statistics.h"

namespace velmora {

CPendingStatistics::CPendingStatistics(const std::string& dumpDir, int32_t statType)
    : m_nStatType(statType),
      m_page(dumpDir, kStatPageDumpFile, StatKind::kPage),
      m_image(dumpDir, kStatImageDumpFile, StatKind::kImage),
      m_click(dumpDir, kStatClickDumpFile, StatKind::kClick) {}

int CPendingStatistics::Save(CPendingKind& pending) {
  CLock<CMutex> flush(pending.flushLock);
  // The StatType is read once, when the flush starts, so a change made during this flush takes
  // effect with the next one.
  FlushStatList(pending.list, pending.files, pending.kind, GetStatType());
  return 1;
}

int CPendingStatistics::Dump(CPendingKind& pending) {
  CLock<CMutex> flush(pending.flushLock);
  DumpStatList(pending.list, pending.files, StatListName(pending.kind));
  return 1;
}

int CPendingStatistics::Restore(const CPendingKind& pending) {
  RestoreStatList(pending.list, pending.files, StatListName(pending.kind));
  return 1;
}

int CPendingStatistics::SaveStatPageList() { return Save(m_page); }
int CPendingStatistics::SaveStatImageList() { return Save(m_image); }
int CPendingStatistics::SaveStatClickList() { return Save(m_click); }

int CPendingStatistics::DumpStatPageList() { return Dump(m_page); }
int CPendingStatistics::DumpStatImageList() { return Dump(m_image); }
int CPendingStatistics::DumpStatClickList() { return Dump(m_click); }

int CPendingStatistics::RestoreStatPageList() { return Restore(m_page); }
int CPendingStatistics::RestoreStatImageList() { return Restore(m_image); }
int CPendingStatistics::RestoreStatClickList() { return Restore(m_click); }

}  // namespace velmora
