// The extensions under test as they run in production: webhost as a child
// process with a machine root of the test's own (the built libraries linked
// into its lib/), a real RPC server in the test process exported through
// that root's name-service entry, and libcurl as the browser. Tests only.
#ifndef VELMORA_TESTS_SUPPORT_EXTENSION_TEST_SUPPORT_H_
#define VELMORA_TESTS_SUPPORT_EXTENSION_TEST_SUPPORT_H_

#include <curl/curl.h>
#include <poll.h>
#include <strings.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "platform/rpc/rpc_binding.h"
#include "platform/rpc/rpc_frame.h"
#include "platform/rpc/rpc_name_service.h"
#include "platform/rpc/rpc_status.h"
#include "shared/rpc/velmora_rpc_server.h"
#include "shared/rpc/velmora_rpc_test_support.h"
#include "shared/tracking/tracking_link.h"
#include "shared/tracking/tracking_link_key.h"
#include "tests/support/process_test_support.h"

namespace velmora {
namespace testing_support {

namespace fs = std::filesystem;

// A browser-like user agent, accepted by the delivery extension.
inline constexpr const char* kBrowserAgent = "Mozilla/5.0 (X11; Linux x86_64) AdTest";

inline void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The answer of one banner procedure call, as a test scripts it.
struct CBannerAnswer {
  int32_t status = 0;
  RpcString cookie = std::string();  // Set-Cookie lines, or empty
  RpcString image = std::nullopt;
  RpcString redir = std::nullopt;
  RpcString html = std::nullopt;
};

// Records every call (CRecordingHandler) and answers the banner and
// counting procedures as scripted.
class CScriptedHandler : public CRecordingHandler {
 public:
  void SetBannerAnswer(const CBannerAnswer& answer) {
    std::lock_guard<std::mutex> lock(m_scriptMutex);
    m_banner = answer;
  }
  void SetCountStatus(int32_t status) {
    std::lock_guard<std::mutex> lock(m_scriptMutex);
    m_countStatus = status;
  }
  // While held, banner calls wait (a service that stopped answering).
  void HoldBanners(bool hold) {
    std::lock_guard<std::mutex> lock(m_scriptMutex);
    m_holdBanners = hold;
    m_released.notify_all();
  }

  int32_t RpcGetBanner(RpcString* bstrCookie, int32_t lPageId, int32_t lPagePositionId,
                       int32_t lContextTypes, int32_t* plBannerTypeId, RpcString* pbstrImage,
                       RpcString* pbstrRedir, RpcString* pbstrHtml) override {
    CRecordingHandler::RpcGetBanner(bstrCookie, lPageId, lPagePositionId, lContextTypes,
                                    plBannerTypeId, pbstrImage, pbstrRedir, pbstrHtml);
    const int32_t status = Answer(bstrCookie, pbstrImage, pbstrRedir, pbstrHtml);
    if (pbstrHtml->has_value() && *pbstrHtml == kPageIdMarkup) *pbstrHtml = "page " + std::to_string(lPageId);
    return status;
  }
  // Scripted as the banner's markup, GetBanner answers "page <PageId>".
  static constexpr const char* kPageIdMarkup = "{PageId}";
  int32_t RpcGetBannerPageCodeName(RpcString* bstrCookie, const RpcString& lpszPageCodeName,
                                   int32_t lPagePositionId, int32_t lContextTypes,
                                   int32_t* plBannerTypeId, RpcString* pbstrImage,
                                   RpcString* pbstrRedir, RpcString* pbstrHtml) override {
    CRecordingHandler::RpcGetBannerPageCodeName(bstrCookie, lpszPageCodeName, lPagePositionId,
                                                lContextTypes, plBannerTypeId, pbstrImage,
                                                pbstrRedir, pbstrHtml);
    return Answer(bstrCookie, pbstrImage, pbstrRedir, pbstrHtml);
  }
  int32_t RpcGetBannerEx(RpcString* bstrCookie, const RpcString& lpszZoneCodeName,
                         int32_t lContextTypes, int32_t* plBannerTypeId, RpcString* pbstrImage,
                         RpcString* pbstrRedir, RpcString* pbstrHtml) override {
    CRecordingHandler::RpcGetBannerEx(bstrCookie, lpszZoneCodeName, lContextTypes, plBannerTypeId,
                                      pbstrImage, pbstrRedir, pbstrHtml);
    return Answer(bstrCookie, pbstrImage, pbstrRedir, pbstrHtml);
  }
  int32_t RpcGetBannerAdWare(RpcString* bstrCookie, const RpcString& lpszPageCategoryName,
                             int32_t lWidth, int32_t lHeight, int32_t lContextTypes,
                             int32_t* plBannerTypeId, RpcString* pbstrImage, RpcString* pbstrRedir,
                             RpcString* pbstrHtml) override {
    CRecordingHandler::RpcGetBannerAdWare(bstrCookie, lpszPageCategoryName, lWidth, lHeight,
                                          lContextTypes, plBannerTypeId, pbstrImage, pbstrRedir,
                                          pbstrHtml);
    return Answer(bstrCookie, pbstrImage, pbstrRedir, pbstrHtml);
  }
  int32_t RpcAddImageCount(int32_t lZoneId, int32_t lCampId, int32_t lOrderId,
                           int32_t lBannerId) override {
    CRecordingHandler::RpcAddImageCount(lZoneId, lCampId, lOrderId, lBannerId);
    std::lock_guard<std::mutex> lock(m_scriptMutex);
    return m_countStatus;
  }
  int32_t RpcAddClickCount(int32_t lZoneId, int32_t lCampId, int32_t lOrderId,
                           int32_t lBannerId) override {
    CRecordingHandler::RpcAddClickCount(lZoneId, lCampId, lOrderId, lBannerId);
    std::lock_guard<std::mutex> lock(m_scriptMutex);
    return m_countStatus;
  }

 private:
  int32_t Answer(RpcString* cookie, RpcString* image, RpcString* redir, RpcString* html) {
    std::unique_lock<std::mutex> lock(m_scriptMutex);
    m_released.wait(lock, [this] { return !m_holdBanners; });
    *cookie = m_banner.cookie;
    *image = m_banner.image;
    *redir = m_banner.redir;
    *html = m_banner.html;
    return m_banner.status;
  }

  std::mutex m_scriptMutex;
  std::condition_variable m_released;
  CBannerAnswer m_banner;
  int32_t m_countStatus = 0;
  bool m_holdBanners = false;
};

// One HTTP answer as the browser sees it.
struct CHttpAnswer {
  long status = 0;                   // 0 when the request failed
  std::string statusLine;            // "HTTP/1.1 302 Redirect"
  std::vector<std::string> headers;  // "Name: value", in order, without the status line
  std::string body;

  // The value of the first header named `name` (any case), or nullopt.
  std::optional<std::string> Header(const std::string& name) const {
    for (const std::string& line : headers) {
      if (line.size() > name.size() && line[name.size()] == ':' &&
          strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
        size_t start = name.size() + 1;
        while (start < line.size() && line[start] == ' ') ++start;
        return line.substr(start);
      }
    }
    return std::nullopt;
  }
  // Headers other than the ones every answer of the host carries, and
  // than the Cache-Control and X-Content-Type-Options that every answer of
  // Tessik or Corvane carries.
  std::vector<std::string> CommandHeaders() const {
    std::vector<std::string> own;
    for (const std::string& line : headers) {
      const std::string name = line.substr(0, line.find(':'));
      if (strcasecmp(name.c_str(), "Content-Length") != 0 && strcasecmp(name.c_str(), "Date") != 0 &&
          strcasecmp(name.c_str(), "Server") != 0 && strcasecmp(name.c_str(), "Connection") != 0 &&
          strcasecmp(name.c_str(), "Keep-Alive") != 0 && strcasecmp(name.c_str(), "Cache-Control") != 0 &&
          strcasecmp(name.c_str(), "X-Content-Type-Options") != 0) {
        own.push_back(line);
      }
    }
    return own;
  }
};

// A GET, or with `head` a HEAD, through libcurl; redirects are not
// followed. `headers` are extra request lines ("Cookie: a=1"); `userAgent`
// empty sends none.
inline CHttpAnswer HttpFetch(const std::string& url, const std::vector<std::string>& headers,
                             const std::string& userAgent, bool head) {
  CHttpAnswer answer;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return answer;
  if (head) curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_slist* list = nullptr;
  for (const std::string& header : headers) list = curl_slist_append(list, header.c_str());
  if (userAgent.empty()) {
    list = curl_slist_append(list, "User-Agent:");  // removes curl's own
  } else {
    curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        static_cast<CHttpAnswer*>(out)->body.append(data, size * count);
        return size * count;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(
      curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        CHttpAnswer* a = static_cast<CHttpAnswer*>(out);
        std::string line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.rfind("HTTP/", 0) == 0) {
          a->statusLine = line;
        } else if (!line.empty()) {
          a->headers.push_back(line);
        }
        return size * count;
      });
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return answer;
}

inline CHttpAnswer HttpGet(const std::string& url, const std::vector<std::string>& headers = {},
                           const std::string& userAgent = kBrowserAgent) {
  return HttpFetch(url, headers, userAgent, /*head=*/false);
}

inline CHttpAnswer HttpHead(const std::string& url, const std::vector<std::string>& headers = {},
                            const std::string& userAgent = kBrowserAgent) {
  return HttpFetch(url, headers, userAgent, /*head=*/true);
}

// What follows "corvane.dll?" in a link the service would write for
// `target`: "AddImageCount?3/17/5/42/<signature>/<target>", signed with the
// key of the test's machine root, as setup or the service's registration made it.
inline std::string SignedTrackingLink(std::string_view verb, const CTrackingIds& ids, const std::string& target) {
  CRegistry registry = CRegistry::ForMachineRoot();
  std::string key;
  EXPECT_EQ(LoadTrackingLinkKey(registry, &key), TrackingKeyStatus::kOk);
  const CTrackingInfix infix(verb, ids);
  std::string link(infix.View());
  CTrackingLinkSigner(key).AppendSignature(infix.View(), target, LinkTarget::kAddress, &link);
  return link + "/" + target;
}

// Stands between the extensions and the test's RPC server, exported in its
// place, and carries each connection's bytes both ways; but it loses the
// first answer the server gives and closes that connection instead, as one
// that breaks after the service ran a call and before its answer came.
// Later connections are carried whole.
class CAnswerLosingRelay {
 public:
  static constexpr const char* kEndpoint = "Relay";

  CAnswerLosingRelay() {
    m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = Address(kEndpoint);
    EXPECT_EQ(bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(m_listener, 16), 0);
    CRegistry store = NameServiceStore();
    EXPECT_EQ(NsExportBindings(store, kVelmoraRpcEntry, {LocalBinding(kEndpoint)}), kRpcOk);
    m_thread = std::thread([this] { Accept(); });
  }
  ~CAnswerLosingRelay() {
    m_stop = true;
    m_thread.join();
    for (std::thread& carrier : m_carriers) carrier.join();
    close(m_listener);
  }
  CAnswerLosingRelay(const CAnswerLosingRelay&) = delete;
  CAnswerLosingRelay& operator=(const CAnswerLosingRelay&) = delete;

  bool LostAnAnswer() const { return m_lost; }

 private:
  static sockaddr_un Address(const char* endpoint) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = LocalEndpointPath(endpoint);
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
    return address;
  }

  void Accept() {
    while (!m_stop) {
      pollfd entry{m_listener, POLLIN, 0};
      if (poll(&entry, 1, 50) != 1) continue;
      const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) m_carriers.emplace_back([this, client] { Carry(client); });
    }
  }

  void Carry(int client) {
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = Address(kVelmoraRpcLocalEndpoint);
    std::string fromServer;
    bool open = connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    while (open && !m_stop) {
      pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(ends, 2, 50) <= 0) continue;
      char chunk[4096];
      if (ends[0].revents != 0) {
        const ssize_t n = recv(client, chunk, sizeof chunk, 0);
        open = n > 0 && send(server, chunk, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
      }
      if (open && ends[1].revents != 0) {
        const ssize_t n = recv(server, chunk, sizeof chunk, 0);
        open = n > 0;
        if (open) fromServer.append(chunk, static_cast<size_t>(n));
        open = open && PassFrames(client, &fromServer);
      }
    }
    close(server);
    close(client);
  }

  // Passes on the whole frames of *bytes; false once it lost an answer.
  bool PassFrames(int client, std::string* bytes) {
    RpcFrameHeader header;
    while (bytes->size() >= kRpcFrameHeaderBytes &&
           DecodeFrameHeader(reinterpret_cast<const uint8_t*>(bytes->data()), kRpcMaxPayloadBytes, &header) ==
               RpcFrameError::kNone &&
           bytes->size() >= kRpcFrameHeaderBytes + header.payloadBytes) {
      const bool answer = header.type == RpcFrameType::kReply || header.type == RpcFrameType::kFault;
      if (answer && !m_lost.exchange(true)) return false;
      const size_t frameBytes = kRpcFrameHeaderBytes + header.payloadBytes;
      if (send(client, bytes->data(), frameBytes, MSG_NOSIGNAL) != static_cast<ssize_t>(frameBytes)) return false;
      bytes->erase(0, frameBytes);
    }
    return true;
  }

  int m_listener = -1;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_lost{false};
  std::thread m_thread;
  std::vector<std::thread> m_carriers;  // the accepting thread's
};

// webhost serving <root>/web on a free port, as a child process. The child
// inherits VELMORA_ROOT, so the extensions it loads bind to the test's RPC
// server through the same settings store.
class CWebHostChild {
 public:
  explicit CWebHostChild(const std::string& webDir) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    m_pid = fork();
    if (m_pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execl(WEBHOST_PATH, "webhost", "--root", webDir.c_str(), "--port", "0", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    m_stdout = out[0];
  }
  ~CWebHostChild() {
    if (m_pid > 0 && !m_exited) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    close(m_stdout);
  }
  CWebHostChild(const CWebHostChild&) = delete;
  CWebHostChild& operator=(const CWebHostChild&) = delete;

  // The port of the "webhost: listening on ADDRESS:PORT" line; 0 when none comes.
  uint16_t WaitForPort() {
    std::string text;
    pollfd poller{m_stdout, POLLIN, 0};
    while (text.find('\n') == std::string::npos && poll(&poller, 1, 10000) > 0) {
      char buffer[256];
      const ssize_t got = read(m_stdout, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<size_t>(got));
    }
    const size_t colon = text.rfind(':');
    if (text.find("webhost: listening on ") != 0 || colon == std::string::npos) return 0;
    return static_cast<uint16_t>(std::stoi(text.substr(colon + 1)));
  }

  pid_t Pid() const { return m_pid; }
  // False once the child has ended (a crash included).
  bool Running() {
    if (m_exited) return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) != m_pid) return true;
    m_exited = true;
    m_exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }

  // SIGTERM, then the exit status (-1 when it does not end in time): a
  // clean 0 also says the extensions unloaded without a sanitizer report.
  int Stop() {
    if (m_exited) return m_exitStatus;
    kill(m_pid, SIGTERM);
    int status = 0;
    if (!WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, std::chrono::seconds(20))) return -1;
    m_exited = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t m_pid = -1;
  int m_stdout = -1;
  bool m_exited = false;
  int m_exitStatus = 0;
};

// A machine root with the given extension libraries in lib/, the RPC server
// started and exported, and webhost running on <root>/web.
class CExtensionHostTest : public RpcRootTest {
 protected:
  // Library file names in lib/ and the built files they link to.
  virtual std::map<std::string, std::string> Extensions() const = 0;
  // Files the test wants in web/ before webhost starts.
  virtual void PrepareWeb() {}

  void SetUp() override {
    RpcRootTest::SetUp();
    // The installation's keys, as setup makes them: the web host only reads them.
    CRegistry registry = CRegistry::ForMachineRoot();
    ASSERT_EQ(MakeInstallationKeys(registry), TrackingKeyStatus::kOk);
    fs::create_directories(m_root + "/lib");
    fs::create_directories(m_root + "/web");
    for (const auto& [name, built] : Extensions()) fs::create_symlink(built, m_root + "/lib/" + name);
    PrepareWeb();
    m_server = std::make_unique<CVelmoraRpcServer>(&m_handler, [](const std::string&) {});
    ASSERT_EQ(m_server->RpcServerStartup(), 0);
    m_webhost = std::make_unique<CWebHostChild>(m_root + "/web");
    m_port = m_webhost->WaitForPort();
    ASSERT_NE(m_port, 0) << "webhost did not start";
  }
  void TearDown() override {
    if (m_webhost) {
      EXPECT_EQ(m_webhost->Stop(), 0) << "webhost did not stop cleanly";
    }
    m_webhost.reset();
    m_server.reset();
    RpcRootTest::TearDown();
  }

  std::string Url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + pathAndQuery;
  }
  // Stops the service side: the entry disappears, calls find no server.
  void StopService() { m_server->RpcServerShutdown(); }

  static std::string TrackingLink(std::string_view verb, const CTrackingIds& ids, const std::string& target) {
    return SignedTrackingLink(verb, ids, target);
  }

  CScriptedHandler m_handler;
  std::unique_ptr<CVelmoraRpcServer> m_server;
  std::unique_ptr<CWebHostChild> m_webhost;
  uint16_t m_port = 0;
};

}  // namespace testing_support
}  // namespace velmora

#endif  // VELMORA_TESTS_SUPPORT_EXTENSION_TEST_SUPPORT_H_
