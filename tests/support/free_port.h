// A loopback TCP port nobody listens on right now, for a test that must name
// a port before the server that takes it starts (a site record, a setting,
// a cluster's socket name). Another process may take the port meanwhile, so
// a server that can listen on port 0 should do that instead. Header-only,
// for the tests of every layer.
#ifndef VELMORA_TESTS_SUPPORT_FREE_PORT_H_
#define VELMORA_TESTS_SUPPORT_FREE_PORT_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace velmora {

// The port the system picked for a socket bound to 127.0.0.1 port 0, which
// is closed again; 0 when no socket could be bound.
inline uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

}  // namespace velmora

#endif  // VELMORA_TESTS_SUPPORT_FREE_PORT_H_
