/*
 * Keeps one list's counted events on the disk as 16-byte little-endian records and reads them
 * back. CStatDumpFiles knows one list's live file, in the given directory or, after UseFolder, in
 * a database's folder. Take renames that file to a flush-id name, TakenFiles finds such names
 * again, and Remove deletes one once its counts are stored. Append writes every record and then
 * syncs, or truncates the file back to its old end. Renames, removals and newly created files are
 * followed by a directory sync so that their names survive a crash.
 */
#include "service/stats/stat_dump.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <utility>

#include "service/stats/dump_folder.h"
#include "shared/log/log_writer.h"

namespace velmora {

namespace {

// Records go through the disk in blocks of this many.
constexpr size_t kRecordsPerBlock = 1024;

// Byte order is fixed whatever the host's: 0x01020304 becomes 04 03 02 01, and -2, through the
// unsigned cast, becomes FE FF FF FF.
void PutInt32(int32_t value, unsigned char* out) {
  const auto bits = static_cast<uint32_t>(value);
  out[0] = static_cast<unsigned char>(bits);
  out[1] = static_cast<unsigned char>(bits >> 8);
  out[2] = static_cast<unsigned char>(bits >> 16);
  out[3] = static_cast<unsigned char>(bits >> 24);
}

// The inverse of PutInt32; the cast back to int32_t restores negative identifiers.
int32_t GetInt32(const unsigned char* in) {
  const uint32_t bits = static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
                        (static_cast<uint32_t>(in[2]) << 16) |
                        (static_cast<uint32_t>(in[3]) << 24);
  return static_cast<int32_t>(bits);
}

// Zone, campaign, order and banner at offsets 0, 4, 8 and 12 fill exactly kStatRecordBytes.
void EncodeRecord(const StatItem& item, unsigned char* out) {
  PutInt32(item.lZoneId, out);
  PutInt32(item.lCampId, out + 4);
  PutInt32(item.lOrderId, out + 8);
  PutInt32(item.lBannerId, out + 12);
}

StatItem DecodeRecord(const unsigned char* in) {
  return {GetInt32(in), GetInt32(in + 4), GetInt32(in + 8), GetInt32(in + 12)};
}

// Writes all of `size` bytes; false (errno set) when the system refuses.
bool WriteFully(int fd, const unsigned char* data, size_t size) {
  // write may store fewer bytes than asked, so the loop goes on from `done`; a zero-byte write
  // becomes EIO so the loop cannot spin and the caller has an errno.
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads up to `size` bytes; fewer only at the end of the file or on error.
size_t ReadFully(int fd, unsigned char* data, size_t size) {
  // The end of the file and an error both stop the loop with a short count; callers tell them
  // apart only by that count.
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// A path without a slash yields ".", so SyncDirectory still gets a directory to open.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The records of `items` after the whole records already at `fd`, then on
// the disk. False (errno set) when any of it failed.
bool WriteRecords(int fd, off_t end, const CStatList::Items& items) {
  // Seeks to the caller's record boundary rather than appending, so a partial tail left by a crash
  // is overwritten.
  if (::lseek(fd, end, SEEK_SET) != end) return false;
  // Items are buffered 1024 at a time: 2500 items give two full 16384-byte writes and one of 452
  // records.
  unsigned char block[kRecordsPerBlock * kStatRecordBytes];
  size_t inBlock = 0;
  for (const StatItem& item : items) {
    EncodeRecord(item, block + inBlock * kStatRecordBytes);
    if (++inBlock == kRecordsPerBlock) {
      if (!WriteFully(fd, block, sizeof block)) return false;
      inBlock = 0;
    }
  }
  if (inBlock > 0 && !WriteFully(fd, block, inBlock * kStatRecordBytes)) return false;
  // Success means the records are on the disk; a failed fsync fails the append, and the caller
  // truncates.
  return ::fsync(fd) == 0;
}

}  // namespace

// Only one base can match, since the three names differ only in their digit; the suffix must be
// "." and exactly 16 lowercase hex digits.
bool IsDumpFileName(std::string_view name) {
  for (const std::string_view base : {kStatPageDumpFile, kStatImageDumpFile, kStatClickDumpFile}) {
    if (!name.starts_with(base)) continue;
    const std::string_view rest = name.substr(base.size());
    if (rest.empty()) return true;
    const std::string_view flushId = rest.substr(1);
    return rest.front() == '.' && flushId.size() == 16 &&
           flushId.find_first_not_of("0123456789abcdef") == std::string_view::npos;
  }
  return false;
}

// Two draws, the first shifted up 32 bits, printed zero-padded to 16 hex digits, the form
// IsDumpFileName accepts.
std::string NewFlushId() {
  std::random_device random;
  const uint64_t bits = (static_cast<uint64_t>(random()) << 32) | random();
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

CStatDumpFiles::CStatDumpFiles(const std::string& dir, const char* fileName)
    : m_strFileName(fileName), m_strDir(dir), m_strPath(dir + "/" + fileName) {}

// m_strFileName is kept so that the path can be rebuilt in the new directory.
void CStatDumpFiles::UseFolder(const CDumpFolder& folder) {
  m_folder = &folder;
  m_strDir = folder.Path();
  m_strPath = m_strDir + "/" + m_strFileName;
}

void CStatDumpFiles::SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Without a folder there is nothing to make: the given directory is taken to exist.
int CStatDumpFiles::PrepareFolder() const { return m_folder == nullptr ? 0 : m_folder->Prepare(); }

std::vector<CTakenDumpFile> CStatDumpFiles::TakenFiles() const {
  std::vector<CTakenDumpFile> files;
  DIR* dir = ::opendir(m_strDir.c_str());
  if (dir == nullptr) return files;
  // Entries count when they start with the file name and a dot and go on in hex digits only.
  const std::string prefix = m_strPath.substr(m_strDir.size() + 1) + ".";
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string flushId = name.substr(prefix.size());
    if (flushId.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    files.push_back({flushId, FlushPath(flushId)});
  }
  ::closedir(dir);
  // readdir gives no order; since every path shares the directory, sorting by path sorts by name.
  std::sort(files.begin(), files.end(),
            [](const CTakenDumpFile& a, const CTakenDumpFile& b) { return a.path < b.path; });
  return files;
}

bool CStatDumpFiles::Take(const std::string& flushId) const {
  const std::string taken = FlushPath(flushId);
  // ENOENT only means there is no live file to take, so it is not logged.
  if (::rename(m_strPath.c_str(), taken.c_str()) != 0) {
    if (errno != ENOENT) {
      WriteLog(LOG_ERROR, "Cannot take the dump file %s (%s): it waits for the next flush\r\n",
               m_strPath.c_str(), strerror(errno));
    }
    return false;
  }
  SyncDirectory(m_strDir);
  return true;
}

bool CStatDumpFiles::Remove(const std::string& path) const {
  // A file that is already gone counts as removed, so a removal repeated after a crash succeeds.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    WriteLog(LOG_ERROR, "Cannot remove the dump file %s (%s)\r\n", path.c_str(), strerror(errno));
    return false;
  }
  SyncDirectory(m_strDir);
  return true;
}

size_t CStatDumpFiles::CountRecords() const {
  size_t records = RecordCount(m_strPath);
  for (const CTakenDumpFile& file : TakenFiles()) records += RecordCount(file.path);
  return records;
}

size_t CStatDumpFiles::RecordCount(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return 0;
  // Integer division drops a partial tail: 40 bytes give 2 records.
  return static_cast<size_t>(status.st_size) / kStatRecordBytes;
}

int CStatDumpFiles::Append(const std::string& path, const CStatList::Items& items) {
  // Counts waiting to be written are the service's alone.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  // A tail that a crash left shorter than a record is dropped, so the new
  // records start on a record boundary.
  const off_t end = status.st_size - status.st_size % static_cast<off_t>(kStatRecordBytes);
  if (WriteRecords(fd, end, items)) {
    ::close(fd);
    // Only a file with no whole record before may be a new name, which then needs the directory
    // sync.
    if (end == 0) SyncDirectory(DirectoryOf(path));
    return 0;
  }
  // Falls back to EIO so that a failure is never reported as 0, which means success.
  const int error = errno != 0 ? errno : EIO;
  // Back to the file as it was: no part of a failed append may be read later.
  const bool restored = ::ftruncate(fd, end) == 0;
  ::close(fd);
  // A file that held no whole record before is removed, so a failed first append leaves no file
  // behind.
  if (restored && end == 0) ::unlink(path.c_str());
  return error;
}

bool CStatDumpFiles::ReadRecords(const std::string& path,
                                 const std::function<void(const StatItem&)>& onItem) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file has nothing to read, so it counts as read to its end.
  if (fd < 0) return errno == ENOENT;
  struct stat status;
  bool whole = ::fstat(fd, &status) == 0;
  // The record count is fixed from the size at open; records appended later are left for a later
  // read.
  size_t remaining = whole ? static_cast<size_t>(status.st_size) / kStatRecordBytes : 0;
  unsigned char block[kRecordsPerBlock * kStatRecordBytes];
  while (remaining > 0) {
    const size_t wanted = std::min(remaining, kRecordsPerBlock);
    const size_t records = ReadFully(fd, block, wanted * kStatRecordBytes) / kStatRecordBytes;
    for (size_t k = 0; k < records; ++k) onItem(DecodeRecord(block + k * kStatRecordBytes));
    // A short read makes the result false, so the caller knows not every record was handed over.
    if (records < wanted) {
      whole = false;
      break;
    }
    remaining -= records;
  }
  ::close(fd);
  return whole;
}

}  // namespace velmora
