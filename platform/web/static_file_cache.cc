/*
 * Keeps small regular files in memory by relative path and checks each hit against a fresh stat of
 * that path. Keep reads a file the caller opened only when the descriptor and the path stat alike
 * and both file times lie a settled second before m_now. Find serves that content until any
 * identity field differs, then drops the entry. m_totalBytes tracks the sum of kept contents.
 */
#include "platform/web/static_file_cache.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace velmora {

namespace {

// How long a file must have stayed unchanged before it is kept: well above
// the tick of the kernel's file times.
constexpr time_t kSettledSeconds = 1;

// Equal times are not before, so a file stamped exactly at the settle limit is not kept.
bool Before(const timespec& time, const timespec& limit) {
  return time.tv_sec < limit.tv_sec || (time.tv_sec == limit.tv_sec && time.tv_nsec < limit.tv_nsec);
}

// Reads the `size` bytes of `fd` from its start; false when the file ended
// sooner or could not be read.
bool ReadWhole(int fd, size_t size, std::string* content) {
  content->resize(size);
  size_t done = 0;
  while (done < size) {
    // pread reads at offset `done` without moving the descriptor's own offset.
    const ssize_t got = pread(fd, content->data() + done, size - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ended before its stat size, for example after it was truncated, so the
    // partly read content is not kept.
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

timespec SystemWallClock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

bool CStaticFileCache::Identity::operator==(const Identity& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
         changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

CStaticFileCache::Identity CStaticFileCache::IdentityOf(const struct stat& info) {
  return Identity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

bool CStaticFileCache::Find(std::string_view relativePath, CachedStaticFile* file) {
  const auto entry = m_entries.find(relativePath);
  if (entry == m_entries.end()) return false;
  struct stat info;
  if (m_directory.StatBelow(relativePath, &info) && S_ISREG(info.st_mode) &&
      IdentityOf(info) == entry->second.identity) {
    *file = entry->second.file;
    return true;
  }
  // The bytes leave the total before the entry goes, so m_totalBytes stays the sum of what is
  // kept.
  m_totalBytes -= entry->second.file.content->size();
  m_entries.erase(entry);
  return false;
}

bool CStaticFileCache::Keep(std::string_view relativePath, const OpenStaticFile& opened, CachedStaticFile* file) {
  if (opened.fd < 0 || opened.sizeBytes > kMaxFileBytes) return false;
  struct stat openedInfo;
  struct stat pathInfo;
  if (fstat(opened.fd, &openedInfo) != 0 || !m_directory.StatBelow(relativePath, &pathInfo) ||
      !S_ISREG(pathInfo.st_mode)) {
    return false;
  }
  const Identity identity = IdentityOf(openedInfo);
  if (!(IdentityOf(pathInfo) == identity)) return false;  // a default document, or the path changed meanwhile
  const timespec now = m_now();
  // For example, now 100.4 s gives settled 99.4 s, so a file modified at 99.6 s is served but not
  // kept.
  const timespec settled{now.tv_sec - kSettledSeconds, now.tv_nsec};
  if (!Before(identity.modified, settled) || !Before(identity.changed, settled)) return false;
  auto content = std::make_shared<std::string>();
  if (!ReadWhole(opened.fd, static_cast<size_t>(identity.size), content.get())) return false;
  // Every entry is dropped at once: the map keeps no order to choose one to evict.
  if (m_totalBytes + content->size() > kMaxTotalBytes) {
    m_entries.clear();
    m_totalBytes = 0;
  }
  m_totalBytes += content->size();
  file->content = std::move(content);
  file->contentType = opened.contentType;
  // The entry stores a copy of *file that shares the content pointer with the caller.
  m_entries.insert_or_assign(std::string(relativePath), Entry{identity, *file});
  return true;
}

}  // namespace velmora
