// Small files of a site directory kept in memory, so a file asked for again
// costs one stat instead of an open, a read and a close.
//
// A kept file answers only while its path still names the same unchanged
// file: every lookup stats the path below the directory (not following a
// link at its end) and compares device, inode, size, modification and
// change time with those the content was read under. A file written,
// truncated, replaced, renamed over or removed differs in one of them (any
// write moves the change time, which no one can set back), so the next
// request reads it again through the directory's confined open. The times
// tick only as fast as the kernel's clock, so two writes within one tick
// could leave them alike: a file changed within the last second is served
// but not kept. The wall clock that second is measured on is the cache's
// to be given, so a test need not wait for a file to settle. A file is kept only when its path led straight to it (not a
// directory's default document, not through a link at the end of the path).
//
// One cache per I/O thread: not thread-safe.
#ifndef VELMORA_PLATFORM_WEB_STATIC_FILE_CACHE_H_
#define VELMORA_PLATFORM_WEB_STATIC_FILE_CACHE_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/web/static_files.h"

namespace velmora {

// The current wall-clock time, as file times are stamped.
using WallClock = std::function<timespec()>;
// CLOCK_REALTIME.
timespec SystemWallClock();

// A file's content as read, with the kind of the name that was asked for.
struct CachedStaticFile {
  std::shared_ptr<const std::string> content;
  const char* contentType = nullptr;
};

class CStaticFileCache {
 public:
  // Files up to kMaxFileBytes are kept, at most kMaxTotalBytes of them; a
  // file that would go over empties the cache first.
  static constexpr uint64_t kMaxFileBytes = 64 * 1024;
  static constexpr uint64_t kMaxTotalBytes = 8 * 1024 * 1024;

  // `now` gives the time a file's times are compared with; empty: the
  // system's wall clock.
  explicit CStaticFileCache(const CStaticDirectory& directory, WallClock now = {})
      : m_directory(directory), m_now(now ? std::move(now) : WallClock(SystemWallClock)) {}
  CStaticFileCache(const CStaticFileCache&) = delete;
  CStaticFileCache& operator=(const CStaticFileCache&) = delete;

  // The kept content of `relativePath` (as CStaticDirectory::Open takes
  // it) when it is still the file on disk; false otherwise.
  bool Find(std::string_view relativePath, CachedStaticFile* file);

  // After Find failed and `opened` was opened for `relativePath`: reads and
  // keeps it when it may be kept, and gives its content in *file. False
  // when it was not kept (the caller sends `opened` itself).
  bool Keep(std::string_view relativePath, const OpenStaticFile& opened, CachedStaticFile* file);

 private:
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const Identity& other) const;
  };
  struct Entry {
    Identity identity;
    CachedStaticFile file;
  };
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };

  static Identity IdentityOf(const struct stat& info);

  const CStaticDirectory& m_directory;
  const WallClock m_now;
  std::unordered_map<std::string, Entry, Hash, std::equal_to<>> m_entries;
  uint64_t m_totalBytes = 0;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_STATIC_FILE_CACHE_H_
