/*
 * Parses the address as IPv6 first: a v4-mapped one goes on to the IPv4 /24 path, any other IPv6
 * address keeps its /64, and unparsable text gives an empty string.
 */
#include "platform/web/client_network.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace velmora {

std::string ClientNetwork(std::string_view address) {
  const std::string text(address);
  in6_addr v6{};
  in_addr v4{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
    } else {
      // The last eight bytes are the interface part.
      std::fill(v6.s6_addr + 8, v6.s6_addr + 16, 0);
      char prefix[INET6_ADDRSTRLEN];
      inet_ntop(AF_INET6, &v6, prefix, sizeof prefix);
      return std::string(prefix) + "/64";
    }
  } else if (inet_pton(AF_INET, text.c_str(), &v4) != 1) {
    return {};
  }
  v4.s_addr &= htonl(0xFFFFFF00u);
  char prefix[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &v4, prefix, sizeof prefix);
  return std::string(prefix) + "/24";
}

}  // namespace velmora
