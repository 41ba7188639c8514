/*
 * Reads, edits and writes the install record. Load turns each well-formed line into an entry
 * through the Add methods, which skip duplicates and paths that cannot be stored. Save writes the
 * entries in their order to a file beside the record, syncs it to disk and renames it over the
 * record.
 */
#include "tools/installation/installed_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <utility>

namespace velmora {

CInstalledFiles::CInstalledFiles(std::string installDir) : m_installDir(std::move(installDir)) {}

std::string CInstalledFiles::RecordPath() const { return m_installDir + "/" + kInstallManifestName; }

bool CInstalledFiles::Load() {
  std::ifstream in(RecordPath());
  // A record that does not exist counts as success with no entries; one that exists but cannot be
  // opened gives false.
  if (!in) return access(RecordPath().c_str(), F_OK) != 0;
  std::string line;
  while (std::getline(in, line)) {
    // A line needs a kind letter, a space and an absolute path: "d /a/b" adds the directory
    // "/a/b", while a relative path or an unknown letter adds nothing.
    if (line.size() < 3 || line[1] != ' ' || line[2] != '/') continue;
    if (line[0] == 'f') AddFile(line.substr(2));
    if (line[0] == 'd') AddDirectory(line.substr(2));
    if (line[0] == 'a') AddAccess(line.substr(2));
  }
  // Reaching the end of the file only sets eof, so only a read error counts as failure.
  return !in.bad();
}

bool CInstalledFiles::Save() const {
  std::string text;
  for (const CInstalledEntry& entry : m_entries) {
    text += entry.kind == CInstalledEntry::Kind::kFile        ? "f "
            : entry.kind == CInstalledEntry::Kind::kDirectory ? "d "
                                                              : "a ";
    text += entry.path + "\n";
  }
  // The new file sits in the same directory as the record, so the rename replaces it in one step;
  // on any failure the old record stays and the temporary file is removed.
  const std::string temp = RecordPath() + ".new";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A short write counts as failure, and fsync runs before the rename so the renamed file already
  // has its contents.
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  close(fd);
  if (!written || std::rename(temp.c_str(), RecordPath().c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

void CInstalledFiles::AddFile(const std::string& path) { Add(CInstalledEntry::Kind::kFile, path); }

void CInstalledFiles::AddDirectory(const std::string& path) { Add(CInstalledEntry::Kind::kDirectory, path); }

void CInstalledFiles::AddAccess(const std::string& path) { Add(CInstalledEntry::Kind::kAccess, path); }

// Both kind and path must match; a file entry with the same path does not count.
bool CInstalledFiles::ListsDirectory(const std::string& path) const {
  const CInstalledEntry entry{CInstalledEntry::Kind::kDirectory, path};
  return std::find(m_entries.begin(), m_entries.end(), entry) != m_entries.end();
}

void CInstalledFiles::RemoveFile(const std::string& path) {
  // std::erase removes every equal entry, not just the first.
  std::erase(m_entries, CInstalledEntry{CInstalledEntry::Kind::kFile, path});
}

void CInstalledFiles::RemoveAccess(const std::string& path) {
  std::erase(m_entries, CInstalledEntry{CInstalledEntry::Kind::kAccess, path});
}

void CInstalledFiles::Add(CInstalledEntry::Kind kind, const std::string& path) {
  // A path with a line break would read back as two entries.
  if (path.empty() || path.find('\n') != std::string::npos) return;
  const CInstalledEntry entry{kind, path};
  // A repeated entry keeps its first position, which preserves the order in which setup placed
  // things.
  if (std::find(m_entries.begin(), m_entries.end(), entry) == m_entries.end()) m_entries.push_back(entry);
}

}  // namespace velmora
