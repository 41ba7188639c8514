#include "web/delivery/image_relay.h"

#include <curl/curl.h>

#include <memory>

namespace velmora {

namespace {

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

struct Download {
  std::string body;
  size_t maxBytes = 0;
};

size_t AppendBody(char* data, size_t size, size_t count, void* userData) {
  Download* download = static_cast<Download*>(userData);
  const size_t bytes = size * count;
  // Returning less than was given ends the transfer with an error.
  if (download->body.size() + bytes > download->maxBytes) return 0;
  download->body.append(data, bytes);
  return bytes;
}

}  // namespace

std::string ResolveImageAddress(std::string_view address, const std::optional<std::string>& serverName,
                                const std::optional<std::string>& serverPort) {
  if (address.empty() || address.front() != '/' || !serverName.has_value()) return std::string(address);
  std::string url = "http://" + *serverName;
  if (serverPort.has_value() && !serverPort->empty() && *serverPort != "80") url += ":" + *serverPort;
  return url.append(address);
}

std::optional<std::string> FetchImage(const std::string& url, const CImageFetchLimits& limits) {
  if (url.empty() || !g_curlLibrary.Ready()) return std::nullopt;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::nullopt;
  Download download;
  download.maxBytes = limits.maxBytes;
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_USERAGENT, kRelayAgentName);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, limits.maxRedirects);
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // timeouts without signals: we run on many threads
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, limits.timeoutMs);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &download);
  if (curl_easy_perform(handle) != CURLE_OK) return std::nullopt;
  return std::move(download.body);
}

}  // namespace velmora
