// The dump files of the pending statistics: counted events that are not in
// the database yet live here, on the disk, whenever they cannot stay in
// memory: at a stop, after a flush that could not write them, and while a
// flush that a stop found under way has not ended.
//
// The files of a list, in the folder of the database the counts are for
// (dump_folder.h; in the data folder of the machine root):
//   "AdDump1.dat" (page views), "AdDump2.dat" (image loads), "AdDump3.dat"
//     (clicks): events certainly not in the database. A stop and a flush
//     that cannot reach the database append to it.
//   "<that name>.<flush id>" (16 hex digits): events of the flush of that
//     id: the file it took (renamed before it read it), the events it held
//     when a stop came (stat_hold.h), and those it held when it failed.
//     They are in the database exactly when the flush's row in stat_flushes
//     exists, since that row commits together with the counts (see
//     stat_flush.h). So a file is removed only after its counts committed,
//     and one left behind by a crash or a kill between the commit and the
//     removal is recognised and not counted a second time.
// Any of them may exist while the service is stopped; each flush that
// reaches the database, the one at start-up first, writes what they hold
// and removes them.
//
// Format (both names): no header, no trailer; one 16-byte record per event,
// the four identifiers (zone, campaign, order, banner) as signed 32-bit
// little-endian numbers. A trailing part shorter than a record (the end of
// an append a crash cut short) is ignored, and cut off by the next append.
// An append is whole and on the disk, or leaves the file as it was: a file
// never holds part of an append that was reported as failed.
#ifndef VELMORA_SERVICE_STATS_STAT_DUMP_H_
#define VELMORA_SERVICE_STATS_STAT_DUMP_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "service/stats/stat_list.h"

namespace velmora {

inline constexpr size_t kStatRecordBytes = 16;

// The dump file names of the three lists.
inline constexpr const char* kStatPageDumpFile = "AdDump1.dat";
inline constexpr const char* kStatImageDumpFile = "AdDump2.dat";
inline constexpr const char* kStatClickDumpFile = "AdDump3.dat";

// Whether `name` is one of those names, or one of them with "." and a
// flush id.
bool IsDumpFileName(std::string_view name);

// 64 random bits in hex: a flush id no other flush, of any list, will give.
std::string NewFlushId();

class CDumpFolder;

// A file taken by a flush, and that flush.
struct CTakenDumpFile {
  std::string flushId;
  std::string path;
};

// The dump files of one list. Not thread-safe: the list's CStatHold keeps
// the appends to Path() and its renames apart, its flush lock the flushes.
class CStatDumpFiles {
 public:
  // `dir`: the directory, without a trailing "/"; `fileName`: "AdDump1.dat" ...
  CStatDumpFiles(const std::string& dir, const char* fileName);

  // From now on the files are those of `folder`, which is made when a file
  // is first written there. `folder` must outlive this object. Before any
  // other call.
  void UseFolder(const CDumpFolder& folder);
  // Makes the folder of the files when it is missing: 0, or the errno of
  // the failure.
  int PrepareFolder() const;

  // The file of events certainly not in the database.
  const std::string& Path() const { return m_strPath; }
  // The name of the file that the flush `flushId` took or left.
  std::string FlushPath(const std::string& flushId) const { return m_strPath + "." + flushId; }

  // Every file a flush took or left, in the order of their names.
  std::vector<CTakenDumpFile> TakenFiles() const;
  // Renames the file of Path() to FlushPath(flushId). False when there is
  // none or it cannot be renamed (logged at level 1); it then stays.
  bool Take(const std::string& flushId) const;
  // Removes a file and makes the removal durable. False (logged at level 1)
  // when it stays.
  bool Remove(const std::string& path) const;
  // The records waiting in all the list's files.
  size_t CountRecords() const;
  // The whole records in the file at `path`; 0 when there is none.
  static size_t RecordCount(const std::string& path);

  // Appends `items` at `path`, creating the file: whole and synced to the
  // disk, or not at all. Returns 0, or the errno of the failure.
  static int Append(const std::string& path, const CStatList::Items& items);
  // Makes a new name or a removal in `dir` durable: it lasts only once its
  // directory is on the disk.
  static void SyncDirectory(const std::string& dir);
  // Hands each record of the file at `path` to `onItem`, in file order.
  // False when the file cannot be read to its end.
  static bool ReadRecords(const std::string& path,
                          const std::function<void(const StatItem&)>& onItem);

 private:
  std::string m_strFileName;
  std::string m_strDir;
  std::string m_strPath;
  const CDumpFolder* m_folder = nullptr;  // none: `dir` as given, which exists
};

}  // namespace velmora

#endif  // VELMORA_SERVICE_STATS_STAT_DUMP_H_
