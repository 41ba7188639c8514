// The network a client's address belongs to, as the host and the
// administration share out what many connections or logons of one place
// may take: a network is what one user can fill with addresses of its own
// (an IPv4 /24, an IPv6 /64), where an address alone is cheap to change.
#ifndef VELMORA_PLATFORM_WEB_CLIENT_NETWORK_H_
#define VELMORA_PLATFORM_WEB_CLIENT_NETWORK_H_

#include <string>
#include <string_view>

namespace velmora {

// The network of `address` as text: the /24 of an IPv4 address (one mapped
// into IPv6 included, so that a dual-stack listener's clients count with
// the same ones seen plainly), the /64 of an IPv6 one, e.g. "192.0.2.0/24",
// "2001:db8:1:2::/64"; "" for what is no address.
std::string ClientNetwork(std::string_view address);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_CLIENT_NETWORK_H_
