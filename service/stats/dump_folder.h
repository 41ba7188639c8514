// The dump files (stat_dump.h) of each database lie in a folder of their
// own in the data folder, beside a file that names the database they were
// counted for (DatabaseIdentity, which holds no password):
//
//   data/AdDump.<16 hex digits>/database      "SQLite velmora.db", one line
//   data/AdDump.<16 hex digits>/AdDump1.dat   and the other dump files
//
// The digits are a hash of the name. Counts name zones, campaigns, orders
// and banners by id, and another database gives those ids to other objects
// or to none: a service takes only the files of the database it runs on.
// After a switch to another database, the first one's counts wait in their
// folder until a service starts on it again.
//
// Dump files in the data folder itself name no database: an earlier release
// left them there, or an operator put a backup's back. The first start
// takes them as counts of the database it runs on, as that release did.
#ifndef VELMORA_SERVICE_STATS_DUMP_FOLDER_H_
#define VELMORA_SERVICE_STATS_DUMP_FOLDER_H_

#include <cstddef>
#include <string>
#include <vector>

namespace velmora {

// The name of the file in each folder that names its database.
inline constexpr const char* kDumpFolderDatabaseFile = "database";

// The counts waiting in another database's folder.
struct CWaitingCounts {
  std::string folder;
  std::string identity;  // as its file names it
  size_t records = 0;
};

class CDumpFolder {
 public:
  // `dataDir`: the data folder, without a trailing "/"; `identity`: the
  // database's DatabaseIdentity.
  CDumpFolder(const std::string& dataDir, const std::string& identity);

  const std::string& Path() const { return m_strPath; }
  const std::string& Identity() const { return m_strIdentity; }

  // Makes the folder and the file that names its database when they are
  // missing (mode 0700 and 0600: the counts are the service's alone).
  // Returns 0, or the errno of the failure. Thread-safe.
  int Prepare() const;

  // Moves the dump files that lie in the data folder itself into this
  // folder: a file of events under a new flush's name, so that it joins the
  // next flush and never meets this folder's own. Only regular files of one
  // name are moved. Returns how many were moved; a failure is logged.
  size_t TakeLooseFiles() const;

  // The other databases' folders that hold counts.
  std::vector<CWaitingCounts> CountsOfOtherDatabases() const;

 private:
  std::string m_strDataDir;
  std::string m_strIdentity;
  std::string m_strPath;
};

}  // namespace velmora

#endif  // VELMORA_SERVICE_STATS_DUMP_FOLDER_H_
