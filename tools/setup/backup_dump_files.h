// The service's dump files hold counts taken for a database and not yet
// written into it (service/stats/stat_dump.h names them: "AdDump1.dat" to
// "AdDump3.dat", and those names with "." and a flush id of 16 hex digits;
// service/stats/dump_folder.h keeps each database's in a folder of their own).
// They belong to that database: a new database in its place would take
// them, under ids that there name other objects or none. So a reinstall that replaces the database moves them
// beside its backup, under the backup's name and a dot before their own
// ("velmora20261217143000.db.AdDump1.dat"), where a restore puts both back
// together.
#ifndef VELMORA_TOOLS_SETUP_BACKUP_DUMP_FILES_H_
#define VELMORA_TOOLS_SETUP_BACKUP_DUMP_FILES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// What a move took: the files' new paths, and the counts waiting in them by
// kind (page views, image loads, clicks).
struct CMovedDumpFiles {
  std::vector<std::string> paths;
  uint64_t pageViews = 0;
  uint64_t imageLoads = 0;
  uint64_t clicks = 0;
  bool failed = false;  // a file stayed where it was
  std::string failure;  // which, and why
};

// The dump files a reinstall moves from `dataDir`, by their paths relative
// to it, in order: those of the database file that setup replaces, in its
// folder (service/stats/dump_folder.h), and those of the data folder itself,
// which name no database (an earlier release's).
std::vector<std::string> DumpFileNamesIn(const std::string& dataDir);

// Moves those files to `backup` + "." + their names (a second file of one
// name under a new flush id after it). Only regular files of one name are
// moved (renamed, never read through a link) and given to root; anything
// else of those names stays and is not counted.
CMovedDumpFiles MoveDumpFilesBesideBackup(const std::string& dataDir, const std::string& backup);

// The dump files moved beside the backup at `backup` (its own file aside).
std::vector<std::string> DumpFilesOfBackup(const std::string& backup);

// The text setup shows for what the move took: empty when nothing moved.
std::string MovedDumpFilesNote(const CMovedDumpFiles& moved, const std::string& backup);

}  // namespace velmora

#endif  // VELMORA_TOOLS_SETUP_BACKUP_DUMP_FILES_H_
