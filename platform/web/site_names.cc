#include "platform/web/site_names.h"

#include <cstdint>

#include "platform/text/ascii_text.h"

namespace velmora {

namespace net = boost::asio;

namespace {

// The characters of a registered host name, percent escapes included.
constexpr std::string_view kHostNameCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~%!$&'()*+,;=";

// Where the port of `authority` starts (its ":"), or npos when it has none.
size_t PortColon(std::string_view authority) {
  const size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos || authority.find(']', colon) != std::string_view::npos) {
    return std::string_view::npos;
  }
  return colon;
}

// A port that can be connected to: digits for a number from 1 to 65535
// (leading zeros allowed). An empty port names none, and a larger number
// would wrap to another port in whoever reads it modulo 65536.
bool IsPortNumber(std::string_view port) {
  if (port.empty()) return false;
  uint32_t number = 0;
  for (const char digit : port) {
    if (digit < '0' || digit > '9') return false;
    number = number * 10 + static_cast<uint32_t>(digit - '0');
    if (number > 65535) return false;
  }
  return number != 0;
}

// The host of a valid authority: without its port, its brackets and a final ".".
std::string_view HostPart(std::string_view authority) {
  std::string_view host = authority.substr(0, PortColon(authority));
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return host;
}

// An IPv4 address mapped into IPv6 as the IPv4 address, any other as it is.
net::ip::address Unmapped(const net::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
  }
  return address;
}

bool IsOneOfTheNames(std::string_view host, std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return !name.empty() && EqualsNoCase(host, name);
}

// Whether `host` names `site` for a client that reached `reached`.
bool NamesSite(const CWebSite& site, std::string_view host, const net::ip::address& reached) {
  host = HostPart(host);
  if (host.empty()) return true;
  if (IsOneOfTheNames(host, site.m_serverName) || IsOneOfTheNames(host, site.m_bindingHostName)) return true;
  for (const std::string& name : site.m_knownNames) {
    if (IsOneOfTheNames(host, name)) return true;
  }
  boost::system::error_code ec;
  const net::ip::address named = net::ip::make_address(host, ec);
  if (ec) return reached.is_loopback() && EqualsNoCase(host, "localhost");
  return Unmapped(named) == reached || (reached.is_loopback() && Unmapped(named).is_loopback());
}

}  // namespace

bool IsValidAuthority(std::string_view authority) {
  const size_t colon = PortColon(authority);
  const std::string_view host = authority.substr(0, colon);
  if (colon != std::string_view::npos && !IsPortNumber(authority.substr(colon + 1))) return false;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
  }
  return !host.empty() && host.find_first_not_of(kHostNameCharacters) == std::string_view::npos;
}

size_t WebSchemeLength(std::string_view address) {
  for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (address.size() >= scheme.size() && EqualsNoCase(address.substr(0, scheme.size()), scheme)) {
      return scheme.size();
    }
  }
  return 0;
}

std::string HostOfWebAddress(std::string_view address) {
  const size_t schemeLength = WebSchemeLength(address);
  if (schemeLength == 0) return {};
  const std::string_view rest = address.substr(schemeLength);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  return IsValidAuthority(authority) ? std::string(HostPart(authority)) : std::string();
}

bool ServesHost(const CWebSite& site, std::string_view host, const net::ip::address& local, bool anyNameRoute) {
  const net::ip::address reached = Unmapped(local);
  if (NamesSite(site, host, reached)) return true;
  return anyNameRoute && site.m_bindingHostName.empty() && !reached.is_loopback();
}

}  // namespace velmora
