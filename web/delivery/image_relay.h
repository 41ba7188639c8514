// The fetch behind ContextType image: Tessik answers a banner image request
// with the image itself, which it fetches over HTTP from the address the
// service returned (often the counting extension's tracking link, which
// counts the load and redirects to the real image).
//
// Relays run apart from the web host's workers, on one thread of their own
// that drives every transfer at once through libcurl's multi interface: a
// slow or silent image host holds a transfer, never a worker that banner
// and count requests need. A relay connects within 2 seconds and ends within
// 5; at most kRelayCapacity run at once, and a request beyond them is
// refused at once (Tessik then sends the browser to the image itself).
//
// The image is relayed whole or not at all: a cut image is a broken image,
// so an answer larger than the size limit, an error status or a transfer
// that fails or times out gives no bytes. Only http and https addresses are
// fetched, on every redirect too, so an address can never read a local
// file; redirects are followed hop by hop, each hop checked on its own.
// Every connection obeys the address rule of relay_address_rule.h, checked
// on the address connected to; proxies are never used, since through one
// the rule could not see where a fetch goes.
#ifndef VELMORA_WEB_DELIVERY_IMAGE_RELAY_H_
#define VELMORA_WEB_DELIVERY_IMAGE_RELAY_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "web/delivery/relay_address_rule.h"

namespace velmora {

// Agent name of the fetches, as the image servers see it in their logs.
inline constexpr const char* kRelayAgentName = "Tessik";
// Relays under way at once. Each holds at most maxBytes of image.
inline constexpr size_t kRelayCapacity = 64;

struct CImageFetchLimits {
  size_t maxBytes = 4 * 1024 * 1024;  // banner images are a few kilobytes
  long timeoutMs = 5000;              // the whole transfer, redirects included
  long connectTimeoutMs = 2000;
  long maxRedirects = 5;
};

// The hosts one relay reaches by name, whatever addresses they have.
struct CRelayReach {
  const CRelayHostList* allowed = nullptr;  // outlives the relay; null: none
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

// The relays of one extension. Thread-safe.
class CImageRelay {
 public:
  // The whole image, or nullopt for any failure described above.
  using Done = std::function<void(std::optional<std::string> image)>;

  explicit CImageRelay(CImageFetchLimits limits = {}, size_t capacity = kRelayCapacity);
  CImageRelay(const CImageRelay&) = delete;
  CImageRelay& operator=(const CImageRelay&) = delete;
  // Stop().
  ~CImageRelay();

  // Starts relaying `url`; `done` runs once, on the relay thread, when it
  // ends. False, and `done` never runs, when `capacity` relays are under
  // way, the relay is stopped, `url` is empty or libcurl is not there.
  bool Start(std::string url, CRelayReach reach, Done done);

  // Ends the relays under way (their `done` gets nullopt) and the thread;
  // later starts are refused. Idempotent.
  void Stop();

 private:
  struct Engine;
  std::unique_ptr<Engine> m_engine;
};

}  // namespace velmora

#endif  // VELMORA_WEB_DELIVERY_IMAGE_RELAY_H_
