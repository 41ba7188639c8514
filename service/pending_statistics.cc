#include "service/pending_statistics.h"

#include <utility>

#include "service/stat_dump.h"

namespace velmora {

CPendingStatistics::CPendingStatistics(std::string dumpDir, int32_t statType)
    : m_strDumpDir(std::move(dumpDir)), m_nStatType(statType) {}

int CPendingStatistics::SaveStatPageList() {
  FlushStatList(m_statPageList, StatKind::kPage, GetStatType());
  return 1;
}

int CPendingStatistics::SaveStatImageList() {
  FlushStatList(m_statImageList, StatKind::kImage, GetStatType());
  return 1;
}

int CPendingStatistics::SaveStatClickList() {
  FlushStatList(m_statClickList, StatKind::kClick, GetStatType());
  return 1;
}

int CPendingStatistics::DumpStatPageList() {
  DumpStatList(m_statPageList, DumpPath(kStatPageDumpFile), "StatPageList");
  return 1;
}

int CPendingStatistics::DumpStatImageList() {
  DumpStatList(m_statImageList, DumpPath(kStatImageDumpFile), "StatImageList");
  return 1;
}

int CPendingStatistics::DumpStatClickList() {
  DumpStatList(m_statClickList, DumpPath(kStatClickDumpFile), "StatClickList");
  return 1;
}

int CPendingStatistics::RestoreStatPageList() {
  RestoreStatList(m_statPageList, DumpPath(kStatPageDumpFile), "StatPageList");
  return 1;
}

int CPendingStatistics::RestoreStatImageList() {
  RestoreStatList(m_statImageList, DumpPath(kStatImageDumpFile), "StatImageList");
  return 1;
}

int CPendingStatistics::RestoreStatClickList() {
  RestoreStatList(m_statClickList, DumpPath(kStatClickDumpFile), "StatClickList");
  return 1;
}

}  // namespace velmora
