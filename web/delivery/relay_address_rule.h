// Where the image relay may connect. A banner's image address is written
// by a login that manages an advertiser, and anyone can make Tessik fetch
// it, so the relay must not become a way into the machine's own or the
// internal network: it connects only to public addresses, checked on the
// address it actually connects to (after the name was resolved, on every
// redirect), plus the hosts the installation allows by name:
//
// - the web host's own site (its SERVER_NAME and port, and the host and
//   port of the setting ImageSource, which tracking links begin with), for
//   the pictures the site serves itself and the counting links that lead
//   to them;
// - the Parameters value "RelayAllowedHosts": items "host" or "host:port"
//   separated by commas ("images.lan, 10.1.2.3:8080, [fd00::5]:80"),
//   compared without regard to case; a host without a port is allowed on
//   every port. Items that are neither are left out.
#ifndef VELMORA_WEB_DELIVERY_RELAY_ADDRESS_RULE_H_
#define VELMORA_WEB_DELIVERY_RELAY_ADDRESS_RULE_H_

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// False for loopback, "this network" and unspecified, RFC 1918 private,
// carrier-grade NAT (100.64/10), link-local, multicast and reserved IPv4
// addresses; for the IPv6 unspecified and loopback addresses, unique-local
// (fc00::/7), link-local, site-local and multicast ones; and for IPv6 forms
// that carry one of those IPv4 addresses (mapped, compatible, NAT64 and
// 6to4). False for any other family.
bool IsPublicAddress(const sockaddr* address);

// A host as the relay compares it: lower case, without a trailing ".";
// IPv6 addresses in brackets.
std::string CanonicalHost(std::string_view host);

class CRelayHostList {
 public:
  // The items of a RelayAllowedHosts value.
  static CRelayHostList Parse(std::string_view setting);

  // `host` as CanonicalHost gives it; `port` 0 allows every port.
  void Add(std::string host, uint16_t port);
  // Whether `host` (canonical) on `port` is on the list.
  bool Allows(std::string_view host, uint16_t port) const;

 private:
  struct Item {
    std::string host;
    uint16_t port = 0;
  };
  std::vector<Item> m_items;
};

}  // namespace velmora

#endif  // VELMORA_WEB_DELIVERY_RELAY_ADDRESS_RULE_H_
