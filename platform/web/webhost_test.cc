// webhost through real HTTP: a server in this process (and, for the stop on
// SIGTERM, the webhost program as a child), a real client on real sockets,
// and the echo extension loaded with dlopen under each extension's name.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log/platform_log.h"
#include "platform/registry/registry.h"
#include "platform/web/http_server.h"
#include "platform/web/off_loop_worker.h"
#include "platform/web/request_head.h"
#include "platform/web/site_config.h"
#include "platform/web/static_file_cache.h"
#include "platform/web/worker_pool.h"
#include "tests/support/free_port.h"
#include "tests/support/process_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using Response = http::response<http::string_body>;
using namespace std::chrono_literals;

constexpr auto kWait = 10s;  // longest a test waits for the server; never a speed target

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every hourly access log in `dir`, in the order of their names.
std::string ReadAccessLogs(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("access", 0) == 0) names.push_back(entry.path().string());
  }
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += ReadFile(name);
  return text;
}

// The access logs of `dir` once they hold `marker` (a line is written just
// after its answer leaves), or as they stand when the wait ends.
std::string WaitForAccessLogLine(const std::string& dir, std::string_view marker) {
  std::string text;
  WaitUntil(
      [&] {
        text = ReadAccessLogs(dir);
        return text.find(marker) != std::string::npos;
      },
      kWait);
  return text;
}

// Waits until a file written now gets a later change time than `path`
// has. File times tick with the kernel's coarse clock: a change within the
// tick of the last one would leave the times alike.
bool WaitForFileTimesToPass(const std::string& path) {
  struct stat kept;
  if (stat(path.c_str(), &kept) != 0) return false;
  const std::string probe = path + ".tick";
  const bool passed = WaitUntil(
      [&] {
        WriteFile(probe, "");
        struct stat written;
        return stat(probe.c_str(), &written) == 0 &&
               (written.st_ctim.tv_sec != kept.st_ctim.tv_sec || written.st_ctim.tv_nsec != kept.st_ctim.tv_nsec);
      },
      kWait);
  fs::remove(probe);
  return passed;
}

// A client connection on a plain socket: every wait is bounded, so a broken
// server fails the test instead of hanging it.
class Connection {
 public:
  // `receiveBuffer`: the socket's receive buffer in bytes when not 0; a
  // small one makes a long answer fill the server's socket. `from`: the
  // loopback address the connection comes from, when not the usual one.
  explicit Connection(uint16_t port, int receiveBuffer = 0, const char* from = nullptr) {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer != 0) setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (from != nullptr) {
      sockaddr_in source{};
      source.sin_family = AF_INET;
      inet_pton(AF_INET, from, &source.sin_addr);
      if (bind(m_fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Connection() { close(m_fd); }
  bool connected() const { return m_connected; }

  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }

  // Reads what arrives within `timeout`; false at the end of the stream.
  bool ReadMore(std::chrono::milliseconds timeout = kWait) {
    pollfd poller{m_fd, POLLIN, 0};
    if (poll(&poller, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char buffer[65536];
    const ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      m_eof = true;
      return false;
    }
    m_pending.append(buffer, static_cast<size_t>(got));
    return true;
  }

  // Takes everything received until `marker` is among it (what arrived
  // until the wait ended when it does not come).
  std::string ReadUntil(std::string_view marker) {
    while (m_pending.find(marker) == std::string::npos && ReadMore()) {
    }
    return std::exchange(m_pending, {});
  }

  std::optional<Response> ReadResponse(bool head = false) {
    http::response_parser<http::string_body> parser;
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    if (head) parser.skip(true);
    while (true) {
      boost::beast::error_code ec;
      if (!m_pending.empty()) {
        const size_t used = parser.put(boost::asio::buffer(m_pending), ec);
        m_pending.erase(0, used);
        if (parser.is_done()) return parser.release();
        if (ec && ec != http::error::need_more) return std::nullopt;
        if (used > 0 && !m_pending.empty()) continue;
      }
      if (!ReadMore()) {
        if (!m_eof || !parser.got_some()) return std::nullopt;
        parser.put_eof(ec);
        if (!ec && parser.is_done()) return parser.release();
        return std::nullopt;
      }
    }
  }

  // Whether `marker` has arrived, looking for a moment only.
  bool HasReceived(std::string_view marker) {
    while (m_pending.find(marker) == std::string::npos && ReadMore(std::chrono::milliseconds(5))) {
    }
    return m_pending.find(marker) != std::string::npos;
  }

  // True when the server closes the connection within the wait.
  bool ClosedByServer() {
    while (ReadMore()) {
    }
    return m_eof;
  }

 private:
  int m_fd = -1;
  bool m_connected = false;
  bool m_eof = false;
  std::string m_pending;
};

std::string RequestText(const std::string& method, const std::string& target,
                        const std::string& headers = {}, const std::string& body = {}) {
  std::string text = method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n" + headers;
  if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

// A machine root with a site, a virtual directory and the echo extension
// installed under the three extension names (copies, so each is its own
// library with its own state).
class MachineRoot {
 public:
  MachineRoot() {
    std::string pattern = (fs::temp_directory_path() / "webhost_test.XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    m_path = pattern;
    setenv("VELMORA_ROOT", m_path.c_str(), 1);
    fs::create_directories(Path("log"));
    for (const char* library : {"libtessik.so", "libcorvane.so", "libadmin.so"}) {
      fs::create_directories(Path("lib"));
      fs::copy_file(ECHO_EXTENSION_PATH, Path("lib/") + library);
    }
    WriteFile(Path("web/Default.htm"), "<p>home</p>");
    WriteFile(Path("web/style.css"), "p{}");
    WriteFile(Path("web/img/logo.png"), "PNG");
    WriteFile(Path("web/app.js"), "var a;");
    WriteFile(Path("web/data.json"), "{}");
    WriteFile(Path("web/photo.JPG"), "JPG");
    WriteFile(Path("web/icon.svg"), "<svg/>");
    WriteFile(Path("web/favicon.ico"), "ICO");
    WriteFile(Path("web/notes.txt"), "notes");
    WriteFile(Path("web/page.gif"), "GIF");
    WriteFile(Path("web/readme.md"), "no kind");
    WriteFile(Path("secret.txt"), "outside the site");
    fs::create_symlink(Path("secret.txt"), Path("web/escape.txt"));
    fs::create_directories(Path("app"));
  }
  ~MachineRoot() {
    unsetenv("VELMORA_ROOT");
    fs::remove_all(m_path);
  }
  std::string Path(const std::string& relative) const { return m_path + "/" + relative; }

 private:
  std::string m_path;
};

class WebHostTest : public ::testing::Test {
 protected:
  static constexpr size_t kAdminThreads = 2;

  void SetUp() override {
    CWebSite site = MakeCommandLineSite(m_root.Path("web"), 0);
    site.m_serverName = "ads.example.net";
    CVirtualDirectory app;
    app.m_urlPath = "/Velmora";
    app.m_physicalPath = m_root.Path("app");
    app.m_accessRead = false;
    app.m_accessExecute = true;
    app.m_application = true;
    site.m_dirs.push_back(app);

    WebServerOptions options;
    options.extensionPools = {{{4}, {4}, {kAdminThreads}}};
    options.libDir = m_root.Path("lib");
    options.accessLogDir = m_root.Path("log");
    options.fileClock = [this] {
      timespec now = SystemWallClock();
      now.tv_sec += m_fileClockAheadSeconds.load();
      return now;
    };
    AdjustOptions(&options);
    m_server = std::make_unique<CWebServer>(std::vector<CWebSite>{site}, options);
    std::string error;
    ASSERT_TRUE(m_server->Listen(&error)) << error;
    m_port = m_server->FirstPort();
    m_thread = std::thread([this] {
      m_server->Run();
      m_runEnded = true;
    });
  }
  void TearDown() override {
    if (m_thread.joinable()) {
      m_server->Stop();
      m_thread.join();
    }
  }

  virtual void AdjustOptions(WebServerOptions* /*options*/) {}

  // Waits until `count` of the streamed calls on `connections` have sent
  // their first piece (their extension runs); how many have when it ends.
  static size_t WaitForRunningCalls(const std::vector<std::unique_ptr<Connection>>& connections, size_t count) {
    size_t running = 0;
    WaitUntil(
        [&] {
          running = 0;
          for (const auto& connection : connections) running += connection->HasReceived("first") ? 1 : 0;
          return running >= count;
        },
        kWait);
    return running;
  }

  std::optional<Response> Get(const std::string& target, const std::string& headers = {}) {
    Connection connection(m_port);
    if (!connection.Send(RequestText("GET", target, headers))) return std::nullopt;
    return connection.ReadResponse();
  }

  MachineRoot m_root;
  // How far the static file cache's clock stands ahead of the system's.
  std::atomic<int> m_fileClockAheadSeconds{0};
  std::unique_ptr<CWebServer> m_server;
  uint16_t m_port = 0;
  std::thread m_thread;
  std::atomic<bool> m_runEnded{false};
};

TEST_F(WebHostTest, ServesFilesWithTheirContentTypes) {
  const struct {
    std::string target;
    std::string contentType;
    std::string body;
  } cases[] = {
      {"/", "text/html; charset=utf-8", "<p>home</p>"},
      {"/style.css", "text/css; charset=utf-8", "p{}"},
      {"/img/logo.png", "image/png", "PNG"},
      {"/app.js", "text/javascript; charset=utf-8", "var a;"},
      {"/data.json", "application/json", "{}"},
      {"/photo.JPG", "image/jpeg", "JPG"},
      {"/icon.svg", "image/svg+xml", "<svg/>"},
      {"/favicon.ico", "image/x-icon", "ICO"},
      {"/notes.txt?v=2", "text/plain; charset=utf-8", "notes"},
      {"/%70age.gif", "image/gif", "GIF"},
  };
  // Whatever a site holds runs in an origin of its own, never the site's,
  // whose administration it could otherwise drive: the file read from disk,
  // the copy kept of it, and the answer to HEAD alike.
  const std::string sandbox =
      "sandbox allow-scripts allow-popups allow-popups-to-escape-sandbox allow-top-navigation-by-user-activation";
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      const std::optional<Response> response = Get(c.target);
      ASSERT_TRUE(response) << c.target;
      EXPECT_EQ(response->result_int(), 200) << c.target;
      EXPECT_EQ((*response)[http::field::content_type], c.contentType) << c.target;
      EXPECT_EQ((*response)["Content-Security-Policy"], sandbox) << c.target << " round " << round;
      EXPECT_EQ(response->body(), c.body) << c.target;
    }
  }
  Connection connection(m_port);
  connection.Send(RequestText("HEAD", "/"));
  const std::optional<Response> head = connection.ReadResponse(/*head=*/true);
  ASSERT_TRUE(head);
  EXPECT_EQ((*head)["Content-Security-Policy"], sandbox);
  const std::string line = "\"GET /style.css HTTP/1.1\" 200 3\n";
  EXPECT_NE(WaitForAccessLogLine(m_root.Path("log"), line).find(line), std::string::npos);
}

TEST_F(WebHostTest, RefusesPathsOutOfTheSiteAndUnknownFiles) {
  for (const std::string target :
       {"/..%2f..%2fsecret.txt", "/../secret.txt", "/%2e%2e/secret.txt", "/img/..%2F..%2F..%2Fsecret.txt",
        "/escape.txt", "/readme.md", "/missing.htm", "/img/", "/bad%zzescape"}) {
    const std::optional<Response> response = Get(target);
    ASSERT_TRUE(response) << target;
    EXPECT_EQ(response->result_int(), 404) << target;
    EXPECT_EQ(response->body().find("outside the site"), std::string::npos) << target;
  }
  const std::optional<Response> post = [&] {
    Connection connection(m_port);
    connection.Send(RequestText("POST", "/style.css", {}, "x=1"));
    return connection.ReadResponse();
  }();
  ASSERT_TRUE(post);
  EXPECT_EQ(post->result_int(), 405);
}

TEST_F(WebHostTest, AKeptFileChangedOnDiskIsServedAnew) {
  const std::string path = m_root.Path("web/kept.txt");
  const std::string outside = m_root.Path("secret.txt");
  Connection connection(m_port);  // one connection stays on one I/O thread, and so on one cache
  const auto get = [&connection] {
    if (!connection.Send(RequestText("GET", "/kept.txt"))) return std::string("not sent");
    const std::optional<Response> response = connection.ReadResponse();
    if (!response) return std::string("no answer");
    return std::to_string(response->result_int()) + (response->result_int() == 200 ? " " + response->body() : "");
  };
  const struct {
    const char* change;
    std::function<void()> apply;
    std::string answer;
  } cases[] = {
      {"rewritten at the same size", [&] { WriteFile(path, "two"); }, "200 two"},
      {"replaced by a rename", [&] { WriteFile(path + ".new", "three"); fs::rename(path + ".new", path); },
       "200 three"},
      {"replaced by a link out of the site", [&] { fs::remove(path); fs::create_symlink(outside, path); }, "404"},
      {"removed", [&] { fs::remove(path); }, "404"},
  };
  // A file is kept once it has stayed unchanged for a second: the cache's
  // clock stands that second further on.
  m_fileClockAheadSeconds = 2;
  for (const auto& c : cases) {
    WriteFile(path, "one");
    EXPECT_EQ(get(), "200 one") << c.change;
    EXPECT_EQ(get(), "200 one") << c.change;
    // As a second later, a change now shows in the file's times.
    ASSERT_TRUE(WaitForFileTimesToPass(path)) << c.change;
    c.apply();
    EXPECT_EQ(get(), c.answer) << c.change;
    EXPECT_EQ(get(), c.answer) << c.change;
    fs::remove(path);
  }
}

TEST_F(WebHostTest, AnswersEveryConnectionWhateverListenerTookIt) {
  std::vector<std::unique_ptr<Connection>> connections;
  for (int i = 0; i < 64; ++i) connections.push_back(std::make_unique<Connection>(m_port));
  for (const auto& connection : connections) ASSERT_TRUE(connection->Send(RequestText("GET", "/style.css")));
  for (const auto& connection : connections) {
    const std::optional<Response> response = connection->ReadResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body(), "p{}");
  }
}

TEST_F(WebHostTest, ASecondServerCannotTakeTheSamePort) {
  WebServerOptions options;
  options.libDir = m_root.Path("lib");
  CWebServer second({MakeCommandLineSite(m_root.Path("web"), m_port)}, options);
  std::string error;
  EXPECT_FALSE(second.Listen(&error));
  EXPECT_NE(error.find("cannot listen on 0.0.0.0:" + std::to_string(m_port)), std::string::npos) << error;
  const std::optional<Response> response = Get("/style.css");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body(), "p{}");
}

TEST_F(WebHostTest, KeepsTheConnectionForTheNextRequest) {
  Connection connection(m_port);
  ASSERT_TRUE(connection.Send(RequestText("GET", "/style.css")));
  std::optional<Response> first = connection.ReadResponse();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body(), "p{}");
  ASSERT_TRUE(connection.Send(RequestText("GET", "/tessik.dll?Args?Id=4")));
  std::optional<Response> second = connection.ReadResponse();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body(), "4|5|~");
  ASSERT_TRUE(connection.Send(RequestText("HEAD", "/notes.txt", "Connection: close\r\n")));
  std::optional<Response> third = connection.ReadResponse(/*head=*/true);
  ASSERT_TRUE(third);
  EXPECT_EQ((*third)[http::field::content_length], "5");
  EXPECT_TRUE(connection.ClosedByServer());
}

TEST_F(WebHostTest, DispatchesEachExtensionNameInAnyCase) {
  for (const std::string name : {"tessik.dll", "TESSIK.DLL", "Tessik.Dll", "corvane.dll", "Admin.DLL"}) {
    const std::optional<Response> response = Get("/" + name + "?Vars&SCRIPT_NAME");
    ASSERT_TRUE(response) << name;
    EXPECT_EQ(response->result_int(), 200) << name;
    EXPECT_EQ(response->body(), "SCRIPT_NAME=/" + name + "\n");
  }
  const std::optional<Response> page = Get("/admin.dll");
  ASSERT_TRUE(page);
  EXPECT_EQ((*page)[http::field::content_type], "text/html");
  EXPECT_EQ(page->body(), "<HTML>\r\n<HEAD><TITLE>Echo Extension</TITLE></HEAD>\r\necho default</HTML>\r\n");
}

TEST_F(WebHostTest, HandsTheExtensionTheServerVariables) {
  const std::optional<Response> response = Get(
      "/tessik.dll?Vars&SERVER_NAME&HTTP_COOKIE&HTTP_USER_AGENT&APPL_PHYSICAL_PATH&REMOTE_USER&QUERY_STRING&"
      "HTTP_X_MISSING",
      "Cookie: a=1\r\nCookie: b=2\r\nUser-Agent: Mozilla/5.0\r\n");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body(),
            "SERVER_NAME=ads.example.net\n"  // the site's name, not the Host header
            "HTTP_COOKIE=a=1; b=2\n"
            "HTTP_USER_AGENT=Mozilla/5.0\n"
            "APPL_PHYSICAL_PATH=" + m_root.Path("web") + "/\n"
            "REMOTE_USER=\n"
            "QUERY_STRING=Vars&SERVER_NAME&HTTP_COOKIE&HTTP_USER_AGENT&APPL_PHYSICAL_PATH&REMOTE_USER&"
            "QUERY_STRING&HTTP_X_MISSING\n"
            "HTTP_X_MISSING absent\n");

  // A header is read by its own name: one spelled with "_" is nobody's
  // variable, and the real one beside it keeps its value.
  const std::optional<Response> underscores =
      Get("/tessik.dll?Vars&HTTP_SEC_FETCH_SITE&HTTP_X_ONLY",
          "Sec_Fetch_Site: same-origin\r\nSec-Fetch-Site: cross-site\r\nX_Only: 1\r\n");
  ASSERT_TRUE(underscores);
  EXPECT_EQ(underscores->body(), "HTTP_SEC_FETCH_SITE=cross-site\nHTTP_X_ONLY absent\n");

  const std::optional<Response> inApp = Get("/velmora/CORVANE.dll?Vars&APPL_PHYSICAL_PATH&SCRIPT_NAME");
  ASSERT_TRUE(inApp);
  EXPECT_EQ(inApp->body(), "APPL_PHYSICAL_PATH=" + m_root.Path("app") + "/\nSCRIPT_NAME=/velmora/CORVANE.dll\n");
  // The virtual directory allows no reading of files.
  const std::optional<Response> file = Get("/Velmora/x.htm");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->result_int(), 403);
}

TEST_F(WebHostTest, CommandsAnswerWithTheirStatuses) {
  const struct {
    std::string target;
    int status;
    std::string body;  // checked for 200 and 302
  } cases[] = {
      {"/tessik.dll?Args?Id=3&Text=a+b%21", 200, "3|5|a b!"},
      {"/tessik.dll?Args?7&-2", 200, "7|-2|~"},
      {"/tessik.dll?Args", 400, ""},                  // Id has no default
      {"/tessik.dll?Args?Id=1&Small=40000", 400, ""},  // does not fit 16 bits
      {"/tessik.dll?Args?Id=1&Other=2", 400, ""},
      {"/tessik.dll?Nope", 501, ""},
      {"/tessik.dll?Boom", 500, ""},
      {"/tessik.dll?Redirect?To=/next.htm%3Fa%3D1", 302, "moved"},
  };
  for (const auto& c : cases) {
    const std::optional<Response> response = Get(c.target);
    ASSERT_TRUE(response) << c.target;
    EXPECT_EQ(response->result_int(), c.status) << c.target;
    if (!c.body.empty()) {
      EXPECT_EQ(response->body(), c.body) << c.target;
    }
  }
  const std::optional<Response> redirect = Get("/tessik.dll?Redirect?To=/next.htm%3Fa%3D1");
  ASSERT_TRUE(redirect);
  EXPECT_EQ((*redirect)[http::field::location], "/next.htm?a=1");

  Connection connection(m_port);
  connection.Send(RequestText("POST", "/admin.dll",
                              "Content-Type: application/x-www-form-urlencoded\r\n",
                              "MfcISAPICommand=Args&Id=9&Text=form+post\r\n"));
  const std::optional<Response> post = connection.ReadResponse();
  ASSERT_TRUE(post);
  EXPECT_EQ(post->body(), "9|5|form post");
}

TEST_F(WebHostTest, StreamedBodyReachesTheBrowserWhileTheHandlerStillRuns) {
  Connection connection(m_port);
  ASSERT_TRUE(connection.Send(RequestText("GET", "/tessik.dll?Stream?Gate=gate1")));
  const std::string early = connection.ReadUntil("first");
  ASSERT_NE(early.find("first"), std::string::npos) << early;
  EXPECT_NE(early.find("Transfer-Encoding: chunked"), std::string::npos);
  EXPECT_EQ(early.find("second"), std::string::npos);  // the handler waits for the gate

  WriteFile(m_root.Path("web/gate1"), "");
  const std::string rest = connection.ReadUntil("0\r\n\r\n");
  EXPECT_NE(rest.find("6\r\nsecond\r\n0\r\n\r\n"), std::string::npos) << rest;
  // The connection carries the next request after a chunked answer.
  ASSERT_TRUE(connection.Send(RequestText("GET", "/notes.txt")));
  const std::optional<Response> next = connection.ReadResponse();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body(), "notes");

  // An HTTP/1.0 browser knows no chunks: the end of the body is the end of the connection.
  Connection http10(m_port);
  ASSERT_TRUE(http10.Send("GET /tessik.dll?Stream?Gate=gate1 HTTP/1.0\r\n\r\n"));
  const std::optional<Response> whole = http10.ReadResponse();
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body(), "firstsecond");
  EXPECT_FALSE(whole->has_content_length());
  EXPECT_FALSE(whole->chunked());
}

TEST_F(WebHostTest, AnswersWrittenInPiecesArriveWholeAndInOrder) {
  struct Case {
    int count;
    int size;
    bool length;  // announced with a Content-Length, else streamed
  };
  // Small answers gather into one write; long ones pass the gathering limit
  // and outrun a slow reader, so the host waits for room between pieces.
  const Case cases[] = {{3, 10, true}, {3, 10, false}, {2000, 4000, true}, {2000, 4000, false}, {1, 300000, true}};
  Connection connection(m_port, 4096);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " x " << c.size << (c.length ? " with length" : " streamed"));
    const std::string target = "/tessik.dll?Pieces?Count=" + std::to_string(c.count) +
                               "&Size=" + std::to_string(c.size) + "&Length=" + (c.length ? "1" : "0");
    ASSERT_TRUE(connection.Send(RequestText("GET", target)));
    const std::optional<Response> response = connection.ReadResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->result_int(), 200);
    EXPECT_EQ(response->chunked(), !c.length);
    std::string expected;
    for (int i = 0; i < c.count; ++i) expected.append(static_cast<size_t>(c.size), static_cast<char>('a' + i % 26));
    EXPECT_TRUE(response->body() == expected) << "body of " << response->body().size() << " bytes differs";
    // The connection carries the next request, so nothing was left over.
    EXPECT_TRUE(response->keep_alive());
    const std::string line = "\"GET " + target + " HTTP/1.1\" 200 " + std::to_string(expected.size()) + "\n";
    EXPECT_NE(WaitForAccessLogLine(m_root.Path("log"), line).find(line), std::string::npos);
  }
}

TEST_F(WebHostTest, ExtensionThatCannotBeLoadedAnswers500) {
  WriteFile(m_root.Path("lib/libadmin.so"), "not a library");
  for (int i = 0; i < 2; ++i) {
    const std::optional<Response> response = Get("/admin.dll");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result_int(), 500);
  }
  const std::optional<Response> other = Get("/tessik.dll");  // the others are not affected
  ASSERT_TRUE(other);
  EXPECT_EQ(other->result_int(), 200);
}

TEST_F(WebHostTest, RefusesOversizedHeadersAndBodies) {
  {
    Connection connection(m_port);
    connection.Send(RequestText("GET", "/notes.txt", "X-Big: " + std::string(20 * 1024, 'a') + "\r\n"));
    const std::optional<Response> response = connection.ReadResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result_int(), 431);
  }
  {
    // One field line past the limit, sent without its end: the field is
    // what is too long, whatever came of it so far.
    Connection connection(m_port);
    connection.Send("GET /notes.txt HTTP/1.1\r\nHost: localhost\r\nX-Big: " + std::string(40 * 1024, 'a'));
    const std::optional<Response> response = connection.ReadResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result_int(), 431);
  }
  {
    // The same length in the request line: the address is what is too long.
    Connection connection(m_port);
    connection.Send(RequestText("GET", "/notes.txt?" + std::string(20 * 1024, 'a')));
    const std::optional<Response> response = connection.ReadResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result_int(), 414);
  }
  {
    Connection connection(m_port);
    connection.Send("POST /tessik.dll HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2097152\r\n\r\n");
    const std::optional<Response> response = connection.ReadResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result_int(), 413);
  }
  {
    // A chunked body gives no length in advance: refused once it passes the limit.
    Connection connection(m_port);
    const std::string chunk(64 * 1024, 'x');
    std::string request = "POST /tessik.dll HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 20; ++i) request += "10000\r\n" + chunk + "\r\n";
    connection.Send(request);
    const std::optional<Response> response = connection.ReadResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result_int(), 413);
  }
  const std::optional<Response> after = Get("/notes.txt");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->result_int(), 200);
}

TEST_F(WebHostTest, RefusesTransferCodingsOtherThanAFinalChunked) {
  // Behind each body waits a second request, which a server that guessed
  // the body's end wrongly would answer.
  const std::string body = "0\r\n\r\n" + RequestText("GET", "/notes.txt");
  // Without "chunked" last the body's end is unknown (400); with it last
  // behind a coding the host does not decode, the coding is what it lacks (501).
  const struct {
    std::string headers;
    int status;
  } cases[] = {
      {"Transfer-Encoding: xchunked\r\nContent-Length: 5\r\n", 400},
      {"Transfer-Encoding: chunked, identity\r\n", 400},
      {"Transfer-Encoding: identity\r\nContent-Length: 5\r\n", 400},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", 400},
      {"Transfer-Encoding: chunked;ext=1\r\n", 400},
      {"Transfer-Encoding: ,\r\nContent-Length: 5\r\n", 400},
      {"Transfer-Encoding: gzip, chunked\r\n", 501},
      {"Transfer-Encoding: x-unknown\r\nTransfer-Encoding: chunked\r\n", 501},
  };
  for (const auto& [headers, status] : cases) {
    Connection connection(m_port);
    connection.Send("POST /tessik.dll?Args?Id=1 HTTP/1.1\r\nHost: localhost\r\n" + headers + "\r\n" + body);
    const std::optional<Response> response = connection.ReadResponse();
    ASSERT_TRUE(response) << headers;
    EXPECT_EQ(response->result_int(), status) << headers;
    EXPECT_FALSE(response->keep_alive()) << headers;
    EXPECT_TRUE(connection.ClosedByServer()) << headers;
    EXPECT_FALSE(connection.HasReceived("notes")) << headers;
  }

  // One final "chunked", in any case and with blanks around it, is the body's framing.
  Connection connection(m_port);
  connection.Send("POST /admin.dll HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding:  Chunked \r\n"
                  "Content-Type: application/x-www-form-urlencoded\r\n\r\n"
                  "19\r\nMfcISAPICommand=Args&Id=9\r\n0\r\n\r\n" + RequestText("GET", "/notes.txt"));
  const std::optional<Response> post = connection.ReadResponse();
  ASSERT_TRUE(post);
  EXPECT_EQ(post->body(), "9|5|~");
  const std::optional<Response> next = connection.ReadResponse();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body(), "notes");
}

// The request's host is part of what HTTP/1.1 asks of a request: without
// one (or with two) it is refused. HTTP/1.0 knew no Host field.
TEST_F(WebHostTest, AnHttp11RequestNeedsExactlyOneHost) {
  const struct {
    std::string request;
    int status;
  } cases[] = {
      {"GET /notes.txt HTTP/1.1\r\n\r\n", 400},
      {"GET /tessik.dll?Args?Id=1 HTTP/1.1\r\n\r\n", 400},
      {"GET /notes.txt HTTP/1.1\r\nHost: localhost\r\nHost: localhost\r\n\r\n", 400},
      {"GET /notes.txt HTTP/1.0\r\nHost: localhost\r\nHost: localhost\r\n\r\n", 400},
      {"GET /notes.txt HTTP/1.0\r\n\r\n", 200},
      {"GET /notes.txt HTTP/1.1\r\nHost: localhost\r\n\r\n", 200},
  };
  for (const auto& [request, status] : cases) {
    Connection connection(m_port);
    ASSERT_TRUE(connection.Send(request));
    const std::optional<Response> response = connection.ReadResponse();
    ASSERT_TRUE(response) << request;
    EXPECT_EQ(response->result_int(), status) << request;
  }
}

// A page whose owner points its name at this machine (DNS rebinding) comes
// with that name as Host: on a connection over loopback only the site's own
// names and the loopback names are served, whatever the path, and a Host
// that is no host and port is refused. Names compare without regard to
// case, port and a final ".", addresses by their value.
TEST_F(WebHostTest, AnswersOnlyTheSitesNamesOverLoopback) {
  const std::string served[] = {
      "localhost", "LocalHost:1", "localhost.", "127.0.0.1", "127.0.0.1:" + std::to_string(m_port), "127.0.0.2",
      "[::1]:80", "[0:0:0:0:0:0:0:1]", "ADS.example.NET.", "", "localhost:65535",
  };
  const std::string misdirected[] = {
      "rebind.example", "rebind.example:" + std::to_string(m_port), "localhost.rebind.example",
      "127.0.0.1.rebind.example", "10.0.0.1", "[::2]", "ads.example.net.rebind.example",
  };
  const std::string malformed[] = {"a b",         "a@127.0.0.1", "localhost:8o",          ":80",
                                   "[::1",        "a/b",         "localhost:99999999999", "localhost:",
                                   "localhost:0", "[::1]:"};
  const std::string paths[] = {"/notes.txt", "/tessik.dll?Args?Id=1", "/admin.dll?Args?Id=1"};
  const auto status = [this](const std::string& request) {
    Connection connection(m_port);
    if (!connection.Send(request)) return 0u;
    const std::optional<Response> response = connection.ReadResponse();
    return response ? response->result_int() : 0u;
  };
  for (const std::string& path : paths) {
    const std::string line = "GET " + path + " HTTP/1.1\r\n";
    for (const std::string& host : served) EXPECT_EQ(status(line + "Host: " + host + "\r\n\r\n"), 200u) << host;
    for (const std::string& host : misdirected) {
      EXPECT_EQ(status(line + "Host: " + host + "\r\n\r\n"), 421u) << host << path;
      EXPECT_EQ(status("GET http://" + host + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n"), 421u)
          << host << path;
    }
    for (const std::string& host : malformed) EXPECT_EQ(status(line + "Host: " + host + "\r\n\r\n"), 400u) << host;
    EXPECT_EQ(status("GET " + path + " HTTP/1.0\r\n\r\n"), 200u) << path;
  }
  // A refused name leaves the connection to the next request.
  Connection connection(m_port);
  ASSERT_TRUE(connection.Send("GET /notes.txt HTTP/1.1\r\nHost: rebind.example\r\n\r\n" +
                              RequestText("GET", "/notes.txt")));
  const std::optional<Response> refused = connection.ReadResponse();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->result_int(), 421);
  // The page names the setting that adds a name of the operator's own.
  EXPECT_NE(refused->body().find("ServerName"), std::string::npos) << refused->body();
  const std::optional<Response> next = connection.ReadResponse();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body(), "notes");
}

// A browser that expects "100 Continue" sends its body only once told to:
// a request refused for its Host (or for the authority of an absolute
// target) is answered at once, and the connection closed with the body
// unsent, rather than asked for a body that would be thrown away. A
// request the site serves is asked for its body and answered after it.
TEST_F(WebHostTest, AnExpectationGetsTheRefusalOfItsHostInsteadOf100) {
  const struct {
    std::string target;
    std::string host;
    unsigned status;
  } cases[] = {
      {"/admin.dll", "rebind.example", 421},
      {"/tessik.dll?Args?Id=1", "rebind.example:8080", 421},
      {"http://rebind.example/admin.dll", "localhost", 421},
      {"/admin.dll", "localhost:", 400},
      {"/admin.dll", "localhost:99999999999", 400},
      {"/notes.txt", "a b", 400},
      {"http://localhost:0/admin.dll", "localhost", 400},
  };
  const std::string form = "MfcISAPICommand=Args&Id=9";
  const auto head = [&form](const std::string& target, const std::string& host) {
    return "POST " + target + " HTTP/1.1\r\nHost: " + host +
           "\r\nExpect: 100-continue\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(form.size()) + "\r\n\r\n";
  };
  for (const auto& c : cases) {
    Connection connection(m_port);
    ASSERT_TRUE(connection.Send(head(c.target, c.host)));
    const std::optional<Response> response = connection.ReadResponse();
    ASSERT_TRUE(response) << c.target << " " << c.host;
    EXPECT_EQ(response->result_int(), c.status) << c.target << " " << c.host;
    EXPECT_TRUE(connection.ClosedByServer()) << c.target << " " << c.host;
  }
  Connection connection(m_port);
  ASSERT_TRUE(connection.Send(head("/admin.dll", "localhost")));
  EXPECT_EQ(connection.ReadUntil("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(connection.Send(form));
  const std::optional<Response> served = connection.ReadResponse();
  ASSERT_TRUE(served);
  EXPECT_EQ(served->body(), "9|5|~");
}

// A field line that begins with a blank continues the line before it
// (obsolete line folding): whatever field it folds, or where it stands, the
// request is refused and its connection closed, never read as the fields
// of one joined line.
TEST_F(WebHostTest, RefusesFoldedFieldLinesInAnyField) {
  const std::string folded[] = {
      "Host: localhost\r\nX-Note: a\r\n b\r\n",
      "Host: localhost\r\nUser-Agent: x\r\n\ty\r\n",
      "Host: localhost\r\nCookie: a=1\r\n \r\n",
      "Host:\r\n localhost\r\n",
      " X-First: a\r\nHost: localhost\r\n",
  };
  for (const std::string& fields : folded) {
    for (const std::string target : {"/notes.txt", "/tessik.dll?Args?Id=1"}) {
      Connection connection(m_port);
      ASSERT_TRUE(connection.Send("GET " + target + " HTTP/1.1\r\n" + fields + "\r\n" + RequestText("GET", "/notes.txt")));
      const std::optional<Response> response = connection.ReadResponse();
      ASSERT_TRUE(response) << fields;
      EXPECT_EQ(response->result_int(), 400) << fields << target;
      EXPECT_TRUE(connection.ClosedByServer()) << fields << target;
    }
  }
}

// A chunk's size line and the trailer end in CRLF: one that ends in a bare
// line feed is refused at once (a parser that waits for the carriage
// return would leave the browser without an answer until the time limit),
// as is one longer than a head may be (which would be held whole while it
// lasts). A line feed within a chunk's data is data.
TEST_F(WebHostTest, RefusesChunkLinesEndedByABareLineFeedAtOnce) {
  const std::string bodies[] = {
      "19\nMfcISAPICommand=Args&Id=9\r\n0\r\n\r\n",
      "19;ext=1\nMfcISAPICommand=Args&Id=9\r\n0\r\n\r\n",
      "19\r\nMfcISAPICommand=Args&Id=9\n0\r\n\r\n",
      "19\r\nMfcISAPICommand=Args&Id=9\r\n0\n\r\n",
      "19\r\nMfcISAPICommand=Args&Id=9\r\n0\r\n\n",
      "19\r\nMfcISAPICommand=Args&Id=9\r\n0\r\nX-Trailer: a\n\r\n",
      "19;" + std::string(kMaxRequestHeadBytes, 'e'),
      "19\r\nMfcISAPICommand=Args&Id=9\r\n0\r\nX-Trailer: " + std::string(kMaxRequestHeadBytes, 't'),
  };
  const std::string head = "POST /admin.dll HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n"
                           "Content-Type: application/x-www-form-urlencoded\r\n\r\n";
  for (const std::string& body : bodies) {
    Connection connection(m_port);
    ASSERT_TRUE(connection.Send(head + body));
    const std::optional<Response> response = connection.ReadResponse();
    ASSERT_TRUE(response) << body;
    EXPECT_EQ(response->result_int(), 400) << body;
    EXPECT_TRUE(connection.ClosedByServer()) << body;
  }
  Connection connection(m_port);
  ASSERT_TRUE(connection.Send(head + "1f\r\nMfcISAPICommand=Args&Id=9&Text=\r\n"));
  ASSERT_TRUE(connection.Send("3\r\na\nb\r\n"));
  ASSERT_TRUE(connection.Send("0\r\nX-Trailer: a\r\n\r\n" + RequestText("GET", "/notes.txt")));
  const std::optional<Response> post = connection.ReadResponse();
  ASSERT_TRUE(post);
  EXPECT_EQ(post->body(), "9|5|a\nb");
  const std::optional<Response> next = connection.ReadResponse();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body(), "notes");
}

// The request line as HTTP/1.1 reads it: a target in absolute form names
// the host itself (its authority then stands for Host), a later minor
// version is read as 1.1 while another major version is refused, a method
// this host does not know is not implemented (one it knows but the file
// does not allow is not allowed), and "*" is the server's own target, for
// OPTIONS alone. A target or framing it cannot read closes the connection;
// the other refusals leave it to carry the next request.
TEST_F(WebHostTest, ReadsTheRequestLineAsHttp11Asks) {
  const struct {
    std::string request;
    int status;
    std::string body;   // when not empty
    std::string allow;  // when not empty
    bool closes;
  } cases[] = {
      {"GET http://ads.example.net/notes.txt HTTP/1.1\r\nHost: localhost\r\n\r\n", 200, "notes", "", false},
      {"GET HTTP://Ads.Example.NET:8080/tessik.dll?Vars&HTTP_HOST&QUERY_STRING HTTP/1.1\r\nHost: localhost\r\n\r\n", 200,
       "HTTP_HOST=Ads.Example.NET:8080\nQUERY_STRING=Vars&HTTP_HOST&QUERY_STRING\n", "", false},
      {"GET https://[::1]:443?Vars&HTTP_HOST HTTP/1.1\r\nHost: localhost\r\n\r\n", 200, "<p>home</p>", "", false},
      {"GET http://ads.example.net HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 200, "<p>home</p>", "", false},
      {"GET http://user@ads.example.net/notes.txt HTTP/1.1\r\nHost: localhost\r\n\r\n", 400, "", "", true},
      {"GET http:///notes.txt HTTP/1.1\r\nHost: localhost\r\n\r\n", 400, "", "", true},
      {"GET http://ads.example.net:8o/notes.txt HTTP/1.1\r\nHost: localhost\r\n\r\n", 400, "", "", true},
      {"GET ftp://ads.example.net/notes.txt HTTP/1.1\r\nHost: localhost\r\n\r\n", 400, "", "", true},
      {"GET notes.txt HTTP/1.1\r\nHost: localhost\r\n\r\n", 400, "", "", true},
      {"GET /notes.txt HTTP/1.2\r\nHost: localhost\r\n\r\n", 200, "notes", "", false},
      {"GET /tessik.dll?Args?Id=2 HTTP/1.9\r\nHost: localhost\r\n\r\n", 200, "2|5|~", "", false},
      {"GET /notes.txt HTTP/1.2\r\n\r\n", 400, "", "", true},  // read as 1.1, so it needs its Host
      {"GET /notes.txt HTTP/2.0\r\nHost: localhost\r\n\r\n", 505, "", "", true},
      {"GET /notes.txt HTTP/3.1\r\nHost: localhost\r\n\r\n", 505, "", "", true},
      {"GET /notes.txt HTTP/0.9\r\nHost: localhost\r\n\r\n", 505, "", "", true},
      {"GET /notes.txt HTTP/1.10\r\nHost: localhost\r\n\r\n", 400, "", "", true},
      {"GET /notes.txt HTTP/1.x\r\nHost: localhost\r\n\r\n", 400, "", "", true},
      {"BREW /notes.txt HTTP/1.1\r\nHost: localhost\r\n\r\n", 501, "", "", false},
      {"get /notes.txt HTTP/1.1\r\nHost: localhost\r\n\r\n", 501, "", "", false},
      {"BREW /tessik.dll?Args?Id=1 HTTP/1.1\r\nHost: localhost\r\n\r\n", 501, "", "", false},
      {"PUT /notes.txt HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1\r\n\r\nx", 405, "", "GET, HEAD", false},
      {"DELETE /notes.txt HTTP/1.1\r\nHost: localhost\r\n\r\n", 405, "", "GET, HEAD", false},
      {"OPTIONS * HTTP/1.1\r\nHost: localhost\r\n\r\n", 200, "", "GET, HEAD, POST", false},
      {"GET * HTTP/1.1\r\nHost: localhost\r\n\r\n", 400, "", "", true},
      // HTTP/1.0 knew no transfer codings: where such a body ends is unknown.
      {"POST /tessik.dll?Args?Id=1 HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n"
       "0\r\n\r\n",
       400, "", "", true},
  };
  const auto check = [this](const auto& c) {
    Connection connection(m_port);
    ASSERT_TRUE(connection.Send(c.request));
    const std::optional<Response> response = connection.ReadResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result_int(), c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(response->body(), c.body);
    }
    EXPECT_EQ((*response)[http::field::allow], c.allow);
    if (c.closes) {
      EXPECT_FALSE(response->keep_alive());
      EXPECT_TRUE(connection.ClosedByServer());
      return;
    }
    ASSERT_TRUE(connection.Send(RequestText("GET", "/notes.txt")));
    const std::optional<Response> next = connection.ReadResponse();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body(), "notes");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    check(c);
  }
}

// The host's own error pages are HTML a checker accepts, are taken as the
// type they name, and are never kept by a cache: a 404 or 405 kept by a
// shared cache would go on answering once the file is there.
TEST_F(WebHostTest, OwnErrorPagesAreMarkedAndNeverKept) {
  const struct {
    std::string request;
    int status;
  } cases[] = {
      {"GET notes.txt HTTP/1.1\r\nHost: localhost\r\n\r\n", 400},
      {RequestText("GET", "/missing.txt"), 404},
      {RequestText("DELETE", "/notes.txt"), 405},
      {RequestText("GET", "/notes.txt?" + std::string(20 * 1024, 'a')), 414},
      {RequestText("GET", "/notes.txt", "X-Big: " + std::string(20 * 1024, 'a') + "\r\n"), 431},
      {"GET /notes.txt HTTP/1.1\r\nHost: rebind.example\r\n\r\n", 421},
      {RequestText("BREW", "/notes.txt"), 501},
      {"GET /notes.txt HTTP/2.0\r\nHost: localhost\r\n\r\n", 505},
  };
  for (const auto& [request, status] : cases) {
    SCOPED_TRACE(status);
    Connection connection(m_port);
    ASSERT_TRUE(connection.Send(request));
    const std::optional<Response> response = connection.ReadResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result_int(), status);
    EXPECT_EQ((*response)[http::field::content_type], "text/html; charset=utf-8");
    EXPECT_EQ((*response)["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ((*response)[http::field::cache_control], "no-store");
    EXPECT_EQ(response->body().rfind("<!DOCTYPE html>", 0), 0u) << response->body();
    EXPECT_NE(response->body().find("<html lang=\"en\">"), std::string::npos) << response->body();
    EXPECT_NE(response->body().find("<title>" + std::to_string(status) + " "), std::string::npos) << response->body();
  }
}

// Every kind of answer, to either version of the protocol, has an HTTP/1.1
// status line and one Date field holding the time it was sent.
TEST_F(WebHostTest, EveryAnswerSaysHttp11AndCarriesTheDate) {
  const struct {
    std::string request;
    int status;
  } cases[] = {
      {RequestText("GET", "/notes.txt"), 200},
      {RequestText("GET", "/notes.txt"), 200},  // now from the kept copy
      {RequestText("HEAD", "/notes.txt"), 200},
      {RequestText("GET", "/missing.txt"), 404},
      {RequestText("POST", "/notes.txt"), 405},
      {RequestText("GET", "/tessik.dll?Args?Id=1"), 200},
      {RequestText("GET", "/corvane.dll?Redirect?To=/next"), 302},
      {RequestText("GET", "/admin.dll?Boom"), 500},
      {RequestText("GET", "/tessik.dll?Pieces?Count=2&Size=3&Length=0"), 200},  // streamed
      {"GET /notes.txt HTTP/1.0\r\n\r\n", 200},
      {"GET /tessik.dll?Args?Id=1 HTTP/1.0\r\n\r\n", 200},
      {"GET /notes.txt HTTP/1.1\r\n\r\n", 400},
  };
  const auto httpDate = [](std::time_t time) {
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return std::string(text);
  };
  for (const auto& [request, status] : cases) {
    Connection connection(m_port);
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(connection.Send(request));
    const std::string answer = connection.ReadUntil("\r\n\r\n");
    const std::time_t after = std::time(nullptr);
    const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
    EXPECT_EQ(head.rfind("HTTP/1.1 " + std::to_string(status) + " ", 0), 0u) << request << head;
    const size_t date = head.find("\r\nDate: ");
    ASSERT_NE(date, std::string::npos) << request << head;
    EXPECT_EQ(head.find("\r\nDate: ", date + 1), std::string::npos) << request << head;
    const std::string value = head.substr(date + 8, head.find("\r\n", date + 2) - date - 8);
    bool sentMeanwhile = false;
    for (std::time_t t = before; t <= after; ++t) sentMeanwhile |= value == httpDate(t);
    EXPECT_TRUE(sentMeanwhile) << request << value;
  }
}

// HEAD runs the extension as GET does; the answer has GET's header and no
// body, so the next answer on the connection is the next request's.
TEST_F(WebHostTest, HeadOnAnExtensionAnswersAsGetWithoutTheBody) {
  Connection connection(m_port);
  ASSERT_TRUE(connection.Send(RequestText("HEAD", "/tessik.dll?Args?Id=3")));
  const std::optional<Response> head = connection.ReadResponse(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->result_int(), 200);
  EXPECT_EQ((*head)[http::field::content_length], "5");  // of "3|5|~"
  ASSERT_TRUE(connection.Send(RequestText("HEAD", "/corvane.dll?Pieces?Count=2&Size=3&Length=0")));
  const std::optional<Response> streamed = connection.ReadResponse(true);
  ASSERT_TRUE(streamed);
  EXPECT_EQ(streamed->result_int(), 200);
  EXPECT_FALSE(streamed->chunked());
  ASSERT_TRUE(connection.Send(RequestText("GET", "/tessik.dll?Args?Id=4")));
  const std::optional<Response> next = connection.ReadResponse();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body(), "4|5|~");
}

// An HTTP/1.0 browser assumes the connection ends with the answer unless
// the answer says it stays, whichever version the answer's line names.
TEST_F(WebHostTest, AnHttp10BrowserKeepsItsConnectionOnlyWhenItAsks) {
  for (const std::string target : {"/notes.txt", "/tessik.dll?Args?Id=1"}) {
    Connection kept(m_port);
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(kept.Send("GET " + target + " HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
      const std::optional<Response> answer = kept.ReadResponse();
      ASSERT_TRUE(answer) << target << " " << i;
      EXPECT_EQ(answer->version(), 11u);
      EXPECT_EQ((*answer)[http::field::connection], "keep-alive") << target;
    }
    Connection once(m_port);
    ASSERT_TRUE(once.Send("GET " + target + " HTTP/1.0\r\n\r\n"));
    const std::optional<Response> answer = once.ReadResponse();
    ASSERT_TRUE(answer) << target;
    EXPECT_EQ(answer->version(), 11u);
    EXPECT_EQ((*answer)[http::field::connection], "close") << target;
    EXPECT_TRUE(once.ClosedByServer()) << target;
  }
}

// The platform log's lines while it lives, instead of standard error.
class PlatformLogCapture {
 public:
  PlatformLogCapture() { SetPlatformLogSink(&Append); }
  ~PlatformLogCapture() { SetPlatformLogSink(nullptr); }
  PlatformLogCapture(const PlatformLogCapture&) = delete;
  PlatformLogCapture& operator=(const PlatformLogCapture&) = delete;

  static std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_lines;
  }

 private:
  static void Append(const char* line) {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_lines.emplace_back(line);
  }
  static inline std::mutex s_mutex;
  static inline std::vector<std::string> s_lines;
};

// Header text that holds a line break or NUL where no header line ends (a
// stored address with a line break, say) would write lines of its own into
// the answer. None of it reaches the browser, however the extension hands
// it over: the answer is the host's 500, and the log says why, with the
// request's control characters escaped.
TEST_F(WebHostTest, HeaderTextThatWouldPlantLinesOfItsOwnAnswers500) {
  PlatformLogCapture log;
  const struct {
    std::string lines;  // as the query carries them
    std::string via;
  } cases[] = {
      {"X-Planted:%20yes%0ASet-Cookie:%20s=planted%0D%0A", "add"},  // a bare LF
      {"X-Planted:%20yes%0DSet-Cookie:%20s=planted%0D%0A", "add"},  // a bare CR
      {"X-Fine:%201%0D%0A%0D%0AX-Planted:%20yes%0D%0A", "add"},     // a blank line inside
      {"X-Fine:%201%0D%0A%20Set-Cookie:%20s=planted%0D%0A", "add"},  // a line without a name
      {"X-Planted:%20y%00es%0D%0A", "add"},                          // a NUL
      {"X-Planted:%20yes%0ASet-Cookie:%20s=planted%0D%0A", "send"},
      {"/next%0D%0ASet-Cookie:%20s=planted", "redirect"},
      {"/next%0ASet-Cookie:%20s=planted", "redirect"},
      {"/next%00Set-Cookie:%20s=planted", "redirect"},
  };
  for (const auto& [lines, via] : cases) {
    const std::optional<Response> answer = Get("/admin.dll?Plant?Lines=" + lines + "&Via=" + via);
    ASSERT_TRUE(answer) << lines << " " << via;
    EXPECT_EQ(answer->result_int(), 500) << lines << " " << via;
    EXPECT_EQ(answer->find("X-Planted"), answer->end()) << lines << " " << via;
    EXPECT_EQ(answer->find(http::field::set_cookie), answer->end()) << lines << " " << via;
    EXPECT_EQ(answer->body().find("planted"), std::string::npos) << lines << " " << via;
  }
  size_t logged = 0;
  for (const std::string& line : PlatformLogCapture::Lines()) {
    if (line.find("/admin.dll?Plant") == std::string::npos) continue;
    ++logged;
    EXPECT_NE(line.find("refused the header"), std::string::npos) << line;
    EXPECT_EQ(line.find_first_of(std::string_view("\r\n\0", 3)), line.size() - 2) << line;
  }
  EXPECT_EQ(logged, std::size(cases));

  // Header lines as they should be pass, each on its own line.
  const std::optional<Response> fine = Get("/admin.dll?Plant?Lines=X-One:%201%0D%0AX-Two:%202%0D%0A");
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->result_int(), 200);
  EXPECT_EQ((*fine)["X-One"], "1");
  EXPECT_EQ((*fine)["X-Two"], "2");
  EXPECT_EQ(fine->body(), "planted body");
}

TEST_F(WebHostTest, RequestsBeyondBusyWorkersWaitForThemAndAreNeverRefused) {
  // Every administration worker held at a gate, and more calls behind them.
  constexpr size_t kWaiting = 3;
  std::vector<std::unique_ptr<Connection>> calls;
  for (size_t i = 0; i < kAdminThreads + kWaiting; ++i) {
    calls.push_back(std::make_unique<Connection>(m_port));
    ASSERT_TRUE(calls.back()->Send(RequestText("GET", "/admin.dll?Stream?Gate=admin_gate")));
  }
  ASSERT_EQ(WaitForRunningCalls(calls, kAdminThreads), kAdminThreads);

  // Delivery and counting answer while the administration is held.
  const std::optional<Response> banner = Get("/tessik.dll?Args?Id=3");
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->body(), "3|5|~");
  const std::optional<Response> click = Get("/corvane.dll?Args?Id=4");
  ASSERT_TRUE(click);
  EXPECT_EQ(click->body(), "4|5|~");
  // The calls behind the held ones have had no answer, a refusal least of all.
  size_t answered = 0;
  for (const auto& call : calls) answered += call->HasReceived("HTTP/1.1") ? 1 : 0;
  EXPECT_EQ(answered, kAdminThreads);

  // Once the gate opens, the held calls end and the waiting ones are served.
  WriteFile(m_root.Path("web/admin_gate"), "");
  size_t finished = 0;
  for (const auto& call : calls) {
    const std::string answer = call->ReadUntil("0\r\n\r\n");
    EXPECT_EQ(answer.find(" 503 "), std::string::npos) << answer;
    finished += answer.find("second\r\n0\r\n\r\n") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(finished, kAdminThreads + kWaiting);
}

// A call that defers its answer to another thread holds no worker while it
// waits, and its answer, however long, arrives whole on a connection that
// carries the next request.
TEST_F(WebHostTest, ADeferredAnswerHoldsNoWorkerAndArrivesWhole) {
  constexpr size_t kDeferred = kAdminThreads + 3;
  constexpr size_t kSize = 300000;  // past the gathering limit
  std::vector<std::unique_ptr<Connection>> calls;
  for (size_t i = 0; i < kDeferred; ++i) {
    calls.push_back(std::make_unique<Connection>(m_port));
    ASSERT_TRUE(calls.back()->Send(
        RequestText("GET", "/admin.dll?Later?Gate=later_gate&Size=" + std::to_string(kSize))));
  }
  // Each deferred call has left its worker: a call behind them is served
  // while none of them has answered.
  const std::optional<Response> meanwhile = Get("/admin.dll?Args?Id=9");
  ASSERT_TRUE(meanwhile);
  EXPECT_EQ(meanwhile->body(), "9|5|~");
  for (const auto& call : calls) EXPECT_FALSE(call->HasReceived("HTTP/1.1"));

  WriteFile(m_root.Path("web/later_gate"), "");
  for (const auto& call : calls) {
    const std::optional<Response> answer = call->ReadResponse();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result_int(), 200);
    EXPECT_EQ((*answer)["X-Later"], "yes");
    EXPECT_TRUE(answer->body() == std::string(kSize, 'L')) << answer->body().size() << " bytes";
    EXPECT_TRUE(answer->keep_alive());
    ASSERT_TRUE(call->Send(RequestText("GET", "/admin.dll?Args?Id=5")));
    const std::optional<Response> next = call->ReadResponse();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body(), "5|5|~");
  }
  // Answered from the other thread before the handler's own return, too.
  const std::optional<Response> atOnce = Get("/tessik.dll?Later?Size=3");
  ASSERT_TRUE(atOnce);
  EXPECT_EQ(atOnce->body(), "LLL");
}

// A host whose budget for unfinished heads holds one head of the largest
// size, or two of 8 KB, beyond their connections' own bytes.
class WebHostHeadBudgetTest : public WebHostTest {
 protected:
  void AdjustOptions(WebServerOptions* options) override {
    options->headBudgetBytes = kMaxRequestHeadBytes - CHeadBudget::kOwnBytes;
  }
};

// Connections that send most of a large head and stop hold no more than the
// budget in all: of three that need 8 KB each, two hold theirs and the one
// that asks last is refused (503). A head within a connection's own bytes
// needs no budget, and what a head held comes back once it is whole or its
// connection has gone: then a head of the largest size is read again.
TEST_F(WebHostHeadBudgetTest, UnfinishedHeadsHoldNoMoreThanTheBudgetInAll) {
  const std::string unfinished = "GET /notes.txt HTTP/1.1\r\nHost: localhost\r\nX-Pad: " + std::string(6000, 'a');
  std::vector<std::unique_ptr<Connection>> crowd;
  for (int i = 0; i < 3; ++i) {
    crowd.push_back(std::make_unique<Connection>(m_port));
    ASSERT_TRUE(crowd.back()->Send(unfinished));
  }
  size_t refused = crowd.size();
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (size_t i = 0; i < crowd.size(); ++i) {
          if (crowd[i]->HasReceived("HTTP/1.1 503 ")) refused = i;
        }
        return refused < crowd.size();
      },
      kWait));
  EXPECT_TRUE(crowd[refused]->ClosedByServer());
  crowd.erase(crowd.begin() + static_cast<std::ptrdiff_t>(refused));

  Connection small(m_port);
  ASSERT_TRUE(small.Send(RequestText("GET", "/notes.txt")));
  const std::optional<Response> served = small.ReadResponse();
  ASSERT_TRUE(served);
  EXPECT_EQ(served->body(), "notes");

  // One holder finishes its head and is answered; the other leaves without
  // a word.
  EXPECT_FALSE(crowd[0]->HasReceived("HTTP/1.1"));
  ASSERT_TRUE(crowd[0]->Send("\r\n\r\n"));
  const std::optional<Response> answer = crowd[0]->ReadResponse();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->result_int(), 200);
  crowd.clear();
  const std::string largest = "GET /notes.txt HTTP/1.1\r\nHost: localhost\r\nX-Pad: " + std::string(12000, 'a') +
                              "\r\n\r\n";
  EXPECT_TRUE(WaitUntil(
      [&] {
        Connection connection(m_port);
        if (!connection.Send(largest)) return false;
        const std::optional<Response> response = connection.ReadResponse();
        return response && response->result_int() == 200;
      },
      kWait));
}

// A host whose budget for unfinished heads holds four heads of 8 KB beyond
// their connections' own bytes.
class WebHostSharedHeadBudgetTest : public WebHostTest {
 protected:
  static constexpr size_t kHeadCharge = 8 * 1024 - CHeadBudget::kOwnBytes;

  // A connection that holds an unfinished head, and the number of its opening.
  struct Holder {
    const char* from;
    std::unique_ptr<Connection> connection;
    int opening = 0;
  };

  void AdjustOptions(WebServerOptions* options) override { options->headBudgetBytes = 4 * kHeadCharge; }

  // Opens (anew) a connection from the holder's address that sends 6000
  // bytes of a head and stops: it needs a buffer of 8 KB.
  void Open(Holder* holder) {
    holder->connection = std::make_unique<Connection>(m_port, 0, holder->from);
    holder->connection->Send("GET /notes.txt HTTP/1.1\r\nHost: localhost\r\nX-Pad: " + std::string(6000, 'a'));
    holder->opening = ++m_openings;
  }

  // The answer to a whole head of about 3 KB from `from`.
  unsigned LargeHeadStatus(const char* from) {
    Connection connection(m_port, 0, from);
    if (!connection.Send(RequestText("GET", "/notes.txt", "X-Pad: " + std::string(3000, 'b') + "\r\n"))) return 0;
    const std::optional<Response> response = connection.ReadResponse();
    return response ? response->result_int() : 0;
  }

  // Waits until the holders hold the whole budget: a head of `top`, the
  // address that holds the most, is refused for want of it then. A holder
  // answered meanwhile (refused while the others took their share) comes
  // back at once.
  bool WaitUntilHeld(std::vector<Holder>* holders, const char* top) {
    return WaitUntil(
        [&] {
          for (Holder& holder : *holders) {
            if (holder.connection->HasReceived("HTTP/1.1")) Open(&holder);
          }
          return LargeHeadStatus(top) == 503;
        },
        kWait);
  }

  int m_openings = 0;
};

// Unfinished heads from a few addresses hold the whole budget; a head of
// 3 KB from another network, and then from another address of theirs, is
// served all the same: each time the slowest head of the address that
// holds the most gives way, answered 408, and no other. The address that
// holds the most gets no more (503).
TEST_F(WebHostSharedHeadBudgetTest, HeadsHeldByAFewAddressesGiveWayToOthersSlowestFirst) {
  std::vector<Holder> holders;
  for (const char* from : {"127.0.0.2", "127.0.0.2", "127.0.0.2", "127.0.0.3"}) {
    holders.push_back({from, nullptr});
    Open(&holders.back());
  }
  ASSERT_TRUE(WaitUntilHeld(&holders, "127.0.0.2"));
  int backLast = 0;  // the opening of the holder that came back last: the newest head
  for (const char* newcomer : {"127.0.1.2", "127.0.0.4"}) {
    SCOPED_TRACE(newcomer);
    EXPECT_EQ(LargeHeadStatus(newcomer), 200u);
    size_t closed = holders.size();
    ASSERT_TRUE(WaitUntil(
        [&] {
          for (size_t i = 0; i < holders.size(); ++i) {
            if (holders[i].connection->HasReceived("HTTP/1.1 408 ")) closed = i;
          }
          return closed < holders.size();
        },
        kWait));
    EXPECT_STREQ(holders[closed].from, "127.0.0.2");
    EXPECT_NE(holders[closed].opening, backLast);
    EXPECT_TRUE(holders[closed].connection->ClosedByServer());
    for (size_t i = 0; i < holders.size(); ++i) {
      EXPECT_TRUE(i == closed || !holders[i].connection->HasReceived("HTTP/1.1")) << i;
    }
    // Its client comes back and holds the budget again.
    Open(&holders[closed]);
    ASSERT_TRUE(WaitUntilHeld(&holders, "127.0.0.2"));
    backLast = holders[closed].opening;
  }
}

// A host whose connections have a second to send a head.
class WebHostHeadTimeTest : public WebHostTest {
 protected:
  void AdjustOptions(WebServerOptions* options) override { options->ioTimeout = 1s; }
};

// A head not whole by its time limit is answered 408, whether it dripped in
// a byte at a time or held the budget; a connection that has sent nothing
// of its next request is closed without a word.
TEST_F(WebHostHeadTimeTest, AHeadUnfinishedAtItsTimeLimitGets408) {
  Connection dripping(m_port);
  ASSERT_TRUE(dripping.Send("GET /notes.txt HTTP/1.1\r\nHost: localhost\r\nX-Slow: "));
  Connection large(m_port);
  ASSERT_TRUE(large.Send("GET /notes.txt HTTP/1.1\r\nHost: localhost\r\nX-Pad: " + std::string(6000, 'a')));
  Connection idle(m_port);
  ASSERT_TRUE(idle.Send(RequestText("GET", "/notes.txt")));
  ASSERT_TRUE(idle.ReadResponse());
  EXPECT_TRUE(WaitUntil(
      [&] {
        dripping.Send("a");
        return dripping.HasReceived("HTTP/1.1 408 ");
      },
      kWait));
  EXPECT_TRUE(dripping.ClosedByServer());
  const std::optional<Response> answer = large.ReadResponse();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->result_int(), 408);
  EXPECT_TRUE(large.ClosedByServer());
  EXPECT_TRUE(idle.ClosedByServer());
  EXPECT_FALSE(idle.HasReceived("HTTP"));
}

// A host whose delivery and counting calls run on its one I/O loop, as
// webhost runs them: nothing else can answer while a call there waits.
class WebHostOnLoopTest : public WebHostTest {
 protected:
  void AdjustOptions(WebServerOptions* options) override {
    options->ioThreads = 1;
    options->extensionPools = {{{4, true}, {4, true}, {kAdminThreads}}};
  }
};

TEST_F(WebHostOnLoopTest, PipelinedRequestsAreAnsweredInOrderOnAConnectionKeptAlive) {
  Connection connection(m_port);
  ASSERT_TRUE(connection.Send(RequestText("GET", "/tessik.dll?Args?Id=1") + RequestText("GET", "/notes.txt") +
                              RequestText("GET", "/corvane.dll?Args?Id=3") +
                              RequestText("GET", "/admin.dll?Args?Id=4") +
                              RequestText("GET", "/tessik.dll?Redirect?To=/next") +
                              RequestText("GET", "/tessik.dll?Boom")));
  const std::string expected[] = {"1|5|~", "notes", "3|5|~", "4|5|~"};
  for (const std::string& body : expected) {
    const std::optional<Response> answer = connection.ReadResponse();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body(), body);
    EXPECT_TRUE(answer->keep_alive());
  }
  const std::optional<Response> redirect = connection.ReadResponse();
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->result_int(), 302);
  const std::optional<Response> failed = connection.ReadResponse();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->result_int(), 500);
  ASSERT_TRUE(connection.Send(RequestText("GET", "/tessik.dll?Args?Id=5", "Connection: close\r\n")));
  const std::optional<Response> last = connection.ReadResponse();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->body(), "5|5|~");
  EXPECT_TRUE(connection.ClosedByServer());
}

// An image relay defers its answer: the call leaves the loop, which goes
// on serving others until the answer comes from the relay's thread.
TEST_F(WebHostOnLoopTest, ADeferredAnswerLeavesTheLoopFree) {
  Connection later(m_port);
  ASSERT_TRUE(later.Send(RequestText("GET", "/tessik.dll?Later?Gate=loop_gate&Size=300000")));
  const std::optional<Response> meanwhile = Get("/corvane.dll?Args?Id=2");
  ASSERT_TRUE(meanwhile);
  EXPECT_EQ(meanwhile->body(), "2|5|~");
  EXPECT_FALSE(later.HasReceived("HTTP/1.1"));
  WriteFile(m_root.Path("web/loop_gate"), "");
  const std::optional<Response> answer = later.ReadResponse();
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["X-Later"], "yes");
  EXPECT_TRUE(answer->body() == std::string(300000, 'L')) << answer->body().size() << " bytes";
  ASSERT_TRUE(later.Send(RequestText("GET", "/tessik.dll?Args?Id=6")));
  const std::optional<Response> next = later.ReadResponse();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body(), "6|5|~");
}

// A long answer to a browser that does not read waits in the host, not on
// the loop: the loop goes on serving others, and the answer, streamed or
// with its length, arrives whole once the browser reads.
TEST_F(WebHostOnLoopTest, ALongAnswerNeverHoldsTheLoopForABrowserThatDoesNotRead) {
  for (const bool length : {true, false}) {
    SCOPED_TRACE(length ? "with length" : "streamed");
    const std::string target = std::string("/tessik.dll?Pieces?Count=2000&Size=4000&Length=") + (length ? "1" : "0");
    Connection slow(m_port, 4096);
    ASSERT_TRUE(slow.Send(RequestText("GET", target)));
    auto gone = std::make_unique<Connection>(m_port, 4096);
    ASSERT_TRUE(gone->Send(RequestText("GET", target)));
    ASSERT_NE(gone->ReadUntil("HTTP/1.1 200").find("HTTP/1.1 200"), std::string::npos);
    gone.reset();  // leaves mid-answer
    for (int id = 0; id < 3; ++id) {
      const std::optional<Response> other = Get("/corvane.dll?Args?Id=" + std::to_string(id));
      ASSERT_TRUE(other);
      EXPECT_EQ(other->body(), std::to_string(id) + "|5|~");
    }
    const std::optional<Response> whole = slow.ReadResponse();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->chunked(), !length);
    std::string expected;
    for (int i = 0; i < 2000; ++i) expected.append(4000, static_cast<char>('a' + i % 26));
    EXPECT_TRUE(whole->body() == expected) << "body of " << whole->body().size() << " bytes differs";
    ASSERT_TRUE(slow.Send(RequestText("GET", "/tessik.dll?Args?Id=7")));
    const std::optional<Response> next = slow.ReadResponse();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body(), "7|5|~");
  }
}

// Work a call handed off its loop and no longer awaits (a lookup held by
// a name service that does not answer) does not hold up the host's stop:
// it runs on, its code still loaded, and ends on its own.
TEST_F(WebHostOnLoopTest, AStopDoesNotWaitForWorkHandedOffTheLoop) {
  const std::optional<Response> answer = Get("/tessik.dll?HandOff?Gate=handoff_gate");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->body(), "handed off");
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_root.Path("web/handoff_gate.waiting")); }, kWait));
  m_server->Stop();
  EXPECT_TRUE(WaitUntil([&] { return m_runEnded.load(); }, kWait)) << "the stop waits for the work";
  EXPECT_FALSE(fs::exists(m_root.Path("web/handoff_gate.ran")));
  WriteFile(m_root.Path("web/handoff_gate"), "");
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(m_root.Path("web/handoff_gate.returned")); }, kWait));
  m_thread.join();
}

// The thread that runs a request of the loop, as the echo extension's
// Thread command tells it (empty when no answer came).
std::string ThreadOfRequest(Connection& connection, const std::string& target) {
  if (!connection.Send(RequestText("GET", target))) return {};
  const std::optional<Response> answer = connection.ReadResponse();
  return answer ? answer->body() : std::string();
}

// A call that holds its loop's thread for many times the few milliseconds
// a loop's call takes, asleep as one that blocks or busy as one whose
// thread the scheduler has set aside on a shared machine, leaves the loop
// on that thread: the requests of the loop before, meanwhile (on another
// connection) and after all run there. A second thread that took the loop
// over meanwhile would run its fibers while the first still ran one.
TEST_F(WebHostOnLoopTest, ACallHoldingItsThreadKeepsTheLoopOnThatThread) {
  for (const std::string spin : {"0", "1"}) {
    SCOPED_TRACE(spin == "0" ? "asleep" : "busy");
    Connection held(m_port);
    const std::string loopThread = ThreadOfRequest(held, "/tessik.dll?Thread");
    ASSERT_FALSE(loopThread.empty());
    ASSERT_TRUE(held.Send(RequestText("GET", "/tessik.dll?Thread?Hold=300&Spin=" + spin)));
    Connection meanwhile(m_port);
    ASSERT_TRUE(meanwhile.Send(RequestText("GET", "/corvane.dll?Thread")));
    const std::optional<Response> holding = held.ReadResponse();
    ASSERT_TRUE(holding);
    EXPECT_EQ(holding->body(), loopThread);
    const std::optional<Response> other = meanwhile.ReadResponse();
    ASSERT_TRUE(other);
    EXPECT_EQ(other->body(), loopThread);
    EXPECT_EQ(ThreadOfRequest(held, "/tessik.dll?Thread"), loopThread);
    EXPECT_EQ(ThreadOfRequest(meanwhile, "/corvane.dll?Thread"), loopThread);
  }
}

// A host with small connection caps and one I/O loop, so that the loop's
// longest idle connection is the longest idle of all.
class WebHostCapsTest : public WebHostTest {
 protected:
  static constexpr size_t kPerAddress = 3;
  static constexpr size_t kTotal = 5;

  void AdjustOptions(WebServerOptions* options) override {
    options->ioThreads = 1;
    options->maxConnectionsPerAddress = kPerAddress;
    options->maxConnections = kTotal;
  }

  // A connection from `from` that has had one answer and now waits, kept
  // open (keep-alive); null when it was not served.
  std::unique_ptr<Connection> IdleConnection(const char* from) {
    auto connection = std::make_unique<Connection>(m_port, 0, from);
    if (!Served(*connection)) return nullptr;
    return connection;
  }

  static bool Served(Connection& connection) {
    if (!connection.Send(RequestText("GET", "/style.css"))) return false;
    const std::optional<Response> answer = connection.ReadResponse();
    return answer && answer->result_int() == 200;
  }
};

TEST_F(WebHostCapsTest, OneAddressHoldsAtMostItsCapWhileOthersAreServed) {
  std::vector<std::unique_ptr<Connection>> held;
  for (size_t i = 0; i < kPerAddress; ++i) {
    held.push_back(IdleConnection("127.0.0.2"));
    ASSERT_TRUE(held.back());
  }
  Connection beyond(m_port, 0, "127.0.0.2");
  EXPECT_TRUE(beyond.ClosedByServer());
  EXPECT_TRUE(IdleConnection("127.0.0.3"));
  EXPECT_TRUE(Served(*held.front()));

  // A connection that ends gives its address room again (once the host has
  // seen it end).
  held.pop_back();
  EXPECT_TRUE(WaitUntil([&] { return IdleConnection("127.0.0.2") != nullptr; }, kWait));
}

TEST_F(WebHostCapsTest, AtTheTotalCapTheLongestIdleConnectionGivesWay) {
  std::vector<std::unique_ptr<Connection>> held;
  for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"}) {
    held.push_back(IdleConnection(from));
    ASSERT_TRUE(held.back());
  }
  EXPECT_TRUE(IdleConnection("127.0.0.7"));
  EXPECT_TRUE(held.front()->ClosedByServer());
  for (size_t i = 1; i < held.size(); ++i) EXPECT_TRUE(Served(*held[i])) << i;
}

TEST_F(WebHostCapsTest, AtTheTotalCapANewConnectionIsClosedWhileEveryOneIsBusy) {
  // Two calls run at the gate, three wait for a worker: none waits for a request.
  std::vector<std::unique_ptr<Connection>> calls;
  for (size_t i = 0; i < kTotal; ++i) {
    calls.push_back(std::make_unique<Connection>(m_port, 0, ("127.0.0." + std::to_string(2 + i)).c_str()));
    ASSERT_TRUE(calls.back()->Send(RequestText("GET", "/admin.dll?Stream?Gate=caps_gate")));
  }
  ASSERT_EQ(WaitForRunningCalls(calls, kAdminThreads), kAdminThreads);

  Connection beyond(m_port, 0, "127.0.0.9");
  EXPECT_TRUE(beyond.ClosedByServer());

  WriteFile(m_root.Path("web/caps_gate"), "");
  for (const auto& call : calls) EXPECT_NE(call->ReadUntil("0\r\n\r\n").find("second"), std::string::npos);
}

// A host on one loop, which sees a browser close a connection before it
// reads the request the browser sends next on another.
class WebHostAddressCapTest : public WebHostTest {
 protected:
  static constexpr size_t kPerAddress = 6;

  void AdjustOptions(WebServerOptions* options) override {
    options->ioThreads = 1;
    options->maxConnectionsPerAddress = kPerAddress;
  }
};

// Clients each opening a new connection for every request and closing it
// after the answer: each connection gives its slot back once the loop has
// seen it close, so a client holds at most two (the one it closed, until
// then, and its new one), and clients within half the cap are always
// answered.
TEST_F(WebHostAddressCapTest, ConnectionsTheClientClosedGiveTheirSlotsBack) {
  constexpr size_t kClients = kPerAddress / 2;
  constexpr int kRequestsEach = 100;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (size_t i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      for (int request = 0; request < kRequestsEach; ++request) {
        Connection connection(m_port, 0, "127.0.0.2");
        if (!connection.Send(RequestText("GET", "/style.css"))) continue;
        const std::optional<Response> answer = connection.ReadResponse();
        if (answer && answer->result_int() == 200) ++answered;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(answered.load(), static_cast<int>(kClients) * kRequestsEach);
}

// webhost as a child process with its own machine root.
class WebHostProcess {
 public:
  // Without `commandLineSite` webhost serves the sites of the settings store.
  explicit WebHostProcess(const MachineRoot& root, bool commandLineSite = true) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    m_pid = fork();
    if (m_pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      const std::string web = root.Path("web");
      if (commandLineSite) {
        execl(WEBHOST_PATH, "webhost", "--root", web.c_str(), "--port", "0", static_cast<char*>(nullptr));
      } else {
        execl(WEBHOST_PATH, "webhost", static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    close(out[1]);
    m_stdout = out[0];
  }
  ~WebHostProcess() {
    if (m_pid > 0 && !m_exited) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    close(m_stdout);
  }

  // The port from the "listening on" line; 0 when none comes.
  uint16_t WaitForPort() {
    std::string text;
    pollfd poller{m_stdout, POLLIN, 0};
    while (text.find('\n') == std::string::npos &&
           poll(&poller, 1, static_cast<int>(std::chrono::milliseconds(kWait).count())) > 0) {
      char buffer[256];
      const ssize_t got = read(m_stdout, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<size_t>(got));
    }
    const size_t colon = text.rfind(':');
    if (text.find("webhost: listening on ") != 0 || colon == std::string::npos) return 0;
    return static_cast<uint16_t>(std::stoi(text.substr(colon + 1)));
  }

  void Signal(int signal) { kill(m_pid, signal); }

  // The exit status, or -1 when the process does not end within the wait.
  int WaitForExit() {
    int status = 0;
    if (!WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, kWait)) return -1;
    m_exited = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t m_pid = -1;
  int m_stdout = -1;
  bool m_exited = false;
};

TEST(WorkerPool, RunsEveryTaskOnceWhetherAWorkerWasIdleOrAllWereBusy) {
  CWorkerPool pool(3);
  std::atomic<int> ran{0};
  // All workers held: what comes next queues, then runs once they free up.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(pool.Submit([released, &ran] {
      released.wait();
      ++ran;
    }));
  }
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(pool.Submit([&ran] { ++ran; }));
  release.set_value();
  // Then tasks from several threads at once, against workers going idle and
  // being woken again.
  std::vector<std::thread> submitters;
  for (int t = 0; t < 4; ++t) {
    submitters.emplace_back([&pool, &ran] {
      for (int i = 0; i < 2000; ++i) pool.Submit([&ran] { ++ran; });
    });
  }
  for (std::thread& submitter : submitters) submitter.join();
  const int expected = 3 + 20 + 4 * 2000;
  WaitUntil([&] { return ran >= expected; }, kWait);
  EXPECT_EQ(ran, expected);
  pool.Shutdown();
  EXPECT_EQ(ran, expected);
  EXPECT_FALSE(pool.Submit([&ran] { ++ran; }));
}

TEST(WorkerPool, ShutdownRunsWhatIsQueuedFirst) {
  CWorkerPool pool(1);
  std::promise<void> release;
  std::atomic<int> ran{0};
  ASSERT_TRUE(pool.Submit([future = release.get_future().share(), &ran] {
    future.wait();
    ++ran;
  }));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(pool.Submit([&ran] { ++ran; }));
  std::thread releaser([&pool, &release] {
    // Shutdown has begun once the pool refuses a task: the worker is still
    // busy then, with five tasks queued behind it.
    WaitUntil([&pool] { return !pool.Submit([] {}); });
    release.set_value();
  });
  pool.Shutdown();
  releaser.join();
  EXPECT_EQ(ran, 6);
}

// A stop leaves a busy off-loop thread to run what it holds, the tasks
// queued behind the one it runs included (their ends let go of what they
// hold), and takes nothing more; an idle one it joins.
TEST(OffLoopWorker, AStopLeavesABusyThreadToRunWhatItHolds) {
  std::atomic<int> ran{0};
  std::promise<void> started, release;
  auto worker = std::make_unique<COffLoopWorker>();
  ASSERT_TRUE(worker->TrySubmit([&started, future = release.get_future().share(), &ran] {
    started.set_value();
    future.wait();
    ++ran;
  }, 1));
  started.get_future().wait();
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(worker->TrySubmit([&ran] { ++ran; }, 2));
  EXPECT_FALSE(worker->TrySubmit([&ran] { ++ran; }, 2)) << "beyond its queue";
  EXPECT_TRUE(worker->Stop()) << "a busy thread was joined";
  EXPECT_FALSE(worker->TrySubmit([&ran] { ++ran; }, 2)) << "taken after the stop";
  worker.reset();
  release.set_value();
  EXPECT_TRUE(WaitUntil([&] { return ran == 3; }, kWait));

  COffLoopWorker idle;
  EXPECT_FALSE(idle.Stop());
}

TEST(WebHostProgram, SigtermStopsAcceptingFinishesTheRunningRequestAndTerminatesExtensions) {
  MachineRoot root;
  WebHostProcess webhost(root);
  const uint16_t port = webhost.WaitForPort();
  ASSERT_NE(port, 0);

  Connection idle(port);  // keep-alive connection waiting for its next request
  ASSERT_TRUE(idle.Send(RequestText("GET", "/notes.txt")));
  ASSERT_TRUE(idle.ReadResponse());
  Connection running(port);  // a streamed answer: the administration's calls run on workers
  ASSERT_TRUE(running.Send(RequestText("GET", "/admin.dll?Stream?Gate=gate")));
  ASSERT_NE(running.ReadUntil("first").find("first"), std::string::npos);

  webhost.Signal(SIGTERM);
  EXPECT_TRUE(WaitUntil([port] { return !Connection(port).connected(); }, kWait)) << "still accepting after SIGTERM";
  EXPECT_TRUE(idle.ClosedByServer());

  WriteFile(root.Path("web/gate"), "");
  const std::string whole = running.ReadUntil("0\r\n\r\n");
  EXPECT_NE(whole.find("second\r\n0\r\n\r\n"), std::string::npos) << whole;
  EXPECT_EQ(webhost.WaitForExit(), 0);
  EXPECT_EQ(ReadFile(root.Path("log/echo_terminated")), "terminated 1\n");
  EXPECT_NE(ReadAccessLogs(root.Path("log")).find("\"GET /admin.dll?Stream?Gate=gate HTTP/1.1\" 200 11\n"),
            std::string::npos);
}

TEST(WebHostProgram, AccessLogMasksPasswordsAndIsReopenedOnSighup) {
  MachineRoot root;
  WebHostProcess webhost(root);
  const uint16_t port = webhost.WaitForPort();
  ASSERT_NE(port, 0);
  const auto get = [port](const std::string& target) {
    Connection connection(port);
    connection.Send(RequestText("GET", target));
    return connection.ReadResponse();
  };
  ASSERT_TRUE(get("/admin.dll?Logon?LoginName=jane&Password=Tumble&newpassword2=Fumble"));
  const std::string masked = "\"GET /admin.dll?Logon?LoginName=jane&Password=***&newpassword2=*** HTTP/1.1\"";
  const std::string logged = WaitForAccessLogLine(root.Path("log"), masked);
  EXPECT_NE(logged.find(masked), std::string::npos) << logged;
  EXPECT_EQ(logged.find("umble"), std::string::npos) << logged;

  // A rotation moves the file away and sends SIGHUP: later lines go to a new
  // file, none to the moved one.
  const std::string rotated = root.Path("rotated");
  fs::create_directories(rotated);
  for (const auto& entry : fs::directory_iterator(root.Path("log"))) {
    if (entry.path().filename().string().rfind("access", 0) == 0) {
      fs::rename(entry.path(), rotated + "/" + entry.path().filename().string());
    }
  }
  webhost.Signal(SIGHUP);
  bool ended = false;
  const bool reopened = WaitUntil(
      [&] {
        ended = !get("/notes.txt");
        return ended ||
               ReadAccessLogs(root.Path("log")).find("\"GET /notes.txt HTTP/1.1\" 200 5\n") != std::string::npos;
      },
      kWait);
  ASSERT_FALSE(ended) << "webhost ended on SIGHUP";
  EXPECT_TRUE(reopened);
  webhost.Signal(SIGTERM);
  EXPECT_EQ(webhost.WaitForExit(), 0);
}

TEST(WebHostProgram, ServesTheSitesOfTheSettingsStoreAndStopsOnSigint) {
  MachineRoot root;
  const uint16_t port = FreePort();
  CRegistry registry = CRegistry::ForMachineRoot();
  const std::string site = std::string(kWebSitesKey) + "\\1";
  registry.WriteString(RegHive::kLocalMachine, site, "ServerBindings", "127.0.0.1:" + std::to_string(port) + ":");
  registry.WriteString(RegHive::kLocalMachine, site, "ServerName", "ads.example.net");
  registry.WriteString(RegHive::kLocalMachine, site + "\\ROOT", "Path", root.Path("web"));
  registry.WriteString(RegHive::kLocalMachine, site + "\\ROOT", "DefaultDoc", "Default.htm");
  registry.WriteString(RegHive::kLocalMachine, site + "\\ROOT/Velmora", "Path", root.Path("app"));
  registry.WriteDword(RegHive::kLocalMachine, site + "\\ROOT/Velmora", "AccessExecute", 1);
  registry.WriteDword(RegHive::kLocalMachine, site + "\\ROOT/Velmora", "Application", 1);

  WebHostProcess webhost(root, /*commandLineSite=*/false);
  ASSERT_EQ(webhost.WaitForPort(), port);
  const auto get = [port](const std::string& target) {
    Connection connection(port);
    connection.Send(RequestText("GET", target));
    return connection.ReadResponse();
  };
  const std::optional<Response> home = get("/");
  ASSERT_TRUE(home);
  EXPECT_EQ(home->body(), "<p>home</p>");
  const std::optional<Response> vars = get("/Velmora/Tessik.dll?Vars&SERVER_NAME&APPL_PHYSICAL_PATH");
  ASSERT_TRUE(vars);
  EXPECT_EQ(vars->body(), "SERVER_NAME=ads.example.net\nAPPL_PHYSICAL_PATH=" + root.Path("app") + "/\n");
  const std::optional<Response> noExecute = get("/tessik.dll");
  ASSERT_TRUE(noExecute);
  EXPECT_EQ(noExecute->result_int(), 403);

  webhost.Signal(SIGINT);
  EXPECT_EQ(webhost.WaitForExit(), 0);
}

}  // namespace
}  // namespace velmora
