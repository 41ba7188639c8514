/*
 * Carries the start handshake over one socket descriptor. The manager writes a length-prefixed
 * argument list, and the program reads it back and answers with a one-byte tag, sometimes followed
 * by a 32-bit word. Words are copied in native byte order, so both ends must share one machine.
 * The manager calls WriteStartArgs and then AwaitProgramStart; the program calls ReadStartArgs and
 * then one Report function.
 */
#include "platform/service/start_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora {
namespace {

// Answers from the program's side, one byte each, some with a 32-bit word.
constexpr char kStartedTag = 'R';
constexpr char kHostFailedTag = 'F';  // followed by an ScStatus
constexpr char kExecFailedTag = 'E';  // followed by an errno value

bool WriteAll(int fd, const void* data, size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL makes a closed peer fail with EPIPE instead of raising SIGPIPE; send also
    // requires fd to be a socket.
    const ssize_t written = send(fd, next, size, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    // Zero bytes written counts as failure, so the loop cannot spin without progress.
    if (written <= 0) return false;
    next += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t size) {
  char* next = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = read(fd, next, size);
    if (got < 0 && errno == EINTR) continue;
    // Zero means end-of-file: the peer closed before size bytes arrived.
    if (got <= 0) return false;
    next += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// Like ReadAll, but gives up at `deadline`. *timedOut tells the two failures apart.
bool ReadAllBefore(int fd, void* data, size_t size, std::chrono::steady_clock::time_point deadline,
                   bool* timedOut) {
  *timedOut = false;
  char* next = static_cast<char*>(data);
  while (size > 0) {
    // The time left is recomputed on each pass, so partial reads and interrupted polls never
    // stretch the overall deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      *timedOut = true;
      return false;
    }
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return false;
    // A poll timeout (0) or EINTR loops back, so the check above is what reports the timeout.
    if (ready <= 0) continue;
    const ssize_t got = read(fd, next, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    next += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// One tag and its word in a single write, so the manager never sees half.
void WriteTagged(int fd, char tag, uint32_t word) {
  // Five bytes: the tag, then the word as its in-memory bytes.
  char message[1 + sizeof(word)];
  message[0] = tag;
  std::memcpy(message + 1, &word, sizeof(word));
  (void)!write(fd, message, sizeof(message));
}

}  // namespace

bool WriteStartArgs(int fd, const std::vector<std::string>& args) {
  size_t bytes = 0;
  for (const std::string& arg : args) bytes += arg.size();
  // Limits are checked before anything is sent, so a rejected list leaves the channel untouched.
  // Example: {"a","bc"} becomes count 2, then 1 and "a", then 2 and "bc", 15 bytes in all.
  if (args.size() > kMaxStartArgs || bytes > kMaxStartArgBytes) return false;

  std::string message;
  const auto appendWord = [&message](uint32_t word) {
    message.append(reinterpret_cast<const char*>(&word), sizeof(word));
  };
  appendWord(static_cast<uint32_t>(args.size()));
  for (const std::string& arg : args) {
    appendWord(static_cast<uint32_t>(arg.size()));
    message += arg;
  }
  return WriteAll(fd, message.data(), message.size());
}

ScStatus AwaitProgramStart(int fd, std::chrono::steady_clock::time_point deadline) {
  bool timedOut = false;
  char tag = 0;
  if (!ReadAllBefore(fd, &tag, 1, deadline, &timedOut)) {
    return timedOut ? ScStatus::kTimeout : ScStatus::kStartFailed;
  }
  if (tag == kStartedTag) return ScStatus::kOk;
  // An exec-failure tag, an unknown tag, or a failed or timed-out word read all end in
  // kStartFailed, never kTimeout.
  uint32_t word = 0;
  // Only nonzero words within the known reason values pass through, so a stray word cannot become
  // an arbitrary ScStatus.
  if (tag == kHostFailedTag && ReadAllBefore(fd, &word, sizeof(word), deadline, &timedOut) && word != 0 &&
      (word <= static_cast<uint32_t>(ScStatus::kIoError) || word == static_cast<uint32_t>(ScStatus::kLockRefused))) {
    return static_cast<ScStatus>(word);
  }
  return ScStatus::kStartFailed;
}

bool ReadStartArgs(int fd, std::vector<std::string>* args) {
  // On failure *args may still hold the arguments read so far.
  args->clear();
  uint32_t count = 0;
  if (!ReadAll(fd, &count, sizeof(count)) || count > kMaxStartArgs) return false;
  size_t bytes = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t size = 0;
    if (!ReadAll(fd, &size, sizeof(size))) return false;
    // The running total is checked before the string is allocated, so an oversized length word is
    // refused without allocating it.
    bytes += size;
    if (bytes > kMaxStartArgBytes) return false;
    std::string arg(size, '\0');
    if (!ReadAll(fd, arg.data(), size)) return false;
    args->push_back(std::move(arg));
  }
  return true;
}

void ReportStarted(int fd) {
  const char tag = kStartedTag;
  (void)!write(fd, &tag, 1);
}

void ReportStartFailure(int fd, ScStatus reason) {
  WriteTagged(fd, kHostFailedTag, static_cast<uint32_t>(reason));
}

// The errno travels in the word, but AwaitProgramStart maps this tag to kStartFailed without
// reading it.
void ReportExecFailure(int fd, int error) {
  WriteTagged(fd, kExecFailedTag, static_cast<uint32_t>(error));
}

}  // namespace velmora
