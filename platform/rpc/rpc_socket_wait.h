// Waiting for a call's bytes on a local (Unix-domain) socket.
//
// A thread blocked in recv on a local socket is also woken each time its
// peer takes data off the socket (the room freed for writing wakes every
// sleeper on it), finds nothing to read and sleeps again: one wasted context
// switch per call. A thread in poll for input is woken only by input, so both
// ends of a local connection wait here before they read.
#ifndef VELMORA_PLATFORM_RPC_RPC_SOCKET_WAIT_H_
#define VELMORA_PLATFORM_RPC_RPC_SOCKET_WAIT_H_

#include <chrono>

namespace velmora {

// Waits until `fd` has input, its end or an error to read, for at most
// `limit` (std::chrono::milliseconds::max() waits as long as it takes). true
// when there is something to read; false when the limit passed or the wait
// failed.
bool WaitForInput(int fd, std::chrono::milliseconds limit);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_RPC_RPC_SOCKET_WAIT_H_
