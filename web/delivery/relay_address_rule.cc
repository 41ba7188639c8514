/*
 * Decides where the image relay may connect. IsPublicAddress judges the socket address actually
 * connected to: IPv6 forms that embed an IPv4 address are reduced to that address and checked
 * against the refused IPv4 ranges. CRelayHostList turns a comma-separated setting into canonical
 * host and port items and answers whether a host and port are listed, where port 0 matches every
 * port. CanonicalHost gives both the parsed items and the looked-up hosts the same form, so that
 * plain string equality can compare them. A list is filled by Parse or Add before Allows reads it.
 */
#include "web/delivery/relay_address_rule.h"

#include <netinet/in.h>

#include <charconv>
#include <cstring>

#include "platform/text/ascii_text.h"

namespace velmora {

namespace {

// `address` in host byte order.
bool IsPublicIpv4(uint32_t address) {
  const auto in = [address](uint32_t network, int bits) {
    const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
    return (address & mask) == network;
  };
  return !(in(0x00000000, 8) ||     // "this network", unspecified
           in(0x0A000000, 8) ||     // 10/8
           in(0x64400000, 10) ||    // 100.64/10, carrier-grade NAT
           in(0x7F000000, 8) ||     // loopback
           in(0xA9FE0000, 16) ||    // 169.254/16, link-local
           in(0xAC100000, 12) ||    // 172.16/12
           in(0xC0A80000, 16) ||    // 192.168/16
           in(0xE0000000, 4) ||     // multicast
           in(0xF0000000, 4));      // reserved, broadcast
}

// Reads four network-order bytes as one host-order value, so the bytes 10, 1, 2, 3 become
// 0x0A010203.
uint32_t Ipv4At(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

bool AllZero(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

bool IsPublicIpv6(const uint8_t* a) {
  static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  static constexpr uint8_t kNat64[12] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
  // Forms that carry an IPv4 address are judged by it: mapped, compatible
  // (which covers :: and ::1) and NAT64 in the last four bytes, 6to4 in
  // bytes 2 to 5.
  if (std::memcmp(a, kMapped, 12) == 0 || AllZero(a, 12) || std::memcmp(a, kNat64, 12) == 0) {
    return IsPublicIpv4(Ipv4At(a + 12));
  }
  if (a[0] == 0x20 && a[1] == 0x02) return IsPublicIpv4(Ipv4At(a + 2));
  // Masking off the low bit matches both the 0xFC and the 0xFD first byte.
  if ((a[0] & 0xFE) == 0xFC) return false;                     // fc00::/7, unique-local
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return false;     // fe80::/10, link-local
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0xC0) return false;     // fec0::/10, site-local
  return a[0] != 0xFF;                                          // ff00::/8, multicast
}

// Fails on empty text or trailing characters, because from_chars must consume all of it. It also
// refuses 0, since a stored port of 0 means every port, and values over 65535.
bool ParsePort(std::string_view text, uint16_t* port) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// "host", "host:port", "[v6]" or "[v6]:port"; false when it is none.
bool ParseItem(std::string_view item, std::string* host, uint16_t* port) {
  *port = 0;
  std::string_view portText;
  if (!item.empty() && item.front() == '[') {
    const size_t close = item.find(']');
    // Fails with no closing bracket, or with empty brackets "[]". The host keeps its brackets, as
    // CanonicalHost expects for IPv6.
    if (close == std::string_view::npos || close == 1) return false;
    *host = CanonicalHost(item.substr(0, close + 1));
    const std::string_view rest = item.substr(close + 1);
    if (rest.empty()) return true;
    if (rest.front() != ':') return false;
    portText = rest.substr(1);
  } else {
    const size_t colon = item.find(':');
    // More than one colon means a bare IPv6 address or a malformed item such as "a:1:2".
    if (colon != item.rfind(':')) return false;  // a bare IPv6 address: write it in brackets
    *host = CanonicalHost(item.substr(0, colon));
    if (colon != std::string_view::npos) portText = item.substr(colon + 1);
    // An empty host refuses items like ":80".
    if (host->empty() || host->find_first_of(" /@[]") != std::string::npos) return false;
    if (colon == std::string_view::npos) return true;
  }
  return ParsePort(portText, port);
}

}  // namespace

bool IsPublicAddress(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return IsPublicIpv4(ntohl(v4->sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    return IsPublicIpv6(v6->sin6_addr.s6_addr);
  }
  return false;
}

std::string CanonicalHost(std::string_view host) {
  std::string canonical = ToLowerAscii(host);
  // Only one trailing dot is removed.
  if (!canonical.empty() && canonical.back() == '.') canonical.pop_back();
  return canonical;
}

CRelayHostList CRelayHostList::Parse(std::string_view setting) {
  CRelayHostList list;
  while (!setting.empty()) {
    const size_t comma = setting.find(',');
    const std::string_view item = TrimBlanks(setting.substr(0, comma));
    // After the last comma the rest is empty, so a trailing comma adds no item.
    setting = comma == std::string_view::npos ? std::string_view() : setting.substr(comma + 1);
    std::string host;
    uint16_t port = 0;
    if (!item.empty() && ParseItem(item, &host, &port)) list.Add(std::move(host), port);
  }
  return list;
}

void CRelayHostList::Add(std::string host, uint16_t port) { m_items.push_back({std::move(host), port}); }

bool CRelayHostList::Allows(std::string_view host, uint16_t port) const {
  for (const Item& item : m_items) {
    // Hosts must match exactly, so "images.lan" does not allow "images.lan.example".
    if (item.host == host && (item.port == 0 || item.port == port)) return true;
  }
  return false;
}

}  // namespace velmora
