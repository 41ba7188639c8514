// The dump files of the pending statistics: events still pending when the
// service stops are appended to a file in the service's directory, and the
// next start reads them back into their list, so the first flush after it
// writes them.
//
// Format: no header, no trailer; one 16-byte record per event in the order
// of the list, each the four identifiers (zone, campaign, order, banner) as
// signed 32-bit little-endian numbers. A trailing part shorter than a record
// is ignored. A file may hold the records of several stops.
//
// A file is moved aside (to "<name>.loading") before it is read, so once its
// records are in memory it cannot be read a second time, even when it cannot
// be deleted afterwards.
#ifndef VELMORA_SERVICE_STAT_DUMP_H_
#define VELMORA_SERVICE_STAT_DUMP_H_

#include <cstddef>
#include <string>

#include "service/stat_list.h"

namespace velmora {

inline constexpr size_t kStatRecordBytes = 16;

// Logs "<listName>.GetCount() = n" (level 4) and appends every item pending
// in `list` to the file at `path`, creating it when missing. Items that
// cannot be written stay in the list and are reported at level 1 as lost,
// since the service is stopping; a failed write leaves no partial record in
// the file. Returns the number of items written.
size_t DumpStatList(CStatList& list, const std::string& path, const char* listName);

// Reads the file at `path` into `list` (ahead of anything appended since the
// start) and deletes it, then logs "<listName>.GetCount() = n" (level 4) with
// the number of items now pending. Without a readable file nothing happens
// and nothing is logged; a file that cannot be moved aside is left unread,
// for a later start, with a level-1 line. Returns the number of items read.
size_t RestoreStatList(CStatList& list, const std::string& path, const char* listName);

}  // namespace velmora

#endif  // VELMORA_SERVICE_STAT_DUMP_H_
