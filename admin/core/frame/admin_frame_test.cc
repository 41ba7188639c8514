// The administration framework against a real database made by velmora-db
// and the real templates: dispatch, the request context and the caller, the
// page frame, lists, cookies and redirects, on each provider.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "admin/core/base/display_text.h"
#include "admin/core/base/page_text.h"
#include "admin/core/extension/admin_extension.h"
#include "admin/core/frame/command_frame.h"
#include "admin/core/request/connection_pool.h"
#include "admin/core/request/login_lookup.h"
#include "admin/core/request/login_sessions.h"
#include "admin/core/request/request_cookies.h"
#include "admin/core/testing/admin_test_support.h"
#include "shared/db/sql_date.h"
#include "shared/log/clock.h"
#include "tests/support/process_test_support.h"

namespace velmora {
namespace {

using admin_testing::CAdminTestRoot;
using admin_testing::CFakeRequest;
using Variables = std::map<std::string, std::string>;

// The size passed is one less than the zero-filled buffer, so its last byte stays a terminator
// even when the name is cut short.
std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// Each search resumes one past the last match, so overlapping pieces are counted too: "aaa" holds
// "aa" twice.
size_t Count(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t pos = text.find(piece); pos != std::string::npos; pos = text.find(piece, pos + 1)) ++count;
  return count;
}

class AdminFrameTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    m_root = std::make_unique<CAdminTestRoot>(GetParam());
    m_extension = std::make_unique<CAdminExtension>();
  }
  // The clock is reset first so that later tests read real time again. The extension then goes
  // before the root it was built on, in reverse order of SetUp.
  void TearDown() override {
    SetClock(nullptr);
    m_extension.reset();
    m_root.reset();
  }

  // A whole request through the extension's dispatch.
  std::unique_ptr<CFakeRequest> Run(const std::string& query, const Variables& variables = {},
                                    const std::string& method = "GET", const std::string& body = {}) {
    auto request = std::make_unique<CFakeRequest>(query, 1, method, body);
    for (const auto& [name, value] : variables) request->variables[name] = value;
    m_extension->HttpExtensionProc(request.get());
    return request;
  }

  // A running command's context, for calling the framework's routines
  // directly: its request context now, ended when it goes.
  struct CCommand {
    // The comma expression writes the variables into the request before the context is built from
    // it, so the context and the scope see them. This works only because the members are declared
    // as request, context, scope and are initialised in that order.
    CCommand(CAdminExtension* extension, const Variables& variables)
        : request(""), context((Apply(&request, variables), &request)), scope(extension->Contexts(), &context) {}
    static void Apply(CFakeRequest* request, const Variables& variables) {
      for (const auto& [name, value] : variables) request->variables[name] = value;
    }
    // The request with its context, as the runner hands them on.
    CAdminRequest Request() { return {&context, scope.Context()}; }

    CFakeRequest request;
    CHttpServerContext context;
    // Declared last, the scope is destroyed first, ending the request context while the context
    // and the request it refers to still exist.
    CRequestScope scope;
  };
  std::unique_ptr<CCommand> Begin(const Variables& variables = {}) {
    return std::make_unique<CCommand>(m_extension.get(), variables);
  }

  std::unique_ptr<CAdminTestRoot> m_root;
  std::unique_ptr<CAdminExtension> m_extension;
};

// ---- Dispatch and the start page --------------------------------------

TEST_P(AdminFrameTest, StartPageForNobodyShowsOnlyTheLogonLink) {
  const auto page = Run("");
  EXPECT_EQ(page->status, "200 OK");
  EXPECT_EQ(page->Header("Pragma").value_or(""), "No-cache");
  EXPECT_EQ(page->Header("Content-Type").value_or(""), "text/html; charset=utf-8");
  const std::string& body = page->body;
  EXPECT_NE(body.find("<title>Remote Administration - Home</title>"), std::string::npos);
  EXPECT_NE(body.find("<a class=\"logon\" href=\"/admin.dll?Logon\">Log on</a>"), std::string::npos);
  EXPECT_NE(body.find("<a class=\"brand\" href=\"/admin.dll\">"), std::string::npos);
  EXPECT_NE(body.find("<section class=\"about\">"), std::string::npos);
  EXPECT_EQ(body.find("class=\"result"), std::string::npos);  // no return-code box
  EXPECT_EQ(Count(body, "display:inline"), 0u);
  EXPECT_EQ(Count(body, "display:none"), 11u);  // ten menu entries and the settings menu
  EXPECT_EQ(Count(body, "display:block"), 1u);
  EXPECT_NE(body.find("style=\"display:block\">&nbsp;</div>"), std::string::npos) << "no user agent: an old browser";
  EXPECT_NE(body.find("href=\"/admin.dll?User\""), std::string::npos);
  EXPECT_NE(body.find("href=\"/admin.dll?Permission\""), std::string::npos);
  EXPECT_NE(body.find("href=\"Help/Velmora/Velmora.htm\""), std::string::npos);
  EXPECT_EQ(body.find("Href}"), std::string::npos) << "every link is filled";
  EXPECT_EQ(body.rfind("</html>\n"), body.size() - 8);
}

// The cases cover a bare argument with no command name, a lower-case command name, a value given
// by position alone, a negative code, and a POST whose body names the command in MfcISAPICommand.
TEST_P(AdminFrameTest, DispatchNamesCommandsAndArguments) {
  const struct {
    const char* method;
    const char* query;
    const char* body;
    const char* status;
    const char* contains;
  } cases[] = {
      {"GET", "ReturnCodeId=38", "", "200 OK", "You are logged on."},
      {"GET", "default?ReturnCodeId=38", "", "200 OK", "You are logged on."},
      {"GET", "Default?38", "", "200 OK", "You are logged on."},
      {"GET", "Default?ReturnCodeId=-5", "", "200 OK", "Choose an existing advertiser for the order."},
      {"POST", "", "MfcISAPICommand=Default&ReturnCodeId=39", "200 OK", "You are logged out."},
  };
  for (const auto& c : cases) {
    const auto page = Run(c.query, {}, c.method, c.body);
    EXPECT_EQ(page->status, c.status) << c.method << " " << c.query;
    EXPECT_NE(page->body.find(c.contains), std::string::npos) << c.query;
  }
  // A code that is no number is no request (it would read as 0).
  EXPECT_EQ(Run("Default?ReturnCodeId=abc")->status, "400 Bad Request");
  EXPECT_EQ(m_extension->Settings().m_nDbKind, GetParam());
  // The version block is filled by the extension itself; the test checks only its description
  // text.
  CExtensionVersion version;
  ASSERT_TRUE(m_extension->GetExtensionVersion(&version));
  EXPECT_STREQ(version.m_szDescription, "Admin Extension");
}

// A command that runs until the test lets it end, to show that commands run
// one at a time.
class CSlowExtension : public CAdminExtension {
 public:
  // Slow takes one long argument Id, which defaults to "0" when the query omits it.
  CSlowExtension() { AddCommand("Slow", &CSlowExtension::Slow, {LongArg("Id", "0")}); }

  void Slow(CHttpServerContext* pCtxt, int32_t id) {
    CCommandFrame frame(Contexts(), pCtxt);
    // The count is raised before the wait, so a second command running at the same time would show
    // 2 here and in m_maxRunning.
    const int running = ++m_running;
    const CAdoConnection* connection = frame.Context().m_pConnection.get();
    m_maxRunning = std::max(m_maxRunning.load(), running);
    // Counts the runs whose frame came with a connection; the test expects both commands to have
    // had one.
    m_contexts.fetch_add(connection != nullptr ? 1 : 0);
    {
      std::unique_lock<std::mutex> lock(m_gateMutex);
      // The predicate covers spurious wake-ups. It also covers a gate opened before this command
      // reaches the wait: because m_gateOpen stays true, the later command never blocks.
      m_gateOpened.wait(lock, [this] { return m_gateOpen; });
    }
    // The command that waited for this one did not take its connection.
    if (frame.Context().m_pConnection.get() == connection) m_ownContext.fetch_add(1);
    *pCtxt << "slow " << std::to_string(id);
    --m_running;
  }

  // Sets the flag under the mutex the waiters use, so a waiter cannot miss the notification
  // between its check and its sleep.
  void OpenGate() {
    std::lock_guard<std::mutex> lock(m_gateMutex);
    m_gateOpen = true;
    m_gateOpened.notify_all();
  }

  std::atomic<int> m_running{0};
  std::atomic<int> m_maxRunning{0};
  std::atomic<int> m_contexts{0};
  std::atomic<int> m_ownContext{0};

 private:
  std::mutex m_gateMutex;
  std::condition_variable m_gateOpened;
  bool m_gateOpen = false;
};

TEST_P(AdminFrameTest, TwoCommandsAtOnceRunOneAfterTheOther) {
  CSlowExtension extension;
  CFakeRequest first("Slow?Id=1", 11);
  CFakeRequest second("Slow?Id=2", 12);
  std::thread a([&] { extension.HttpExtensionProc(&first); });
  // The first command is known to be inside Slow, and so holding the command lock, before the lock
  // is probed.
  ASSERT_TRUE(WaitUntil([&] { return extension.m_running.load() == 1; }));
  // A running command holds the command lock: any other waits for it.
  const bool lockFree = g_csCommand.try_lock();
  // A successful try_lock is undone at once, so the probe never leaves the lock held and hangs the
  // commands.
  if (lockFree) g_csCommand.unlock();
  EXPECT_FALSE(lockFree);
  // The second request starts while the first holds the lock. Opening the gate afterwards lets the
  // first finish, then the second passes straight through.
  std::thread b([&] { extension.HttpExtensionProc(&second); });
  extension.OpenGate();
  a.join();
  b.join();
  EXPECT_EQ(first.body, "slow 1");
  EXPECT_EQ(second.body, "slow 2");
  // A maximum of 1 shows that the second command entered Slow only after the first had left it.
  EXPECT_EQ(extension.m_maxRunning.load(), 1);
  EXPECT_EQ(extension.m_contexts.load(), 2);
  // Both commands saw the same connection before and after their wait, so neither took the
  // other's.
  EXPECT_EQ(extension.m_ownContext.load(), 2);
}

// ---- The header's return-code box ---------------------------------------

TEST_P(AdminFrameTest, ReturnCodeBoxInHeaderOrWizardPanel) {
  // A wizard panel template whose only content is the {ReturnCode} placeholder, so the test can
  // see whether the box lands inside it.
  m_root->WriteWebFile("Template/Admin/English/AdWizard.htm",
                       "<aside class=\"wizard\">{ReturnCode}</aside>");
  // With the wizard on, failed (-80) and information (46) boxes move into the panel at width 700
  // over one column. Succeeded (38) stays in the header at 100% over two columns. -999 has no box
  // anywhere.
  const struct {
    bool wizard;
    int32_t code;
    const char* box;        // "" for none
    bool inPanel;
    const char* width;
    const char* colSpan;
  } cases[] = {
      {false, -999, "", false, "", ""},
      {false, -80, "failed", false, "100%", "2"},
      {false, 38, "succeeded", false, "100%", "2"},
      {false, 46, "information", false, "100%", "2"},
      {true, -999, "", true, "", ""},
      {true, -80, "failed", true, "700", "1"},
      {true, 38, "succeeded", false, "100%", "2"},
      {true, 46, "information", true, "700", "1"},
  };
  for (const auto& c : cases) {
    const std::string where = std::string(c.wizard ? "wizard on, " : "wizard off, ") + std::to_string(c.code);
    const auto page = Run("Default?ReturnCodeId=" + std::to_string(c.code),
                          c.wizard ? Variables{{"HTTP_COOKIE", "LastStep=Order; AdWizard=On"}} : Variables{});
    const std::string& body = page->body;
    const size_t main = body.find("<main");
    const size_t panel = body.find("<aside class=\"wizard\">");
    const size_t box = body.find("<table class=\"result");
    ASSERT_NE(main, std::string::npos) << where;
    EXPECT_EQ(panel != std::string::npos, c.wizard) << where;
    EXPECT_EQ(body.find("{ReturnCode}"), std::string::npos) << where;
    if (c.box[0] == '\0') {
      EXPECT_EQ(box, std::string::npos) << where;
      if (c.wizard) {
        EXPECT_NE(body.find("<aside class=\"wizard\"></aside>"), std::string::npos) << where;
      }
      continue;
    }
    ASSERT_NE(box, std::string::npos) << where;
    EXPECT_EQ(body.find(std::string("<table class=\"result ") + c.box + "\" data-width=\"" + c.width + "\""), box)
        << where;
    EXPECT_NE(body.find(std::string("<td colspan=\"") + c.colSpan + "\">", box), std::string::npos) << where;
    EXPECT_EQ(Count(body, "<table class=\"result"), 1u) << where;
    // A box in the panel comes after the panel's opening tag; a box in the header comes before
    // <main.
    if (c.inPanel) {
      EXPECT_GT(box, panel) << where;
    } else {
      EXPECT_LT(box, main) << where;
    }
  }
}

TEST_P(AdminFrameTest, TitleAndWizardFollowTheCookieExactly) {
  const struct {
    const char* cookie;
    const char* title;
  } cases[] = {
      {"AdWizard=On", "Remote Administration - AdWizard - Home"},
      {"AdWizard=on", "Remote Administration - Home"},
      {"AdWizard=Off", "Remote Administration - Home"},
      {"NoAdWizard=On", "Remote Administration - Home"},
  };
  for (const auto& c : cases) {
    const auto page = Run("", {{"HTTP_COOKIE", c.cookie}});
    EXPECT_NE(page->body.find(std::string("<title>") + c.title + "</title>"), std::string::npos) << c.cookie;
  }
}

TEST_P(AdminFrameTest, DatabaseTextsAreEscapedAndUnknownCodesShowNoBox) {
  // A return code -900 in language 2 with markup in its text, to show that database texts are
  // HTML-escaped on the page.
  m_root->Execute("INSERT INTO return_codes (return_code_id, lang_id, return_code) VALUES (-900, 2, ?)",
                  {"Bad <b>input</b> & more"});
  auto page = Run("Default?ReturnCodeId=-900");
  EXPECT_NE(page->body.find("Bad &lt;b&gt;input&lt;/b&gt; &amp; more"), std::string::npos);
  // A code with no row in return_codes shows no box at all rather than an empty one.
  page = Run("Default?ReturnCodeId=-12345");
  EXPECT_EQ(page->body.find("class=\"result"), std::string::npos);

  // Texts follow the LangId setting; a language without texts leaves them empty.
  m_root->Execute("INSERT INTO language_texts (lang_text_id, lang_id, lang_text) VALUES (58, 5, 'Start')");
  CRegistry(m_root->Root() + "/registry")
      .WriteDword(RegHive::kLocalMachine, kParametersKey, "LangId", 5);
  // A new extension is made so the LangId written to the test registry is the one it uses.
  m_extension = std::make_unique<CAdminExtension>();
  page = Run("Default?ReturnCodeId=38");
  EXPECT_NE(page->body.find("<title>Remote Administration - Start</title>"), std::string::npos);
  // Code 38 has no text in language 5, so no box appears, and the logon link's text is empty too.
  EXPECT_EQ(page->body.find("class=\"result"), std::string::npos);
  EXPECT_NE(page->body.find("href=\"/admin.dll?Logon\"></a>"), std::string::npos);
}

// ---- The caller ----------------------------------------------------------

TEST_P(AdminFrameTest, UserOfThisMachineIsTakenByName) {
  const std::string host = HostName();
  ASSERT_FALSE(host.empty());
  const struct {
    std::string remoteUser;
    bool administrator;
  } cases[] = {
      {host + "\\Administrator", true},
      {"OTHER" + host + "\\Administrator", false},
      {host + "\\nobody-such", false},
      {"Administrator", false},
      {"\\Administrator", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto page = Run("", {{"REMOTE_USER", c.remoteUser}});
    const std::string& body = page->body;
    if (c.administrator) {
      EXPECT_NE(body.find("href=\"/admin.dll?Logout\">Logged on as Administrator</a>"), std::string::npos)
          << c.remoteUser;
      // The built-in login's global manage right opens the whole menu.
      EXPECT_EQ(Count(body, "display:inline"), 10u) << c.remoteUser;
      // For the administrator the settings menu shows as a block list, starting with the
      // BannerType entry.
      EXPECT_NE(body.find("style=\"display:block\">\n<ul>\n<li><a href=\"/admin.dll?BannerType\">"),
                std::string::npos)
          << c.remoteUser;
    } else {
      EXPECT_NE(body.find("href=\"/admin.dll?Logon\">Log on</a>"), std::string::npos) << c.remoteUser;
      EXPECT_EQ(Count(body, "display:inline"), 0u) << c.remoteUser;
    }
  }
}

TEST_P(AdminFrameTest, SessionCookieNamesTheCallerWhileInUse) {
  CFixedClock clock(CDateTime::FromParts(2026, 5, 4, 12, 0, 0));
  // A fixed clock makes the session ages exact; TearDown resets it.
  SetClock(&clock);
  m_root->Execute("INSERT INTO logins (login_id, login_name, login_password) VALUES (5, 'Ann <i>', 'x')");
  // Stores a session keyed by SessionKey(id) whose last access lies the given number of seconds
  // before the fixed now; a negative number puts it in the future.
  const auto addSession = [&](const char* id, int32_t loginId, long long secondsAgo) {
    m_root->Execute("INSERT INTO login_sessions (login_id, session_id, session_last_access_dt) VALUES (?, ?, ?)",
                    {loginId, SessionKey(id), CDbValue(clock.Now().AddSeconds(-secondsAgo))});
  };
  addSession("used900", 0, 900);
  addSession("used901", 0, 901);
  addSession("ann", 5, 10);
  addSession("future", 0, -60);
  m_root->Execute("INSERT INTO login_sessions (login_id, session_id, session_last_access_dt) VALUES (0, ?, NULL)",
                  {SessionKey("nodate")});

  const struct {
    const char* cookie;
    int32_t caller;
  } cases[] = {
      {"SessionId=used900", 0},
      {"SessionId=used901", LOGIN_ID_NONE},
      {"LastStep=Order; SessionId=ann", 5},
      {"SessionId=future", 0},
      {"SessionId=nodate", LOGIN_ID_NONE},
      {"SessionId=", LOGIN_ID_NONE},
      {"SessionId=x' OR '1'='1", LOGIN_ID_NONE},
      {"MySessionId=ann", LOGIN_ID_NONE},
      {"", LOGIN_ID_NONE},
  };
  for (const auto& c : cases) {
    auto command = Begin({{"HTTP_COOKIE", c.cookie}});
    EXPECT_EQ(command->Request().context.m_lLoginId, c.caller) << c.cookie;
  }
  // Each use moves the access time on, so the 900-second session is fresh now.
  EXPECT_EQ(m_root->QueryValue("SELECT session_last_access_dt FROM login_sessions WHERE session_id=?",
                               {SessionKey("used900")})
                .AsDate(),
            clock.Now());
  // The loop at 432 set the access time to now. After 900 more seconds the session is exactly at
  // the limit and still names login 0.
  clock.Advance(900);
  EXPECT_EQ(Begin({{"HTTP_COOKIE", "SessionId=used900"}})->Request().context.m_lLoginId, 0);

  // The login's name stands escaped in the header; without rights it sees no menu.
  const auto page = Run("", {{"HTTP_COOKIE", "SessionId=ann"}});
  EXPECT_NE(page->body.find(">Logged on as Ann &lt;i&gt;</a>"), std::string::npos);
  EXPECT_EQ(Count(page->body, "display:inline"), 0u);
}

// A login without any right is refused every page but its start page,
// which tells it, after its logon too, that it holds none yet and whom to
// ask; one right, or nobody logged on, and the start page says nothing of it.
TEST_P(AdminFrameTest, AStartPageTellsALoginWithoutRightsWhomToAsk) {
  m_root->Execute("INSERT INTO logins (login_id, login_name, login_password) VALUES (5, 'ann', 'x')");
  m_root->Execute("INSERT INTO login_sessions (login_id, session_id, session_last_access_dt) VALUES (5, ?, ?)",
                  {SessionKey("ann"), CDbValue(GetNow())});
  // The expected text is read from the database, so the test follows whatever return_codes holds
  // for RC_NO_RIGHT_YET.
  const std::string noRightYet = m_root->QueryValue("SELECT return_code FROM return_codes WHERE return_code_id=?",
                                                    {RC_NO_RIGHT_YET}).AsText();
  ASSERT_FALSE(noRightYet.empty());
  // Returns "kind: text" of the first result box, or "" without one. 21 is the length of `<table
  // class="result `, so the kind runs from there to the next quote. For `<table class="result
  // information" …` this gives "information".
  const auto box = [&](const std::string& query, const std::string& cookie) {
    const std::string body = Run(query, {{"HTTP_COOKIE", cookie}})->body;
    const size_t table = body.find("<table class=\"result ");
    if (table == std::string::npos) return std::string();
    // The cell text starts after the `">` that closes the td carrying colspan, and ends at </td>.
    const size_t cell = body.find("\">", body.find("<td colspan=", table)) + 2;
    return body.substr(table + 21, body.find('"', table + 21) - table - 21) + ": " +
           body.substr(cell, body.find("</td>", cell) - cell);
  };
  const std::string told = "information: " + HtmlEscape(noRightYet);
  // The logon's own code 38 and the bare start page both give way to the no-right text. A failure
  // such as -80 keeps its own box.
  EXPECT_EQ(box("Default?ReturnCodeId=38", "SessionId=ann"), told);
  EXPECT_EQ(box("", "SessionId=ann"), told);
  EXPECT_EQ(box("Default?ReturnCodeId=-80", "SessionId=ann"), "failed: You do not have the right to do this.");
  EXPECT_EQ(box("", ""), "") << "nobody logged on";

  // With this one permission row the login holds a right. The start page then shows code 38's own
  // text, and with no code it shows no box.
  m_root->Execute(
      "INSERT INTO login_permissions (login_id, perm_type_id, object_id, object_type_id, perm_binary) "
      "VALUES (5, 3, 4, 3, 16)");
  EXPECT_EQ(box("Default?ReturnCodeId=38", "SessionId=ann"), "succeeded: You are logged on.") << "a right on an order";
  EXPECT_EQ(box("", "SessionId=ann"), "");
}

TEST_P(AdminFrameTest, GlobalRightComesFromTheCallersRow) {
  m_root->Execute("INSERT INTO logins (login_id, login_name, login_password) VALUES (7, 'reader', 'x')");
  // Login 7 gets a global row with value 16, and login 8 the same row with a NULL value.
  m_root->Execute(
      "INSERT INTO login_permissions (login_id, perm_type_id, object_id, object_type_id, perm_binary) "
      "VALUES (7, 1, -1, 0, 16)");
  m_root->Execute("INSERT INTO logins (login_id, login_name, login_password) VALUES (8, 'nulls', 'x')");
  m_root->Execute(
      "INSERT INTO login_permissions (login_id, perm_type_id, object_id, object_type_id, perm_binary) "
      "VALUES (8, 1, -1, 0, NULL)");
  const std::string host = HostName();
  auto reader = Begin({{"REMOTE_USER", host + "\\reader"}});
  const CAdminRequest request = reader->Request();
  // LOGIN_ID_CURRENT resolves to the caller, login 7, whose own row gives 16. Login 0 reads 14
  // from its own row, not the caller's.
  EXPECT_EQ(m_extension->Rights().GetPermission(request, LOGIN_ID_CURRENT, -1, qvObjectTypeAll, PERM_TYPE_ALL), 16);
  EXPECT_EQ(m_extension->Rights().GetPermission(request, 0, -1, qvObjectTypeAll, PERM_TYPE_ALL), 14);
  // A NULL perm_binary reads as 0, and so does LOGIN_ID_NONE.
  EXPECT_EQ(m_extension->Rights().GetPermission(request, 8, -1, qvObjectTypeAll, PERM_TYPE_ALL), 0);
  EXPECT_EQ(m_extension->Rights().GetPermission(request, LOGIN_ID_NONE, -1, qvObjectTypeAll, PERM_TYPE_ALL), 0);
  // Read rights show the lists but not the management entries.
  const std::string header = m_extension->Frame().GetPageHeader(reader->Request(), RC_NONE);
  // 8 of the 10 menu entries show for read rights; the reload entry stays hidden.
  EXPECT_EQ(Count(header, "display:inline"), 8u);
  EXPECT_NE(header.find("style=\"display:none\"><a href=\"#\">Reload server data</a>"), std::string::npos);
}

// ---- Templates, lists, cookies, redirects, statements ---------------------

TEST_P(AdminFrameTest, TemplatesComeFromTheApplicationDirectoryInsideIt) {
  // A template under the request's APPL_PHYSICAL_PATH is preferred over the one from the settings'
  // directory.
  m_root->WriteWebFile("site/Template/Admin/English/Bottom.htm", "site bottom");
  m_root->WriteWebFile("Template/Admin/English/Nul.htm", std::string("before\0after", 12));
  auto fromSite = Begin({{"APPL_PHYSICAL_PATH", m_root->WebDir() + "/site/"}});
  EXPECT_EQ(m_extension->Frame().GetPageBottom(&fromSite->context), "site bottom");
  auto fromSettings = Begin();
  CHttpServerContext* pCtxt = &fromSettings->context;
  EXPECT_NE(m_extension->Frame().GetPageBottom(pCtxt).find("</html>"), std::string::npos);
  EXPECT_EQ(m_extension->Frame().LoadTemplate(pCtxt, "/Template/Admin/English/Nul.htm"), "before");
  // A missing file, an empty path and any path that climbs out of the template directory with ".."
  // all load as "".
  EXPECT_EQ(m_extension->Frame().LoadTemplate(pCtxt, "/Template/Admin/English/Missing.htm"), "");
  EXPECT_EQ(m_extension->Frame().LoadTemplate(pCtxt, ""), "");
  EXPECT_EQ(m_extension->Frame().LoadTemplate(pCtxt, "/../registry"), "");
  EXPECT_EQ(m_extension->Frame().LoadTemplate(pCtxt, "/Template/../../data/velmora.db"), "");
}

TEST_P(AdminFrameTest, ListsShowFiftyRowsFromThePosition) {
  // The recursive statement inserts advertisers 1 to 120, with angle brackets in the names to show
  // that row text is escaped.
  m_root->Execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120) "
      "INSERT INTO advertisers (ad_id, ad_name) SELECT i, 'Ad <' || i || '>' FROM n");
  auto command = Begin();
  CListRequest list;
  list.listTemplate = "<ul>{BeginRow}<li>{AdId} {AdName}</li>{EndRow}</ul>[{NextHref}|{DisplayPosition}|{RecordCount}]";
  list.sql = "SELECT * FROM advertisers WHERE ad_id <= ? ORDER BY ad_id";
  list.args = {120};
  list.listCommand = "Advertiser";
  const RowFiller fill = [](CAdoRecordset& rs, std::string* row) {
    CDbValue id, name;
    rs.GetFieldValue("ad_id", &id);
    rs.GetFieldValue("ad_name", &name);
    FillPlaceholder(row, "{AdId}", FieldDisplayText(id));
    FillPlaceholder(row, "{AdName}", FieldDisplayText(name));
  };
  const struct {
    int32_t position;
    size_t rows;
    const char* firstRow;
    const char* tail;
  } cases[] = {
      {1, 50, "<li>1 Ad &lt;1&gt;</li>", "[/admin.dll?Advertiser?Position=51|inline|120]"},
      {71, 50, "<li>71 Ad &lt;71&gt;</li>", "[#|inline|120]"},
      {101, 20, "<li>101 Ad &lt;101&gt;</li>", "[#|inline|120]"},
      // Past the end the note that says so stands in for the position line.
      {121, 0, "", "[#|none|120]"},
  };
  for (const auto& c : cases) {
    list.position = c.position;
    const std::string text = m_extension->Lists().BuildList(command->Request(), list, fill);
    EXPECT_EQ(Count(text, "<li>"), c.rows) << c.position;
    // Each filled row ends with CRLF after the template's row text.
    EXPECT_EQ(Count(text, "</li>\r\n"), c.rows) << c.position;
    if (c.rows > 0) {
      // The first row starts right after the four characters of "<ul>".
      EXPECT_EQ(text.find(c.firstRow), 4u) << c.position;
    }
    EXPECT_NE(text.find(std::string("</ul>") + c.tail), std::string::npos) << text;
  }
  list.args = {0};
  EXPECT_EQ(m_extension->Lists().BuildList(command->Request(), list, fill), "") << "no record, no list";
  list.sql = "SELECT * FROM no_such_table";
  list.args = {};
  EXPECT_EQ(m_extension->Lists().BuildList(command->Request(), list, fill), "");
}

// Pages past the middle of a list are read from its end: each page must
// still hold the rows of the whole list read in one statement, in its
// order. The order mixes directions, has ties on its first terms across
// page edges (nulls among them) and ends on names in mixed case and with
// accents; 123 rows, so the last page is short.
TEST_P(AdminFrameTest, ListPagesReadFromTheEndHoldTheWholeListsRows) {
  for (int i = 1; i <= 123; ++i) {
    // The name stem is chosen by i % 6, so equal stems in different cases and accented forms recur
    // throughout the list.
    const char* const stems[] = {"ad", "AD", "Ad", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", "zeta"};
    const std::string name = std::string(stems[i % 6]) + " " + std::to_string(i);
    m_root->Execute("INSERT INTO advertisers (ad_id, ad_name, writer_id, change_dt) VALUES (?, ?, ?, ?)",
                    {i, name, i % 3,
                     i % 4 == 0 ? CDbValue() : CDbValue(CDateTime::FromParts(2026, 1 + i % 2, 1))});
  }
  auto command = Begin();
  const std::string sql = "SELECT * FROM advertisers ORDER BY change_dt, writer_id DESC, ad_name ASC";
  CAdoConnection* connection = &command->Request().Connection();
  CAdoRecordset whole(connection);
  // The whole list read once, forward only, is the reference order every page must match.
  ASSERT_TRUE(whole.Open(sql, {}, connection, adOpenForwardOnly, adLockReadOnly));
  std::vector<std::string> ids;
  for (; !whole.IsEOF(); whole.MoveNext()) {
    CDbValue id;
    whole.GetFieldValue("ad_id", &id);
    ids.push_back(FieldDisplayText(id));
  }
  ASSERT_EQ(ids.size(), 123u);
  CListRequest list;
  list.listTemplate = "{BeginRow}{AdId} {EndRow}";
  list.sql = sql;
  list.listCommand = "Advertiser";
  const RowFiller fill = [](CAdoRecordset& rs, std::string* row) {
    CDbValue id;
    rs.GetFieldValue("ad_id", &id);
    FillPlaceholder(row, "{AdId}", FieldDisplayText(id));
  };
  // The positions sit around page edges and the list's middle. They include the last row (123) and
  // one past it (124), which must give an empty page.
  for (const int32_t position : {1, 37, 38, 39, 50, 51, 62, 73, 74, 100, 122, 123, 124}) {
    list.position = position;
    std::string expected;
    // Expected rows are ids[position-1] onward, for at most kListPageRows entries, stopping at the
    // end. With 50-row pages, position 100 expects rows 100 to 123.
    for (size_t i = position - 1; i < ids.size() && i < static_cast<size_t>(position - 1 + kListPageRows); ++i) {
      expected += ids[i] + " \r\n";
    }
    EXPECT_EQ(m_extension->Lists().BuildList(command->Request(), list, fill), expected) << position;
  }
}

TEST_P(AdminFrameTest, RowTextThatLooksLikeAFramePlaceholderStaysLiteral) {
  m_root->Execute("INSERT INTO advertisers (ad_id, ad_name) VALUES (1, ?), (2, ?)",
                  {"{RecordCount}", "{NextHref} {DisplayPosition}"});
  auto command = Begin();
  CListRequest list;
  list.listTemplate = "{RecordCount}|{BeginRow}<li>{AdName}</li>{EndRow}|{DisplayPosition}";
  list.sql = "SELECT * FROM advertisers ORDER BY ad_id";
  list.listCommand = "Advertiser";
  const RowFiller fill = [](CAdoRecordset& rs, std::string* row) {
    CDbValue name;
    rs.GetFieldValue("ad_name", &name);
    FillPlaceholder(row, "{AdName}", FieldDisplayText(name));
  };
  const std::string text = m_extension->Lists().BuildList(command->Request(), list, fill);
  // Row values that look like {RecordCount}, {NextHref} or {DisplayPosition} stay literal. Only
  // the template's own placeholders are filled: the count 2 and "none".
  EXPECT_EQ(text, "2|<li>{RecordCount}</li>\r\n<li>{NextHref} {DisplayPosition}</li>\r\n|none");
}

TEST_P(AdminFrameTest, ListPositionCookies) {
  const struct {
    int32_t position;
    const char* cookies;
    int32_t used;
    const char* setCookie;  // "" for none
  } cases[] = {
      {51, "AdvertPos=3", 51, "AdvertPos=51; path=/;"},
      {-1, "AdvertPos=3", 3, ""},
      {0, "XAdvertPos=9; AdvertPos=71", 71, ""},
      {-1, "AdvertPos=abc", 1, ""},
      {-1, "AdvertPos=-20", 1, ""},
      {-1, "", 1, ""},
  };
  for (const auto& c : cases) {
    CFakeRequest request("");
    request.variables["HTTP_COOKIE"] = c.cookies;
    CHttpServerContext context(&request);
    EXPECT_EQ(m_extension->Lists().ResolveListPosition(&context, c.position, "AdvertPos"), c.used) << c.cookies;
    m_extension->Lists().AddLastStepCookie(&context, "Advertiser");
    // Writing an empty answer sends the collected headers, so they can be compared as text.
    context.WriteClient({});
    // The position cookie, when there is one, comes before LastStep, which is added every time.
    const std::string expected = (c.setCookie[0] == '\0' ? std::string() : std::string("Set-Cookie: ") + c.setCookie + "\r\n") +
                                 "Set-Cookie: LastStep=Advertiser; path=/;\r\n";
    EXPECT_EQ(request.headers, expected) << c.cookies;
  }
}

TEST_P(AdminFrameTest, Redirects) {
  CFakeRequest byHeader("");
  CHttpServerContext headerContext(&byHeader);
  // A target containing CRLF is refused, so no extra header can be slipped in through it; the
  // clean target then succeeds.
  EXPECT_FALSE(RedirectByHeader(&headerContext, "/admin.dll?Order\r\nSet-Cookie: x=1"));
  ASSERT_TRUE(RedirectByHeader(&headerContext, "/admin.dll?Order"));
  headerContext.WriteClient({});
  EXPECT_EQ(byHeader.status, "302 Redirect");
  EXPECT_EQ(byHeader.Header("Location").value_or(""), "/admin.dll?Order");
  EXPECT_EQ(byHeader.body, "<HTML><HEAD><META HTTP-EQUIV=refresh CONTENT=0;URL=/admin.dll?Order\r\n></HEAD></HTML>");

  CFakeRequest byServer("");
  CHttpServerContext serverContext(&byServer);
  // The server-side redirect also writes a script that moves the window. A second redirect fails
  // once the first answer has gone out.
  ASSERT_TRUE(Redirect(&serverContext, "/admin.dll?ModifyCampaign?CampId=4&ReturnCodeId=34"));
  EXPECT_FALSE(Redirect(&serverContext, "/admin.dll")) << "the answer is already sent";
  EXPECT_EQ(byServer.status, "302 Redirect");
  EXPECT_EQ(byServer.body,
            "<HTML><HEAD><META HTTP-EQUIV=refresh CONTENT=0;URL=/admin.dll?ModifyCampaign?CampId=4&ReturnCodeId=34>"
            "<SCRIPT>window.location='/admin.dll?ModifyCampaign?CampId=4&ReturnCodeId=34';</SCRIPT></HEAD></HTML>");
}

TEST_P(AdminFrameTest, ContextStatementsAndScriptAddress) {
  auto command = Begin({{"SCRIPT_NAME", "/a b\"/admin.dll"}, {"HTTP_USER_AGENT", "Mozilla/3.0"}});
  // The space and the quote in SCRIPT_NAME are percent-encoded in the script address.
  EXPECT_EQ(command->Request().ScriptUrl(), "/a%20b%22/admin.dll");
  CAdoConnection& connection = command->Request().Connection();
  // It starts at 123 so the test sees it overwritten: 1 row on success, -1 on a failed statement.
  int32_t affected = 123;
  EXPECT_TRUE(connection.Execute("UPDATE logins SET writer_id=? WHERE login_id=?", {3, 0}, &affected));
  EXPECT_EQ(affected, 1);
  EXPECT_FALSE(connection.Execute("UPDATE no_such_table SET x=1", &affected));
  EXPECT_EQ(affected, -1);
  EXPECT_NE(m_extension->Frame().GetPageHeader(command->Request(), RC_NONE).find(">&nbsp;</div>"), std::string::npos);
  // The page's texts are read on the command's connection.
  EXPECT_EQ(m_extension->Frame().GetLanguageText(command->Request(), 58), "Home");
  EXPECT_EQ(m_extension->Frame().GetLanguageText(command->Request(), 4711), "");
  EXPECT_EQ(m_extension->Frame().GetReturnCodeText(command->Request(), 38), "You are logged on.");
  EXPECT_EQ(GetLoginIdByName(connection, "Administrator"), 0);
  // A name with quotes finds no login rather than matching any row.
  EXPECT_EQ(GetLoginIdByName(connection, "x' OR '1'='1"), LOGIN_ID_NONE);
  EXPECT_EQ(GetLoginName(connection, 0), "Administrator");
  EXPECT_EQ(GetLoginName(connection, 4711), "");

  // Without SCRIPT_NAME the address is made from the ImageSource setting;
  // each command keeps its own.
  auto bare = std::make_unique<CFakeRequest>("", 2);
  bare->variables.erase("SCRIPT_NAME");
  CHttpServerContext bareContext(bare.get());
  CRequestScope scope(m_extension->Contexts(), &bareContext);
  EXPECT_EQ(scope.Context().m_strScriptUrl, m_root->Root() + "/Admin.dll");
  EXPECT_EQ(command->Request().ScriptUrl(), "/a%20b%22/admin.dll");
}

TEST_P(AdminFrameTest, UnreachableDatabaseLeavesTheCallerNobody) {
  m_root->PointAtUnreachableDatabase();
  m_extension = std::make_unique<CAdminExtension>();
  // The page still answers 200, but with an empty title text and logon text, and it shows no error
  // text from the failed lookups.
  const auto page = Run("Default?ReturnCodeId=38", {{"HTTP_COOKIE", "SessionId=abc"}});
  EXPECT_EQ(page->status, "200 OK");
  EXPECT_NE(page->body.find("href=\"/admin.dll?Logon\"></a>"), std::string::npos);
  EXPECT_NE(page->body.find("<title>Remote Administration - </title>"), std::string::npos);
  EXPECT_EQ(page->body.find("Unspecified error"), std::string::npos) << "a failed lookup is no missing row";
}

// ---- Connections kept between requests -----------------------------------

TEST_P(AdminFrameTest, RequestsInARowAndAtOnceShareFewConnections) {
  m_root->Execute("INSERT INTO logins (login_id, login_name, login_password) VALUES (5, 'Ann', 'x')");
  m_root->Execute("INSERT INTO login_sessions (login_id, session_id, session_last_access_dt) VALUES (5, ?, ?)",
                  {SessionKey("ann"), CDbValue(GetClock().Now())});
  const Variables ann = {{"HTTP_COOKIE", "SessionId=ann"}};
  // Twenty requests one after another are all served on one opened connection, reused each time.
  for (int i = 0; i < 20; ++i) {
    const auto page = Run("", ann);
    ASSERT_NE(page->body.find(">Logged on as Ann</a>"), std::string::npos) << "request " << i;
  }
  EXPECT_EQ(m_extension->Contexts().Connections().OpenedCount(), 1u);

  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  // Six threads send ten requests each, 60 in all, with a distinct request id per thread. Every
  // one must still name Ann.
  for (uint32_t thread = 0; thread < 6; ++thread) {
    threads.emplace_back([&, thread] {
      for (int i = 0; i < 10; ++i) {
        CFakeRequest request("", 100 + thread);
        request.variables["HTTP_COOKIE"] = "SessionId=ann";
        m_extension->HttpExtensionProc(&request);
        if (request.body.find(">Logged on as Ann</a>") != std::string::npos) ++answered;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(answered.load(), 60);
  // However many ran at once, no more than kIdleAdminConnections were opened, and no more than
  // that are kept idle.
  EXPECT_LE(m_extension->Contexts().Connections().OpenedCount(), kIdleAdminConnections);
  EXPECT_LE(m_extension->Contexts().Connections().IdleCount(), kIdleAdminConnections);
}

TEST_P(AdminFrameTest, ConnectionWhoseServerSideEndedIsReplacedUnnoticed) {
  if (GetParam() != DB_KIND_POSTGRESQL) GTEST_SKIP() << "a database file has no server side";
  m_root->Execute("INSERT INTO logins (login_id, login_name, login_password) VALUES (5, 'Ann', 'x')");
  m_root->Execute("INSERT INTO login_sessions (login_id, session_id, session_last_access_dt) VALUES (5, ?, ?)",
                  {SessionKey("ann"), CDbValue(GetClock().Now())});
  const Variables ann = {{"HTTP_COOKIE", "SessionId=ann"}};
  ASSERT_NE(Run("", ann)->body.find(">Logged on as Ann</a>"), std::string::npos);
  // After one request exactly one connection is kept idle, the one the server ends below.
  ASSERT_EQ(m_extension->Contexts().Connections().IdleCount(), 1u);

  // The server ends every other session on the database: the kept one.
  EXPECT_EQ(m_root->QueryValue("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity "
                               "WHERE datname = current_database() AND pid <> pg_backend_pid()")
                .AsLong(),
            1);
  // The next request still answers normally. The second opened connection shows that the dead one
  // was replaced.
  const auto page = Run("", ann);
  EXPECT_EQ(page->status, "200 OK");
  EXPECT_NE(page->body.find(">Logged on as Ann</a>"), std::string::npos);
  EXPECT_EQ(m_extension->Contexts().Connections().OpenedCount(), 2u);
}

TEST_P(AdminFrameTest, ATransactionLeftOpenEndsWithItsRequest) {
  CConnectionPool pool;
  std::unique_ptr<CAdoConnection> connection = pool.Acquire(m_root->Provider(), m_root->ConnectionString());
  int32_t affected = 0;
  // A transaction is opened with an insert and then the connection is released without committing.
  ASSERT_TRUE(connection->BeginTrans());
  ASSERT_TRUE(connection->Execute("INSERT INTO logins (login_id, login_name, login_password) VALUES (9, 'x', 'x')",
                                  &affected));
  CAdoConnection* kept = connection.get();
  pool.Release(std::move(connection));

  connection = pool.Acquire(m_root->Provider(), m_root->ConnectionString());
  EXPECT_EQ(connection.get(), kept) << "the connection is kept";
  EXPECT_FALSE(connection->InTransaction());
  EXPECT_TRUE(m_root->QueryValue("SELECT login_name FROM logins WHERE login_id = 9").IsNull());
  pool.Release(std::move(connection));

  // Another configuration lets the kept connections go; a closed one is not kept.
  connection = pool.Acquire(m_root->Provider(), m_root->ConnectionString() + " ");
  EXPECT_EQ(pool.IdleCount(), 0u);
  connection->Close();
  pool.Release(std::move(connection));
  EXPECT_EQ(pool.IdleCount(), 0u);
}

VELMORA_INSTANTIATE_DB_TEST(AdminFrameTest);

}  // namespace
}  // namespace velmora
