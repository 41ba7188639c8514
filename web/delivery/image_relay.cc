#include "web/delivery/image_relay.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace velmora {

namespace {

using Clock = std::chrono::steady_clock;

// libcurl's process-wide state, set up when the library is loaded (before
// any request thread can fetch) and released when it is unloaded.
class CCurlLibrary {
 public:
  CCurlLibrary() : m_ready(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}
  ~CCurlLibrary() {
    if (m_ready) curl_global_cleanup();
  }
  bool Ready() const { return m_ready; }

 private:
  bool m_ready;
};

const CCurlLibrary g_curlLibrary;

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

}  // namespace

bool RelayHostOf(const char* address, std::string* host, uint16_t* port) {
  std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address, 0) != CURLUE_OK) return false;
  char* raw = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return false;
  const std::unique_ptr<char, CurlTextDeleter> scheme(raw);
  if (std::string_view(scheme.get()) != "http" && std::string_view(scheme.get()) != "https") return false;
  if (curl_url_get(url.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return false;
  const std::unique_ptr<char, CurlTextDeleter> hostText(raw);
  if (curl_url_get(url.get(), CURLUPART_PORT, &raw, CURLU_DEFAULT_PORT) != CURLUE_OK) return false;
  const std::unique_ptr<char, CurlTextDeleter> portText(raw);
  *host = CanonicalHost(hostText.get());
  *port = static_cast<uint16_t>(std::atoi(portText.get()));
  return true;
}

namespace {

// One relay: the hops of a fetch on one easy handle, each hop's address
// rule decided before it connects.
class CRelayTransfer {
 public:
  CRelayTransfer(const CRelayReach& reach, const CImageFetchLimits& limits)
      : m_reach(reach), m_limits(limits), m_deadline(Clock::now() + std::chrono::milliseconds(limits.timeoutMs)) {}

  // Sets the transfer up for `url`; false when it cannot be fetched at all.
  bool Start(const std::string& url) {
    m_curl.reset(curl_easy_init());
    if (!m_curl) return false;
    CURL* handle = m_curl.get();
    curl_easy_setopt(handle, CURLOPT_USERAGENT, kRelayAgentName);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);  // hop by hop, below
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // timeouts without signals: we run on many threads
    curl_easy_setopt(handle, CURLOPT_PROXY, "");     // not even from the environment
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_limits.maxBytes));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, this);
    return PrepareHop(url.c_str());
  }

  CURL* Handle() const { return m_curl.get(); }

  enum class Step { kDone, kFailed, kNextHop };
  // What follows the end of a hop: the image, a failure, or the next hop
  // (already set up) of a redirect.
  Step AfterHop(CURLcode result) {
    if (result != CURLE_OK) return Step::kFailed;
    long status = 0;
    curl_easy_getinfo(Handle(), CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && status <= 299) return Step::kDone;
    char* next = nullptr;
    if (status < 300 || status > 399 || curl_easy_getinfo(Handle(), CURLINFO_REDIRECT_URL, &next) != CURLE_OK ||
        next == nullptr || ++m_redirects > m_limits.maxRedirects) {
      return Step::kFailed;
    }
    const std::string address = next;  // the handle's own text changes with the next hop
    return PrepareHop(address.c_str()) ? Step::kNextHop : Step::kFailed;
  }

  std::string TakeBody() { return std::move(m_body); }

 private:
  bool PrepareHop(const char* address) {
    std::string host;
    uint16_t port = 0;
    if (!RelayHostOf(address, &host, &port)) return false;
    m_anyAddress = (m_reach.allowed != nullptr && m_reach.allowed->Allows(host, port)) ||
                   (host == m_reach.siteHost && port == m_reach.sitePort);
    const long leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now()).count();
    if (leftMs <= 0) return false;
    m_body.clear();  // a redirect's own body is no image
    curl_easy_setopt(Handle(), CURLOPT_URL, address);
    curl_easy_setopt(Handle(), CURLOPT_TIMEOUT_MS, leftMs);
    curl_easy_setopt(Handle(), CURLOPT_CONNECTTIMEOUT_MS, std::min(leftMs, m_limits.connectTimeoutMs));
    return true;
  }

  // Every connection of the transfer opens here, with the address it goes to.
  static curl_socket_t OpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address) {
    const CRelayTransfer* transfer = static_cast<const CRelayTransfer*>(self);
    if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
    if (!transfer->m_anyAddress && !IsPublicAddress(&address->addr)) return CURL_SOCKET_BAD;
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  }

  static size_t AppendBody(char* data, size_t size, size_t count, void* self) {
    CRelayTransfer* transfer = static_cast<CRelayTransfer*>(self);
    const size_t bytes = size * count;
    // Returning less than was given ends the transfer with an error.
    if (transfer->m_body.size() + bytes > transfer->m_limits.maxBytes) return 0;
    transfer->m_body.append(data, bytes);
    return bytes;
  }

  const CRelayReach& m_reach;
  const CImageFetchLimits m_limits;
  const Clock::time_point m_deadline;  // of the whole transfer
  std::unique_ptr<CURL, CurlDeleter> m_curl;
  long m_redirects = 0;
  bool m_anyAddress = false;  // the hop's host is allowed by name
  std::string m_body;
};

}  // namespace

std::string ResolveImageAddress(std::string_view address, const std::optional<std::string>& serverName,
                                const std::optional<std::string>& serverPort) {
  if (address.empty() || address.front() != '/' || !serverName.has_value()) return std::string(address);
  std::string url = "http://" + *serverName;
  if (serverPort.has_value() && !serverPort->empty() && *serverPort != "80") url += ":" + *serverPort;
  return url.append(address);
}

std::optional<std::string> FetchImage(const std::string& url, const CRelayReach& reach,
                                      const CImageFetchLimits& limits) {
  if (url.empty() || !g_curlLibrary.Ready()) return std::nullopt;
  CRelayTransfer transfer(reach, limits);
  if (!transfer.Start(url)) return std::nullopt;
  for (;;) {
    switch (transfer.AfterHop(curl_easy_perform(transfer.Handle()))) {
      case CRelayTransfer::Step::kDone:
        return transfer.TakeBody();
      case CRelayTransfer::Step::kFailed:
        return std::nullopt;
      case CRelayTransfer::Step::kNextHop:
        break;
    }
  }
}

}  // namespace velmora
