// The administration as it runs in production: libadmin.so loaded by a real
// webhost at "/admin.dll", in a machine root with the templates and a real
// database, asked over real HTTP.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "admin/core/request/login_sessions.h"
#include "admin/core/testing/admin_test_support.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using admin_testing::CAdminTestRoot;

constexpr int kWaitMs = 20000;  // longest wait for the host; never a speed target

struct CHttpAnswer {
  int status = 0;
  std::string head;  // status line and header lines
  std::string body;
};

// webhost as a child serving the root's web/ on a free port; its standard
// error goes to `errorLog`.
class CWebhost {
 public:
  CWebhost(const std::string& webDir, const std::string& errorLog) {
    int out[2];
    if (pipe(out) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      const int err = open(errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (err >= 0) dup2(err, STDERR_FILENO);
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execl(WEBHOST_PATH, WEBHOST_PATH, "--root", webDir.c_str(), "--port", "0", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    m_out = out[0];
    const std::string line = ReadLine();
    const std::string prefix = "webhost: listening on ";
    if (line.compare(0, prefix.size(), prefix) == 0) m_port = std::stoi(line.substr(line.rfind(':') + 1));
  }
  ~CWebhost() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      int status = 0;
      waitpid(m_pid, &status, 0);
    }
    if (m_out >= 0) close(m_out);
  }
  int port() const { return m_port; }

  CHttpAnswer Get(const std::string& target, const std::string& headers = {}) const {
    return Send("GET " + target + " HTTP/1.1\r\n" + headers, {});
  }
  // A post of `body` with the header lines `headers` (each ending "\r\n").
  CHttpAnswer Post(const std::string& target, const std::string& headers, const std::string& body) const {
    return Send("POST " + target + " HTTP/1.1\r\n" + headers +
                    "Content-Length: " + std::to_string(body.size()) + "\r\n",
                body);
  }

 private:
  // `head`: the request line and header lines of the test's own.
  CHttpAnswer Send(const std::string& head, const std::string& body) const {
    CHttpAnswer answer;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string raw;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const std::string request = head + "Host: 127.0.0.1:" + std::to_string(m_port) + "\r\n" +
                                  "User-Agent: Mozilla/5.0 (X11; Linux x86_64)\r\nConnection: close\r\n\r\n" +
                                  body;
      if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[65536];
        pollfd poller{fd, POLLIN, 0};
        while (poll(&poller, 1, kWaitMs) > 0) {
          const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
          if (got <= 0) break;
          raw.append(buffer, static_cast<size_t>(got));
        }
      }
    }
    close(fd);
    const size_t headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos) return answer;
    answer.head = raw.substr(0, headEnd);
    answer.body = raw.substr(headEnd + 4);
    if (answer.head.size() > 12) answer.status = std::stoi(answer.head.substr(9, 3));
    return answer;
  }

  std::string ReadLine() {
    std::string line;
    char c = 0;
    pollfd poller{m_out, POLLIN, 0};
    while (poll(&poller, 1, kWaitMs) > 0 && read(m_out, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  pid_t m_pid = -1;
  int m_out = -1;
  int m_port = 0;
};

class AdminWebhostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_root.Root() + "/lib");
    fs::create_symlink(ADMIN_LIBRARY_PATH, m_root.Root() + "/lib/libadmin.so");
    m_host = std::make_unique<CWebhost>(m_root.WebDir(), m_root.Root() + "/log/webhost.err");
    ASSERT_GT(m_host->port(), 0) << "webhost did not start";
  }

  CAdminTestRoot m_root;
  std::unique_ptr<CWebhost> m_host;
};

TEST_F(AdminWebhostTest, StartPageAndItsAnswers) {
  const struct {
    const char* target;
    int status;
    const char* contains;
    const char* absent;
  } cases[] = {
      {"/admin.dll", 200, "<a class=\"logon\" href=\"/admin.dll?Logon\">Log on</a>", "class=\"result"},
      {"/admin.dll?ReturnCodeId=38", 200, "<td colspan=\"2\">You are logged on.</td>", "result failed"},
      {"/ADMIN.DLL?default?ReturnCodeId=-80", 200, "You do not have the right to do this.", "result succeeded"},
  };
  for (const auto& c : cases) {
    const CHttpAnswer answer = m_host->Get(c.target);
    EXPECT_EQ(answer.status, c.status) << c.target << "\n" << answer.head;
    EXPECT_NE(answer.body.find(c.contains), std::string::npos) << c.target;
    if (c.absent[0] != '\0') {
      EXPECT_EQ(answer.body.find(c.absent), std::string::npos) << c.target;
    }
  }
  const CHttpAnswer page = m_host->Get("/admin.dll");
  EXPECT_NE(page.head.find("\r\nContent-Type: text/html; charset=utf-8"), std::string::npos) << page.head;
  EXPECT_NE(page.head.find("\r\nPragma: No-cache"), std::string::npos) << page.head;
  EXPECT_NE(page.body.find("style=\"display:block\"></div>"), std::string::npos) << "no &nbsp; for Mozilla/5";

  // What the page names beside itself is served from the site.
  EXPECT_EQ(m_host->Get("/Css/Ad.css").status, 200);
  const CHttpAnswer image = m_host->Get("/Img/Yes.gif");
  EXPECT_EQ(image.status, 200);
  EXPECT_EQ(image.body.compare(0, 6, "GIF89a"), 0);
  EXPECT_EQ(m_host->Get("/Img/No.gif").status, 200);
}

TEST_F(AdminWebhostTest, AnswersAreNeitherKeptNorSniffed) {
  for (const char* target : {"/admin.dll", "/admin.dll?Logon", "/admin.dll?User"}) {
    const CHttpAnswer answer = m_host->Get(target);
    EXPECT_EQ(answer.status, 200) << target;
    EXPECT_NE(answer.head.find("\r\nCache-Control: no-store\r\n"), std::string::npos) << target << answer.head;
    EXPECT_NE(answer.head.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos) << target;
  }
}

TEST_F(AdminWebhostTest, WritesComeOnlyFromTheAdministrationsOwnPages) {
  m_root.Execute("INSERT INTO login_sessions (login_id, session_id, session_last_access_dt) VALUES (0, ?, ?)",
                 {SessionKey("admin-session"), CDbValue(GetNow())});
  const std::string session = "Cookie: SessionId=admin-session\r\n";
  const std::string own = "http://127.0.0.1:" + std::to_string(m_host->port());
  const auto users = [&] { return m_root.QueryValue("SELECT COUNT(*) FROM logins").AsInt64(); };
  const int64_t before = users();

  // Another site, another port of this host, a sandboxed page, and a form
  // body that is no form: refused before the command runs.
  const struct {
    std::string headers;
    int status;
  } refused[] = {
      {"Origin: http://evil.example\r\n", 403},
      {"Origin: http://127.0.0.1:1\r\n", 403},
      {"Origin: null\r\n", 403},
      {"Sec-Fetch-Site: same-site\r\n", 403},
      {"Sec-Fetch-Site: cross-site\r\n", 403},
      // A write by GET (an <img> of any page) from a browser that names no
      // page that asked for it, or names another page of this host.
      {"", 403},
      {"Sec-Fetch-Site: none\r\n", 403},
      {"Referer: " + own + "/demo/index.html\r\n", 403},
      {"Referer: " + own + "/tessik.dll?GetBanner?PageId=1&ContextType=iframe\r\n", 403},
  };
  for (const auto& c : refused) {
    const CHttpAnswer answer = m_host->Get("/admin.dll?AddUser?LoginName=mallory&LoginPassword=pw", session + c.headers);
    EXPECT_EQ(answer.status, c.status) << c.headers;
    EXPECT_NE(answer.body.find("taken only from the pages of this site"), std::string::npos) << c.headers;
  }
  const std::string body = "MfcISAPICommand=AddUser&LoginName=mallory&LoginPassword=pw";
  EXPECT_EQ(m_host->Post("/admin.dll", session + "Content-Type: text/plain\r\n", body).status, 415);
  EXPECT_EQ(users(), before);

  // The administration's own form (answered with the way on to its
  // result), and a link of its own pages, with and without Sec-Fetch-Site.
  EXPECT_EQ(m_host->Post("/admin.dll",
                         session + "Origin: " + own + "\r\nSec-Fetch-Site: same-origin\r\n"
                                   "Content-Type: application/x-www-form-urlencoded\r\n",
                         body)
                .status,
            303);
  EXPECT_EQ(users(), before + 1);
  EXPECT_EQ(m_host->Get("/admin.dll?AddUser?LoginName=trent&LoginPassword=pw", session + "Sec-Fetch-Site: same-origin\r\n")
                .status,
            200);
  EXPECT_EQ(users(), before + 2);
  EXPECT_EQ(m_host->Get("/admin.dll?AddUser?LoginName=peggy&LoginPassword=pw",
                        session + "Referer: " + own + "/admin.dll?User\r\n")
                .status,
            200);
  EXPECT_EQ(users(), before + 3);
  // A page that only reads is open to links from anywhere.
  EXPECT_EQ(m_host->Get("/admin.dll?User", session + "Sec-Fetch-Site: cross-site\r\n").status, 200);
}

TEST_F(AdminWebhostTest, BannerAddressesHoldNoControlCharacters) {
  m_root.Execute("INSERT INTO login_sessions (login_id, session_id, session_last_access_dt) VALUES (0, ?, ?)",
                 {SessionKey("admin-session"), CDbValue(GetNow())});
  m_root.Execute(
      "INSERT INTO banner_types (banner_type_id, banner_type_name, banner_type_width, banner_type_height) "
      "VALUES (1, 'Full', 468, 60)");
  m_root.Execute(
      "INSERT INTO banners (banner_id, banner_type_id, banner_flag_id, banner_name, banner_image_url, "
      "banner_redir_url, banner_html) VALUES (1, 1, 2, 'Plain', '/demo/banner1.gif', 'http://a.example/', 'x')");
  const std::string form = "Cookie: SessionId=admin-session\r\nOrigin: http://127.0.0.1:" +
                           std::to_string(m_host->port()) +
                           "\r\nSec-Fetch-Site: same-origin\r\nContent-Type: application/x-www-form-urlencoded\r\n";
  const auto post = [&](const std::string& command, const std::string& image, const std::string& redir) {
    return m_host->Post("/admin.dll", form,
                        "MfcISAPICommand=" + command + "&BannerId=1&BannerName=Plain&BannerTypeId=1&BannerFlagId=2" +
                            "&BannerImageUrl=" + image + "&BannerRedirUrl=" + redir + "&BannerHtml=x");
  };
  const auto stored = [&] {
    return m_root.QueryValue("SELECT banner_image_url || ' ' || banner_redir_url FROM banners WHERE banner_id = 1")
        .AsText();
  };
  const auto banners = [&] { return m_root.QueryValue("SELECT COUNT(*) FROM banners").AsInt64(); };

  // A line break would reach the Location line of an image answer and the
  // click cookie; every other control character is refused alike.
  const struct {
    const char* image;
    const char* redir;
  } refused[] = {
      {"/demo/banner1.gif%0D%0ASet-Cookie:+SessionId=planted;+path=/%0D%0AX-Injected:+yes", "http://a.example/"},
      {"/demo/banner1.gif", "http://a.example/%0Ax"},
      {"/demo/banner1.gif%09", "http://a.example/"},
      {"/demo/banner1.gif", "http://a.example/%00"},
      {"/demo/banner%7F1.gif", "http://a.example/"},
  };
  for (const auto& c : refused) {
    for (const char* command : {"UpdateBanner", "AddBanner"}) {
      const CHttpAnswer answer = post(command, c.image, c.redir);
      EXPECT_EQ(answer.status, 200) << command << " " << c.image << c.redir;
      EXPECT_NE(answer.body.find("An address must not hold line breaks"), std::string::npos) << command << c.image;
    }
  }
  EXPECT_EQ(stored(), "/demo/banner1.gif http://a.example/");
  EXPECT_EQ(banners(), 1);

  // Blanks, quotes and any other printable text stay the operator's choice.
  EXPECT_EQ(post("UpdateBanner", "/demo/banner%202.gif", "http://a.example/?q=%22a%22").status, 303);
  EXPECT_EQ(stored(), "/demo/banner 2.gif http://a.example/?q=\"a\"");
}

TEST_F(AdminWebhostTest, ScriptAddressFollowsTheRequestAndStaysSafe) {
  const CHttpAnswer page = m_host->Get("/%22%3E%3Cb%3E/admin.dll");
  ASSERT_EQ(page.status, 200) << page.head;
  EXPECT_NE(page.body.find("href=\"/%22%3E%3Cb%3E/admin.dll?Logon\""), std::string::npos);
  EXPECT_EQ(page.body.find("\"><b>"), std::string::npos);
}

}  // namespace
}  // namespace velmora
