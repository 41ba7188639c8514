// The service's pending statistics: the three lists of counted events
// (StatPageList, StatImageList, StatClickList), the appends of the
// producers, the flush that writes them to the database every five minutes,
// at a whole reload and at start-up, and the dump files that keep them on
// the disk whenever they cannot be written (stat_dump.h).
//
// Producers: the banner answers append one page view per banner served, the
// counting procedures one image load or click per call. An append takes only
// its list's lock and never waits on the database or a file.
//
// Lifecycle: KeepDumpFilesFor at start names the database whose dump files
// these are (dump_folder.h), Restore* then writes what they hold (the RPC
// server may already be appending; the files stay until a flush has written
// them), Save* from the scheduler (under the service's flush lock) and from
// the whole reload, Dump* at the stop: the stop writes no statistics to the
// database, it puts them on the disk, those a flush under way holds
// included, without waiting for that flush (stat_hold.h). The flushes of one
// list run one at a time (its flush lock); a dump never waits for one.
#ifndef VELMORA_SERVICE_STATS_PENDING_STATISTICS_H_
#define VELMORA_SERVICE_STATS_PENDING_STATISTICS_H_

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "service/stats/dump_folder.h"
#include "service/stats/stat_dump.h"
#include "service/stats/stat_flush.h"
#include "service/stats/stat_hold.h"
#include "service/stats/stat_list.h"
#include "shared/db/service_connection.h"
#include "shared/sync/mutex.h"
#include "shared/types/domain_types.h"

namespace velmora {

class CPendingStatistics {
 public:
  // `dumpDir`: the directory of the dump files, without a trailing "/" (the
  // data folder). `statType`: the StatType setting.
  explicit CPendingStatistics(const std::string& dumpDir,
                              int32_t statType = qvStatTypeDaily | qvStatTypeHourly);
  CPendingStatistics(const CPendingStatistics&) = delete;
  CPendingStatistics& operator=(const CPendingStatistics&) = delete;

  // The dump files are those of the database `settings` name, in its
  // folder of the dump directory (dump_folder.h), from now on; dump files
  // in the dump directory itself are taken as its own, and the log names
  // the other databases whose counts wait there. Once, at start-up, before
  // the first count.
  void KeepDumpFilesFor(const CDbSettings& settings);

  // The StatType setting (m_nStatType), read by every flush.
  void SetStatType(int32_t statType) { m_nStatType.store(statType); }
  int32_t GetStatType() const { return m_nStatType.load(); }

  // Appends one event. Thread-safe.
  void AddPageView(int32_t lZoneId, int32_t lCampId, int32_t lOrderId, int32_t lBannerId) {
    m_page.list.Append({lZoneId, lCampId, lOrderId, lBannerId});
  }
  void AddImageCount(int32_t lZoneId, int32_t lCampId, int32_t lOrderId, int32_t lBannerId) {
    m_image.list.Append({lZoneId, lCampId, lOrderId, lBannerId});
  }
  void AddClickCount(int32_t lZoneId, int32_t lCampId, int32_t lOrderId, int32_t lBannerId) {
    m_click.list.Append({lZoneId, lCampId, lOrderId, lBannerId});
  }

  CStatList& StatPageList() { return m_page.list; }
  CStatList& StatImageList() { return m_image.list; }
  CStatList& StatClickList() { return m_click.list; }

  // Flush one list with its dump files (stat_flush.h). What a failed write
  // could not store waits in the dump files. Return 1.
  int SaveStatPageList();
  int SaveStatImageList();
  int SaveStatClickList();

  // The last dump of a stop: log "<list>.GetCount() = n" (level 4) and
  // append what one list still holds, and what a flush of it holds, to the
  // dump files (CStatHold::DumpForStop). Return 1.
  int DumpStatPageList();
  int DumpStatImageList();
  int DumpStatClickList();
  // The same for the three lists, from any thread at any time: the first
  // steps of a stop. A count line is written for a list with items only;
  // what the disk refuses waits in memory for the next dump.
  void DumpAll();

  // The database is about to be replaced by another under the running
  // service (a reinstall that leaves it running): what was counted goes
  // into it now, and what is counted from now on, on the model and the
  // default banners loaded from it, is not kept until KeepCountsAgain, so
  // that no count of a banner read from the replaced database lands in the
  // new one, where its ids may name other objects. Returns 1.
  int SaveForReplacedDatabase();
  // The number of the replacement under way, 0 when none is: a load that
  // began during one (and so read the new database) ends it.
  uint64_t ReplacementUnderWay() const { return m_lReplacement.load(); }
  // Keeps the counts again once a model loaded from the new database is in
  // service: `replacement` is ReplacementUnderWay() as it was when that
  // load began; a later replacement goes on. Logs how many were not kept.
  void KeepCountsAgain(uint64_t replacement);

  // Start-up: when one list's dump files hold records, logs
  // "<list>.GetCount() = n" with them and the items pending, and flushes
  // the list, files included; what the database does not take waits in the
  // files for the next flush. Return 1.
  int RestoreStatPageList();
  int RestoreStatImageList();
  int RestoreStatClickList();

 private:
  // One kind of event: its list, its dump files, the hold through which its
  // counts move between them, and the lock that keeps its flushes one at a
  // time.
  struct CPendingKind {
    CPendingKind(const std::string& dir, const char* fileName, StatKind statKind)
        : files(dir, fileName), kind(statKind), hold(list, files, StatListName(statKind)) {}
    CStatList list;
    CStatDumpFiles files;
    const StatKind kind;
    CStatHold hold;
    CMutex flushLock;
  };

  int Save(CPendingKind& pending);
  static int Dump(CPendingKind& pending, bool last);
  int Restore(CPendingKind& pending);

  const std::string m_strDumpDir;
  std::optional<CDumpFolder> m_folder;  // KeepDumpFilesFor
  std::atomic<int32_t> m_nStatType;
  std::atomic<uint64_t> m_lReplacement{0};   // ReplacementUnderWay
  std::atomic<uint64_t> m_lReplacements{0};  // how many began
  CPendingKind m_page;
  CPendingKind m_image;
  CPendingKind m_click;
};

}  // namespace velmora

#endif  // VELMORA_SERVICE_STATS_PENDING_STATISTICS_H_
