// The administration as it runs in production: libadmin.so loaded by a real
// webhost at "/admin.dll", in a machine root with the templates and a real
// database, asked over real HTTP.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "admin/core/request/login_sessions.h"
#include "admin/core/testing/admin_test_support.h"
#include "admin/core/testing/webhost_test_support.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

using admin_testing::CAdminTestRoot;
using admin_testing::CHttpAnswer;
using admin_testing::CWebhost;

class AdminWebhostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_host = CWebhost::WithAdministration(m_root, ADMIN_LIBRARY_PATH);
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

  // The start page's text holds for whoever reads it: a logged-on operator
  // is not asked to log on.
  m_root.Execute("INSERT INTO login_sessions (login_id, session_id, session_last_access_dt) VALUES (0, ?, ?)",
                 {SessionKey("admin-session"), CDbValue(GetNow())});
  const CHttpAnswer operatorPage = m_host->Get("/admin.dll", "Cookie: SessionId=admin-session\r\n");
  EXPECT_NE(operatorPage.body.find("href=\"/admin.dll?Logout\""), std::string::npos);
  EXPECT_NE(operatorPage.body.find("class=\"about\""), std::string::npos);
  EXPECT_EQ(operatorPage.body.find("Log on"), std::string::npos);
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
      // A name that only looks like the browser's header.
      {"Sec_Fetch_Site: same-origin\r\n", 403},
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

// A page of another name whose owner points it at this machine (DNS
// rebinding) comes with that name as its Host and its Origin, and would be
// same-origin with what it asks: it is answered 421, neither logged on nor
// let write, whether it names the host in the Host field or in the
// target. The administration's own names, localhost and 127.0.0.1, log on
// and write as ever.
TEST_F(AdminWebhostTest, AnotherNameOfThisMachineNeitherLogsOnNorWrites) {
  m_root.Execute("INSERT INTO login_sessions (login_id, session_id, session_last_access_dt) VALUES (0, ?, ?)",
                 {SessionKey("admin-session"), CDbValue(GetNow())});
  const std::string session = "Cookie: SessionId=admin-session\r\n";
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  const std::string logon = "MfcISAPICommand=LogonUser&LoginName=Administrator&LoginPassword=Tumble";
  const std::string mallory = "MfcISAPICommand=AddUser&LoginName=mallory&LoginPassword=pw";
  const std::string port = std::to_string(m_host->port());
  const auto users = [&] { return m_root.QueryValue("SELECT COUNT(*) FROM logins").AsInt64(); };
  const int64_t before = users();

  for (const std::string name : {"rebind.example", "localhost.rebind.example", "127.0.0.1.rebind.example"}) {
    const std::string origin = "Origin: http://" + name + ":" + port + "\r\n";
    const std::string page = "Host: " + name + ":" + port + "\r\n" + origin;
    const CHttpAnswer logonAnswer = m_host->Post("/admin.dll", page + "Cookie: Cookies=Enabled\r\n" + form, logon);
    EXPECT_EQ(logonAnswer.status, 421) << name << "\n" << logonAnswer.head;
    EXPECT_EQ(logonAnswer.head.find("SessionId="), std::string::npos) << name;
    EXPECT_EQ(m_host->Post("/admin.dll", page + session + form, mallory).status, 421) << name;
    EXPECT_EQ(m_host->Post("http://" + name + ":" + port + "/admin.dll", origin + session + form, mallory).status, 421)
        << name;
  }
  EXPECT_EQ(users(), before);

  int64_t added = 0;
  for (const std::string name : {"localhost", "127.0.0.1"}) {
    const std::string page = "Host: " + name + ":" + port + "\r\nOrigin: http://" + name + ":" + port + "\r\n";
    const CHttpAnswer logonAnswer = m_host->Post("/admin.dll", page + "Cookie: Cookies=Enabled\r\n" + form, logon);
    EXPECT_EQ(logonAnswer.status, 302) << name << "\n" << logonAnswer.head;
    EXPECT_NE(logonAnswer.head.find("\r\nSet-Cookie: SessionId="), std::string::npos) << name;
    const std::string user = "MfcISAPICommand=AddUser&LoginPassword=pw&LoginName=user" + std::to_string(added);
    EXPECT_EQ(m_host->Post("/admin.dll", page + session + form, user).status, 303) << name;
    EXPECT_EQ(users(), before + ++added) << name;
  }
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
      EXPECT_NE(answer.body.find("or address must not hold line breaks"), std::string::npos) << command << c.image;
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
