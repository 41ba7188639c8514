#include "platform/web/request_checks.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "platform/text/ascii_text.h"

namespace velmora {
namespace {

constexpr std::string_view kFormEncoding = "application/x-www-form-urlencoded";

// "host", "host:port", "[v6]" or "[v6]:port" as "host:port" with the host
// lower-cased and `defaultPort` when none is given; "" when it is none of
// these.
std::string CanonicalAuthority(std::string_view authority, std::string_view defaultPort) {
  std::string_view host = authority;
  std::string_view port = defaultPort;
  const size_t colon = authority.rfind(':');
  const size_t bracket = authority.rfind(']');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty() || port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) return {};
  if (host.find_first_of("/?#@ \t") != std::string_view::npos) return {};
  return ToLowerAscii(host) + ":" + std::string(port);
}

std::string_view DefaultPort(std::string_view scheme) { return scheme == "https" ? "443" : "80"; }

// "scheme://host:port" of an Origin header; "" for "null" and anything that
// is not an http or https origin.
std::string CanonicalOrigin(std::string_view origin) {
  const size_t separator = origin.find("://");
  if (separator == std::string_view::npos) return {};
  const std::string scheme = ToLowerAscii(origin.substr(0, separator));
  if (scheme != "http" && scheme != "https") return {};
  const std::string authority = CanonicalAuthority(origin.substr(separator + 3), DefaultPort(scheme));
  return authority.empty() ? std::string() : scheme + "://" + authority;
}

// "scheme://host:port" of the request itself; "" when its Host is unusable.
std::string OwnOrigin(const CRequestOrigin& request) {
  const std::string_view scheme = request.https ? "https" : "http";
  const std::string own = CanonicalAuthority(TrimBlanks(request.host.value_or("")), DefaultPort(scheme));
  return own.empty() ? std::string() : std::string(scheme) + "://" + own;
}

// 127.0.0.0/8, ::1, and 127.0.0.0/8 written as an IPv4-mapped IPv6 address
// (a dual-stack listener's view of an IPv4 peer).
bool IsLoopbackAddress(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

// The host of a Host field, without its port, its brackets and a final
// ".", as an address or a name is compared.
std::string LoopbackCandidate(std::string_view authority) {
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    return close == std::string_view::npos ? std::string() : std::string(authority.substr(1, close - 1));
  }
  std::string_view host = authority.substr(0, authority.rfind(':'));
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return std::string(host);
}

}  // namespace

CRequestOrigin RequestOriginOf(const CExtensionControlBlock& ecb) {
  CRequestOrigin request;
  request.secFetchSite = ecb.GetServerVariable("HTTP_SEC_FETCH_SITE");
  request.origin = ecb.GetServerVariable("HTTP_ORIGIN");
  request.host = ecb.GetServerVariable("HTTP_HOST");
  request.referer = ecb.GetServerVariable("HTTP_REFERER");
  request.scriptName = ecb.GetServerVariable("SCRIPT_NAME").value_or("");
  request.https = EqualsNoCase(ecb.GetServerVariable("HTTPS").value_or(""), "on");
  return request;
}

bool IsSameOriginRequest(const CRequestOrigin& request) {
  if (request.secFetchSite.has_value()) {
    const std::string_view site = TrimBlanks(*request.secFetchSite);
    if (!EqualsNoCase(site, "same-origin") && !EqualsNoCase(site, "none")) return false;
  }
  if (!request.origin.has_value()) return true;
  const std::string own = OwnOrigin(request);
  return !own.empty() && CanonicalOrigin(TrimBlanks(*request.origin)) == own;
}

bool IsOwnPageLink(const CRequestOrigin& request) {
  if (!IsSameOriginRequest(request)) return false;
  if (request.secFetchSite.has_value()) return EqualsNoCase(TrimBlanks(*request.secFetchSite), "same-origin");
  if (!request.referer.has_value() || request.scriptName.empty()) return false;
  // scheme "://" authority, then the path up to its query or fragment.
  const std::string_view referer = TrimBlanks(*request.referer);
  const size_t authority = referer.find("://");
  if (authority == std::string_view::npos) return false;
  const size_t pathStart = referer.find_first_of("/?#", authority + 3);
  const std::string_view origin = referer.substr(0, pathStart);
  std::string_view path = pathStart == std::string_view::npos ? std::string_view() : referer.substr(pathStart);
  path = path.substr(0, path.find_first_of("?#"));
  const std::string own = OwnOrigin(request);
  return !own.empty() && CanonicalOrigin(origin) == own && EqualsNoCase(path, request.scriptName);
}

bool CameOverTls(const CExtensionControlBlock& ecb) {
  if (EqualsNoCase(ecb.GetServerVariable("HTTPS").value_or(""), "on")) return true;
  const std::optional<std::string> forwarded = ecb.GetServerVariable("HTTP_X_FORWARDED_PROTO");
  if (!forwarded.has_value() || !IsLoopbackAddress(ecb.GetServerVariable("REMOTE_ADDR").value_or(""))) return false;
  // Several values: the last is the one the proxy on this machine wrote;
  // those before it came with the request and may be anyone's.
  const size_t comma = forwarded->rfind(',');
  const std::string_view scheme =
      TrimBlanks(std::string_view(*forwarded).substr(comma == std::string::npos ? 0 : comma + 1));
  return EqualsNoCase(scheme, "https");
}

bool BrowserHoldsSecure(const CExtensionControlBlock& ecb) {
  if (CameOverTls(ecb)) return true;
  if (!IsLoopbackAddress(ecb.GetServerVariable("REMOTE_ADDR").value_or(""))) return false;
  const std::string host = LoopbackCandidate(TrimBlanks(ecb.GetServerVariable("HTTP_HOST").value_or("")));
  return EqualsNoCase(host, "localhost") || IsLoopbackAddress(host);
}

bool HasFormBody(const CExtensionControlBlock& ecb) {
  if (ecb.m_body.empty()) return true;
  std::string_view type = ecb.m_contentType;
  type = TrimBlanks(type.substr(0, type.find(';')));
  return EqualsNoCase(type, kFormEncoding);
}

}  // namespace velmora
