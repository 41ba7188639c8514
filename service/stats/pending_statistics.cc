/*
 * Holds the pending counts of three kinds, each with its list, flush lock and dump files, and runs
 * their flushes, dumps and restores. KeepDumpFilesFor binds every kind's files to the folder of
 * the database the settings name, takes in loose dump files and logs other databases' counts.
 * SaveForReplacedDatabase closes the lists and flushes them under a new replacement number.
 * KeepCountsAgain with that number reopens the lists and logs what was refused meanwhile.
 */
#include "service/stats/pending_statistics.h"

#include "shared/db/database_identity.h"
#include "shared/log/log_writer.h"

namespace velmora {

CPendingStatistics::CPendingStatistics(const std::string& dumpDir, int32_t statType)
    : m_strDumpDir(dumpDir),
      m_nStatType(statType),
      m_page(dumpDir, kStatPageDumpFile, StatKind::kPage),
      m_image(dumpDir, kStatImageDumpFile, StatKind::kImage),
      m_click(dumpDir, kStatClickDumpFile, StatKind::kClick) {}

void CPendingStatistics::KeepDumpFilesFor(const CDbSettings& settings) {
  const CDumpFolder& folder = m_folder.emplace(m_strDumpDir, DatabaseIdentity(settings, m_strDumpDir));
  for (CPendingKind* pending : {&m_page, &m_image, &m_click}) pending->files.UseFolder(folder);
  if (const size_t taken = folder.TakeLooseFiles(); taken > 0) {
    WriteLog(LOG_ERROR, "%zu dump files in %s named no database: they are taken as counts for %s\r\n",
             taken, m_strDumpDir.c_str(), folder.Identity().c_str());
  }
  for (const CWaitingCounts& waiting : folder.CountsOfOtherDatabases()) {
    WriteLog(LOG_ERROR,
             "The dump files in %s hold %zu counts for another database (%s): they wait for a "
             "start on it\r\n",
             waiting.folder.c_str(), waiting.records, waiting.identity.c_str());
  }
}

int CPendingStatistics::Save(CPendingKind& pending) {
  // Holding the kind's flush lock means two flushes of the same kind never use its dump files at
  // once.
  CLock<CMutex> flush(pending.flushLock);
  FlushStatList(pending.hold, pending.kind, GetStatType());
  return 1;
}

int CPendingStatistics::Dump(CPendingKind& pending, bool last) {
  const size_t count = pending.list.GetCount();
  // A stop (last) always logs the count; DumpAll logs only the lists that hold items.
  if (last || count > 0) {
    WriteLog(LOG_TRACE, "%s.GetCount() = %ld\r\n", StatListName(pending.kind),
             static_cast<long>(count));
  }
  pending.hold.DumpForStop(last);
  return 1;
}

void CPendingStatistics::DumpAll() {
  Dump(m_page, false);
  Dump(m_image, false);
  Dump(m_click, false);
}

// Written at once, the counts of the last run go out dated near the time
// they were counted, and the model loaded next reads them in the campaigns'
// deliveries of the day.
int CPendingStatistics::Restore(CPendingKind& pending) {
  const size_t records = pending.files.CountRecords();
  // With no records in the dump files there is nothing to write, and no flush is started.
  if (records == 0) return 1;
  WriteLog(LOG_TRACE, "%s.GetCount() = %ld\r\n", StatListName(pending.kind),
           static_cast<long>(records + pending.list.GetCount()));
  return Save(pending);
}

int CPendingStatistics::SaveForReplacedDatabase() {
  // Each replacement stores a number one above the last, so only the latest one can reopen the
  // lists.
  m_lReplacement.store(++m_lReplacements);
  // Closed before the flush takes what is pending: nothing counted after
  // it can wait for the next flush, which would write into the new file.
  for (CPendingKind* pending : {&m_page, &m_image, &m_click}) {
    pending->list.Close();
    Save(*pending);
  }
  WriteLog(LOG_ERROR, "The database is being replaced: counts are not kept until its new content is loaded\r\n");
  return 1;
}

void CPendingStatistics::KeepCountsAgain(uint64_t replacement) {
  // Example: after replacements 1 and 2 the stored number is 2, so KeepCountsAgain(1) does nothing
  // and KeepCountsAgain(2) reopens the lists. The exchange to 0 makes a second call with 2 do
  // nothing.
  if (replacement == 0 || !m_lReplacement.compare_exchange_strong(replacement, 0)) return;
  // Each Reopen returns the events its list refused while closed and resets that count to 0.
  const uint64_t pages = m_page.list.Reopen();
  const uint64_t images = m_image.list.Reopen();
  const uint64_t clicks = m_click.list.Reopen();
  WriteLog(LOG_ERROR,
           "The new database is loaded: %llu page views, %llu image loads and %llu clicks counted while it was "
           "replaced were not kept\r\n",
           static_cast<unsigned long long>(pages), static_cast<unsigned long long>(images),
           static_cast<unsigned long long>(clicks));
}

int CPendingStatistics::SaveStatPageList() { return Save(m_page); }
int CPendingStatistics::SaveStatImageList() { return Save(m_image); }
int CPendingStatistics::SaveStatClickList() { return Save(m_click); }

int CPendingStatistics::DumpStatPageList() { return Dump(m_page, true); }
int CPendingStatistics::DumpStatImageList() { return Dump(m_image, true); }
int CPendingStatistics::DumpStatClickList() { return Dump(m_click, true); }

int CPendingStatistics::RestoreStatPageList() { return Restore(m_page); }
int CPendingStatistics::RestoreStatImageList() { return Restore(m_image); }
int CPendingStatistics::RestoreStatClickList() { return Restore(m_click); }

}  // namespace velmora
