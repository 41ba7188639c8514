// The service's pending statistics: the three lists of counted events
// (StatPageList, StatImageList, StatClickList), the appends of the
// producers, the flush that writes them to the database every five minutes
// and at a whole reload, and the dump files that carry them across a stop.
//
// Producers: the banner answers append one page view per banner served, the
// counting procedures one image load or click per call. An append takes only
// its list's lock and never waits on the database or a file.
//
// Lifecycle: Restore* at start (the RPC server may already be appending),
// Save* from the scheduler (under the service's flush lock) and from the
// whole reload (without it; two flushes of one list may overlap), Dump* at
// stop, after the RPC server, the scheduler and any reload have finished:
// items a flush has taken are not in the list until it ends.
#ifndef VELMORA_SERVICE_PENDING_STATISTICS_H_
#define VELMORA_SERVICE_PENDING_STATISTICS_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "service/stat_flush.h"
#include "service/stat_list.h"

namespace velmora {

// The dump file names, in the dump directory.
inline constexpr const char* kStatPageDumpFile = "AdDump1.dat";
inline constexpr const char* kStatImageDumpFile = "AdDump2.dat";
inline constexpr const char* kStatClickDumpFile = "AdDump3.dat";

class CPendingStatistics {
 public:
  // `dumpDir`: the directory of the dump files, without a trailing "/" (the
  // service's machine root). `statType`: the StatType setting.
  explicit CPendingStatistics(std::string dumpDir,
                              int32_t statType = qvStatTypeDaily | qvStatTypeHourly);
  CPendingStatistics(const CPendingStatistics&) = delete;
  CPendingStatistics& operator=(const CPendingStatistics&) = delete;

  // The StatType setting (m_nStatType), read by every flush.
  void SetStatType(int32_t statType) { m_nStatType.store(statType); }
  int32_t GetStatType() const { return m_nStatType.load(); }

  // Appends one event. Thread-safe.
  void AddPageView(int32_t lZoneId, int32_t lCampId, int32_t lOrderId, int32_t lBannerId) {
    m_statPageList.Append({lZoneId, lCampId, lOrderId, lBannerId});
  }
  void AddImageCount(int32_t lZoneId, int32_t lCampId, int32_t lOrderId, int32_t lBannerId) {
    m_statImageList.Append({lZoneId, lCampId, lOrderId, lBannerId});
  }
  void AddClickCount(int32_t lZoneId, int32_t lCampId, int32_t lOrderId, int32_t lBannerId) {
    m_statClickList.Append({lZoneId, lCampId, lOrderId, lBannerId});
  }

  CStatList& StatPageList() { return m_statPageList; }
  CStatList& StatImageList() { return m_statImageList; }
  CStatList& StatClickList() { return m_statClickList; }

  // Flush one list (stat_flush.h). Items a failed write could not store
  // stay pending. Return 1.
  int SaveStatPageList();
  int SaveStatImageList();
  int SaveStatClickList();

  // Append one list to its dump file (stat_dump.h). Return 1.
  int DumpStatPageList();
  int DumpStatImageList();
  int DumpStatClickList();

  // Load one list from its dump file and delete the file. Return 1.
  int RestoreStatPageList();
  int RestoreStatImageList();
  int RestoreStatClickList();

 private:
  std::string DumpPath(const char* fileName) const { return m_strDumpDir + "/" + fileName; }

  const std::string m_strDumpDir;
  std::atomic<int32_t> m_nStatType;
  // One list per kind of event, each behind a lock of its own.
  CStatList m_statPageList;
  CStatList m_statImageList;
  CStatList m_statClickList;
};

}  // namespace velmora

#endif  // VELMORA_SERVICE_PENDING_STATISTICS_H_
