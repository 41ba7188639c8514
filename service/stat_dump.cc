#include "service/stat_dump.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "shared/log/log_writer.h"

namespace velmora {

namespace {

// Records go through the disk in blocks of this many.
constexpr size_t kRecordsPerBlock = 1024;

void PutInt32(int32_t value, unsigned char* out) {
  const auto bits = static_cast<uint32_t>(value);
  out[0] = static_cast<unsigned char>(bits);
  out[1] = static_cast<unsigned char>(bits >> 8);
  out[2] = static_cast<unsigned char>(bits >> 16);
  out[3] = static_cast<unsigned char>(bits >> 24);
}

int32_t GetInt32(const unsigned char* in) {
  const uint32_t bits = static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
                        (static_cast<uint32_t>(in[2]) << 16) |
                        (static_cast<uint32_t>(in[3]) << 24);
  return static_cast<int32_t>(bits);
}

void EncodeRecord(const StatItem& item, unsigned char* out) {
  PutInt32(item.lZoneId, out);
  PutInt32(item.lCampId, out + 4);
  PutInt32(item.lOrderId, out + 8);
  PutInt32(item.lBannerId, out + 12);
}

StatItem DecodeRecord(const unsigned char* in) {
  return {GetInt32(in), GetInt32(in + 4), GetInt32(in + 8), GetInt32(in + 12)};
}

// Writes all of `size` bytes unless the system refuses; returns how many
// were written.
size_t WriteFully(int fd, const unsigned char* data, size_t size) {
  size_t done = 0;
  errno = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// Reads up to `size` bytes; fewer only at the end of the file or on error.
size_t ReadFully(int fd, unsigned char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// Appends the items as records; returns how many whole records are in the
// file afterwards. On a failed write the file is cut back to the last whole
// record, so a later append stays aligned. *error is the errno of a failure.
size_t AppendRecords(const std::string& path, const CStatList::Items& items, int* error) {
  // Counts waiting to be written are the service's alone.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = errno;
    return 0;
  }
  struct stat status;
  const off_t start = ::fstat(fd, &status) == 0 ? status.st_size : -1;
  unsigned char block[kRecordsPerBlock * kStatRecordBytes];
  size_t written = 0;
  auto next = items.begin();
  while (next != items.end()) {
    const size_t count = std::min<size_t>(kRecordsPerBlock, static_cast<size_t>(items.end() - next));
    for (size_t k = 0; k < count; ++k, ++next) EncodeRecord(*next, block + k * kStatRecordBytes);
    const size_t bytes = WriteFully(fd, block, count * kStatRecordBytes);
    written += bytes / kStatRecordBytes;
    if (bytes < count * kStatRecordBytes) {
      *error = errno != 0 ? errno : EIO;
      if (start >= 0) {
        [[maybe_unused]] const int ignored =
            ::ftruncate(fd, start + static_cast<off_t>(written * kStatRecordBytes));
      }
      break;
    }
  }
  ::close(fd);
  return written;
}

// Reads every whole record of the open file; a short tail is ignored, and
// so is the rest of a file that fails to read.
CStatList::Items ReadRecords(int fd) {
  CStatList::Items items;
  struct stat status;
  if (::fstat(fd, &status) != 0) return items;
  size_t remaining = static_cast<size_t>(status.st_size) / kStatRecordBytes;
  unsigned char block[kRecordsPerBlock * kStatRecordBytes];
  while (remaining > 0) {
    const size_t wanted = std::min(remaining, kRecordsPerBlock);
    const size_t records = ReadFully(fd, block, wanted * kStatRecordBytes) / kStatRecordBytes;
    for (size_t k = 0; k < records; ++k) items.push_back(DecodeRecord(block + k * kStatRecordBytes));
    if (records < wanted) break;
    remaining -= records;
  }
  return items;
}

}  // namespace

size_t DumpStatList(CStatList& list, const std::string& path, const char* listName) {
  CStatList::Items items = list.TakeAll();
  WriteLog(LOG_TRACE, "%s.GetCount() = %ld\r\n", listName, static_cast<long>(items.size()));
  if (items.empty()) return 0;
  int error = 0;
  const size_t written = AppendRecords(path, items, &error);
  if (written < items.size()) {
    WriteLog(LOG_ERROR, "Cannot write the dump file %s (%s): %ld %s items lost\r\n", path.c_str(),
             strerror(error), static_cast<long>(items.size() - written), listName);
    items.erase(items.begin(), items.begin() + static_cast<long>(written));
    list.PutBack(std::move(items));
  }
  return written;
}

size_t RestoreStatList(CStatList& list, const std::string& path, const char* listName) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;  // no dump from the last stop
  const std::string aside = path + ".loading";
  if (::rename(path.c_str(), aside.c_str()) != 0) {
    // Reading a file that may stay where it is would count it again at
    // the next start; it waits until it can be taken away.
    WriteLog(LOG_ERROR, "Cannot move the dump file %s aside (%s): left for the next start\r\n",
             path.c_str(), strerror(errno));
    ::close(fd);
    return 0;
  }
  CStatList::Items items = ReadRecords(fd);
  ::close(fd);
  ::unlink(aside.c_str());  // a file left here is never read again
  const size_t count = items.size();
  list.PutBack(std::move(items));
  WriteLog(LOG_TRACE, "%s.GetCount() = %ld\r\n", listName, static_cast<long>(list.GetCount()));
  return count;
}

}  // namespace velmora
