// The fetch behind ContextType image: Tessik answers a banner image request
// with the image itself, which it fetches over HTTP from the address the
// service returned (often the counting extension's tracking link, which
// counts the load and redirects to the real image).
//
// The image is relayed whole or not at all: a cut image is a broken image,
// so an answer larger than the size limit, an error status or a transfer
// that fails or times out gives no bytes. Only http and https addresses are
// fetched, on every redirect too, so an address can never read a local
// file; redirects are followed hop by hop, each hop checked on its own.
// Every connection obeys the address rule of relay_address_rule.h, checked
// on the address connected to; proxies are never used, since through one
// the rule could not see where a fetch goes.
//
// Thread-safe: every call uses a transfer of its own.
#ifndef VELMORA_WEB_DELIVERY_IMAGE_RELAY_H_
#define VELMORA_WEB_DELIVERY_IMAGE_RELAY_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "web/delivery/relay_address_rule.h"

namespace velmora {

// Agent name of the fetches, as the image servers see it in their logs.
inline constexpr const char* kRelayAgentName = "Tessik";

struct CImageFetchLimits {
  size_t maxBytes = 4 * 1024 * 1024;  // banner images are a few kilobytes
  long timeoutMs = 10000;             // the whole transfer, redirects included
  long connectTimeoutMs = 5000;
  long maxRedirects = 5;
};

// The hosts one relay reaches by name, whatever addresses they have.
struct CRelayReach {
  const CRelayHostList* allowed = nullptr;  // RelayAllowedHosts; null: none
  std::string siteHost;                     // the web host's own site, as CanonicalHost gives it
  uint16_t sitePort = 0;
};

// The host (as CanonicalHost gives it) and port of an http or https
// address, the scheme's default port when none is written; false for any
// other address.
bool RelayHostOf(const char* address, std::string* host, uint16_t* port);

// The address to fetch: an address that begins with "/" lies on this server,
// so it becomes "http://" + SERVER_NAME (+ ":" + SERVER_PORT unless 80) +
// the address. Without a server name the address stays as it is.
std::string ResolveImageAddress(std::string_view address, const std::optional<std::string>& serverName,
                                const std::optional<std::string>& serverPort);

// The whole body of a successful (2xx, after redirects) answer; nullopt for
// any failure described above, a refused address among them.
std::optional<std::string> FetchImage(const std::string& url, const CRelayReach& reach,
                                      const CImageFetchLimits& limits = {});

}  // namespace velmora

#endif  // VELMORA_WEB_DELIVERY_IMAGE_RELAY_H_
