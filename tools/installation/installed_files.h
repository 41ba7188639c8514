// The record of what setup placed on the machine, for the uninstall
// program: it removes these files and directories (a directory only once it
// is empty) and nothing else, so files an operator added beside the
// installation stay.
//
// The record is the text file Path + "/install.manifest", one entry a line,
// in the order setup placed them:
//
//   f <absolute path>    a file setup copied (or replaced)
//   d <absolute path>    a directory setup created
//   a <absolute path>    a folder not setup's own on which an earlier setup
//                        gave the installation's account an access list
//                        entry (a later setup takes it back)
//
// A later install adds to the record: what an earlier one placed stays
// listed. The file is written whole, beside and renamed into place, mode 0600.
#ifndef VELMORA_TOOLS_INSTALLATION_INSTALLED_FILES_H_
#define VELMORA_TOOLS_INSTALLATION_INSTALLED_FILES_H_

#include <string>
#include <vector>

namespace velmora {

inline constexpr const char* kInstallManifestName = "install.manifest";

struct CInstalledEntry {
  enum class Kind { kFile, kDirectory, kAccess };
  Kind kind = Kind::kFile;
  std::string path;

  bool operator==(const CInstalledEntry&) const = default;
};

class CInstalledFiles {
 public:
  // `installDir`: Path, which holds the record.
  explicit CInstalledFiles(std::string installDir);

  // Reads the record when there is one; false when it exists but cannot be
  // read. Lines of another form are skipped.
  bool Load();
  // Writes the record; false when it cannot.
  bool Save() const;

  // Adds an entry unless it is listed already.
  void AddFile(const std::string& path);
  void AddDirectory(const std::string& path);
  void AddAccess(const std::string& path);
  // Drops the entry of a file setup itself deleted since.
  void RemoveFile(const std::string& path);
  // Drops the entry of an access taken back since.
  void RemoveAccess(const std::string& path);
  // True when `path` is listed as a directory setup created.
  bool ListsDirectory(const std::string& path) const;

  const std::vector<CInstalledEntry>& Entries() const { return m_entries; }
  std::string RecordPath() const;

 private:
  void Add(CInstalledEntry::Kind kind, const std::string& path);

  std::string m_installDir;
  std::vector<CInstalledEntry> m_entries;
};

}  // namespace velmora

#endif  // VELMORA_TOOLS_INSTALLATION_INSTALLED_FILES_H_
