/*
 * Waits in poll for one descriptor's input, restarting after signal interruptions, so a thread
 * sleeps only until input arrives.
 */
#include "platform/rpc/rpc_socket_wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace velmora {

bool WaitForInput(int fd, std::chrono::milliseconds limit) {
  // max() becomes poll's -1, which never times out; any other limit is clamped to 0..INT32_MAX, so
  // a negative one checks once without waiting.
  const int timeout = limit == std::chrono::milliseconds::max()
                          ? -1
                          : static_cast<int>(std::clamp<int64_t>(limit.count(), 0, INT32_MAX));
  pollfd entry{fd, POLLIN, 0};
  for (;;) {
    const int ready = poll(&entry, 1, timeout);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return false;
  }
}

}  // namespace velmora
