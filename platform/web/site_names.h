// The names a site answers to, and whether a request's Host is one of them.
//
// A browser keeps each host name an origin of its own, and trusts a name to
// lead where its owner's DNS says. A page whose owner points its name at
// this machine once it is loaded (DNS rebinding: at 127.0.0.1, or at this
// host's address on the network) then reaches this host as a page of that
// name, with that name as Host, and is same-origin with every answer it
// gets here: it could log on to the administration and write there, its
// own origin passing every check. So a site serves a request only under a
// name it is known by:
//
//   - the host name of its binding ("ip:port:name", site_config.h);
//   - its ServerName;
//   - the names the web host gives every site (the host of the ImageSource
//     setting, the address pages reach the system at);
//   - the address the client connected to, written as an address;
//   - on a connection that came over loopback, the loopback names:
//     "localhost", 127.0.0.0/8 and [::1], which only a page of this
//     machine's own can be.
//
// Names compare without regard to case and to a final ".". A request that
// names no host (HTTP/1.0 without Host, or an empty Host) names no other
// site, and is served. Under another name the host answers 421 Misdirected
// Request, with one exception: a site bound without a host name and reached
// on an address that is not loopback serves its files, delivery and
// counting under any name, as the pages that show its banners may know it
// under a name of their own (a CNAME of the publisher's), whereas the
// administration answers only under the site's own names.
#ifndef VELMORA_PLATFORM_WEB_SITE_NAMES_H_
#define VELMORA_PLATFORM_WEB_SITE_NAMES_H_

#include <string>
#include <string_view>
#include <boost/asio/ip/address.hpp>

#include "platform/web/site_config.h"

namespace velmora {

// Whether `authority` is "host", "host:port" or "[v6]:port" as a Host field
// or the authority of an address holds it (RFC 9110 4.2, 7.2): a host of
// name characters, percent escapes or an IPv6 address in brackets, and when
// a ":" follows it a port from 1 to 65535; no user information
// ("user@host"), which would show the client one host and name another,
// and no blank.
bool IsValidAuthority(std::string_view authority);

// The scheme's length with its "://" when `address` begins with "http://"
// or "https://" (any case), else 0.
size_t WebSchemeLength(std::string_view address);

// The host of an http or https address, without port or brackets
// ("http://Ads.Example:8080/Velmora" -> "Ads.Example"); "" for anything else.
std::string HostOfWebAddress(std::string_view address);

// Whether `site` serves a request whose Host is `host` (a valid Host field,
// IsValidAuthority, or an empty one) to a client that connected to `local`
// (an IPv4 address mapped into IPv6 counts as the IPv4 address), by the
// rules above. `anyNameRoute`: the request asks for what may be served
// under any name (a file, delivery or counting), not the administration.
bool ServesHost(const CWebSite& site, std::string_view host, const boost::asio::ip::address& local,
                bool anyNameRoute);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_SITE_NAMES_H_
