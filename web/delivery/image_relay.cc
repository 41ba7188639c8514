#include "web/delivery/image_relay.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace velmora {

namespace {

using Clock = std::chrono::steady_clock;

// libcurl's process-wide state, held by each relay (libcurl counts the
// holders), so it is there before the relay's first transfer and goes only
// after its last.
class CCurlLibrary {
 public:
  CCurlLibrary() : m_ready(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}
  ~CCurlLibrary() {
    if (m_ready) curl_global_cleanup();
  }
  CCurlLibrary(const CCurlLibrary&) = delete;
  CCurlLibrary& operator=(const CCurlLibrary&) = delete;
  bool Ready() const { return m_ready; }

 private:
  bool m_ready;
};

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
  CRelayTransfer(const CRelayTransfer&) = delete;
  CRelayTransfer& operator=(const CRelayTransfer&) = delete;

  // Sets the transfer up for `url`; false when it cannot be fetched at all.
  bool Start(const std::string& url) {
    m_curl.reset(curl_easy_init());
    if (!m_curl) return false;
    CURL* handle = m_curl.get();
    curl_easy_setopt(handle, CURLOPT_USERAGENT, kRelayAgentName);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);  // hop by hop, below
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // timeouts without signals: the host has many threads
    curl_easy_setopt(handle, CURLOPT_PROXY, "");     // not even from the environment
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_limits.maxBytes));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(handle, CURLOPT_PRIVATE, this);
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

namespace {

// One relay under way.
struct CRelayJob {
  CRelayJob(std::string address, CRelayReach relayReach, CImageRelay::Done whenDone, const CImageFetchLimits& limits)
      : url(std::move(address)), reach(std::move(relayReach)), done(std::move(whenDone)), transfer(reach, limits) {}

  std::string url;
  CRelayReach reach;  // before transfer, which refers to it
  CImageRelay::Done done;
  CRelayTransfer transfer;
};

}  // namespace

// The relay thread and its multi handle. Start hands jobs over through
// `arrived`; `running` belongs to the thread.
struct CImageRelay::Engine {
  Engine(CImageFetchLimits fetchLimits, size_t relayCapacity)
      : limits(fetchLimits), capacity(relayCapacity), multi(curl.Ready() ? curl_multi_init() : nullptr) {}
  ~Engine() {
    if (multi != nullptr) curl_multi_cleanup(multi);
  }

  void Run();
  // Takes the jobs that arrived into `running`; false once stopping.
  bool TakeArrived();
  // Moves a job on after one of its hops ended.
  void AfterHop(CRelayTransfer* transfer, CURLcode result);
  // Ends a job: its `done` runs with `image`, outside the lock.
  void Finish(std::unique_ptr<CRelayJob> job, std::optional<std::string> image);
  std::unique_ptr<CRelayJob> TakeRunning(CRelayTransfer* transfer);

  const CImageFetchLimits limits;
  const size_t capacity;
  const CCurlLibrary curl;  // before multi: set up first, released last
  CURLM* const multi;

  std::mutex mutex;  // guards the four below
  std::vector<std::unique_ptr<CRelayJob>> arrived;
  size_t underWay = 0;  // jobs arrived or running
  bool stopping = false;
  std::thread thread;  // started with the first job

  std::vector<std::unique_ptr<CRelayJob>> running;  // the thread's own
};

bool CImageRelay::Engine::TakeArrived() {
  std::vector<std::unique_ptr<CRelayJob>> taken;
  bool stop;
  {
    std::lock_guard<std::mutex> lock(mutex);
    taken.swap(arrived);
    stop = stopping;
  }
  for (std::unique_ptr<CRelayJob>& job : taken) {
    if (stop || !job->transfer.Start(job->url)) {
      Finish(std::move(job), std::nullopt);
      continue;
    }
    curl_multi_add_handle(multi, job->transfer.Handle());
    running.push_back(std::move(job));
  }
  return !stop;
}

std::unique_ptr<CRelayJob> CImageRelay::Engine::TakeRunning(CRelayTransfer* transfer) {
  const auto found = std::find_if(running.begin(), running.end(),
                                  [transfer](const auto& job) { return &job->transfer == transfer; });
  std::unique_ptr<CRelayJob> job = std::move(*found);
  running.erase(found);
  return job;
}

void CImageRelay::Engine::AfterHop(CRelayTransfer* transfer, CURLcode result) {
  curl_multi_remove_handle(multi, transfer->Handle());
  const CRelayTransfer::Step step = transfer->AfterHop(result);
  if (step == CRelayTransfer::Step::kNextHop) {
    curl_multi_add_handle(multi, transfer->Handle());
    return;
  }
  std::optional<std::string> image;
  if (step == CRelayTransfer::Step::kDone) image = transfer->TakeBody();
  Finish(TakeRunning(transfer), std::move(image));
}

void CImageRelay::Engine::Finish(std::unique_ptr<CRelayJob> job, std::optional<std::string> image) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    --underWay;
  }
  try {
    job->done(std::move(image));
  } catch (...) {
    // Nothing may stop the relays of the other requests.
  }
}

void CImageRelay::Engine::Run() {
  // How long the thread sleeps when nothing happens; a new job or Stop
  // wakes it at once.
  constexpr int kIdleWaitMs = 1000;
  while (TakeArrived()) {
    int active = 0;
    curl_multi_perform(multi, &active);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      // The message goes with the handle's removal: read it first.
      const CURLcode result = message->data.result;
      char* owner = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
      AfterHop(reinterpret_cast<CRelayTransfer*>(owner), result);
    }
    curl_multi_poll(multi, nullptr, 0, kIdleWaitMs, nullptr);
  }
  for (std::unique_ptr<CRelayJob>& job : running) {
    curl_multi_remove_handle(multi, job->transfer.Handle());
    Finish(std::move(job), std::nullopt);
  }
  running.clear();
}

CImageRelay::CImageRelay(CImageFetchLimits limits, size_t capacity)
    : m_engine(std::make_unique<Engine>(limits, capacity)) {}

CImageRelay::~CImageRelay() { Stop(); }

bool CImageRelay::Start(std::string url, CRelayReach reach, Done done) {
  Engine& engine = *m_engine;
  if (engine.multi == nullptr || url.empty()) return false;
  auto job = std::make_unique<CRelayJob>(std::move(url), std::move(reach), std::move(done), engine.limits);
  {
    std::lock_guard<std::mutex> lock(engine.mutex);
    if (engine.stopping || engine.underWay >= engine.capacity) return false;
    ++engine.underWay;
    engine.arrived.push_back(std::move(job));
    if (!engine.thread.joinable()) engine.thread = std::thread([&engine] { engine.Run(); });
  }
  curl_multi_wakeup(engine.multi);
  return true;
}

void CImageRelay::Stop() {
  Engine& engine = *m_engine;
  {
    std::lock_guard<std::mutex> lock(engine.mutex);
    if (engine.stopping) return;
    engine.stopping = true;
  }
  if (engine.multi != nullptr) curl_multi_wakeup(engine.multi);
  if (engine.thread.joinable()) engine.thread.join();
  // Jobs that arrived after the thread's last look.
  engine.TakeArrived();
}

}  // namespace velmora
