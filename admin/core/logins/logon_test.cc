// Logging on and off, and the life of a session, through the extension's
// dispatch on a real database of each provider.
#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "admin/core/frame/command_frame.h"
#include "admin/core/logins/logon_test_support.h"
#include "admin/core/request/login_sessions.h"
#include "platform/registry/registry.h"
#include "platform/text/log_text.h"
#include "tests/support/process_test_support.h"

namespace velmora::admin_testing {
namespace {

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

using LogonTest = LogonDbTest;

// The processor time this thread has used, in seconds: the work a request
// did, whatever else the machine runs.
double CpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double ThreadCpuSeconds() { return CpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

TEST_P(LogonTest, LogonChecksInOrderAndKeepsTheNameOnly) {
  AddLogin("ann", "s3cret");
  AddLogin("plus", "a+b");
  AddLogin("blank", "a b");
  const struct {
    const char* cookies;
    const char* body;
    int32_t code;           // 0: logged on
    const char* nameShown;  // the form's name field after a failure
  } cases[] = {
      {"", "LoginName=ann&LoginPassword=s3cret", -74, "ann"},
      {"Cookies=enabled", "LoginName=ann&LoginPassword=s3cret", -74, "ann"},
      {"Cookies=Enabled", "LoginName=~&LoginPassword=s3cret", -69, ""},
      {"Cookies=Enabled", "LoginPassword=s3cret", -69, ""},
      {"Cookies=Enabled", "LoginName=ann&LoginPassword=~", -71, "ann"},
      {"Cookies=Enabled", "LoginName=ann", -71, "ann"},
      {"Cookies=Enabled", "LoginName=nobody&LoginPassword=s3cret", -72, "nobody"},
      {"Cookies=Enabled", "LoginName=ann&LoginPassword=wrong", -72, "ann"},
      {"Cookies=Enabled", "LoginName=ann' OR '1'='1&LoginPassword=x", -72, "ann&#39; OR &#39;1&#39;=&#39;1"},
      {"Cookies=Enabled", "LoginName=<b>ann&LoginPassword=s3cret", -72, "&lt;b&gt;ann"},
      // Posted values are decoded as the browser encoded them: "+" is a blank.
      {"Cookies=Enabled", "LoginName=plus&LoginPassword=a+b", -72, "plus"},
      {"Cookies=Enabled", "LoginName=blank&LoginPassword=a+b", 0, ""},
      {"Cookies=Enabled", "LoginName=plus&LoginPassword=a%2Bb", 0, ""},
      {"Cookies=Enabled", "LoginName=ann&LoginPassword=s3cret", 0, ""},
  };
  int address = 0;
  for (const auto& c : cases) {
    // Each from an address of its own: more failures than one address may
    // have in a row.
    const auto answer = Post(std::string("MfcISAPICommand=LogonUser&") + c.body, c.cookies,
                             {{"REMOTE_ADDR", "192.0.2." + std::to_string(++address)}});
    if (c.code == 0) {
      EXPECT_EQ(answer->status, "302 Redirect") << c.body;
      EXPECT_TRUE(SessionCookieSent(*answer).has_value()) << c.body;
      continue;
    }
    EXPECT_EQ(answer->status, "200 OK") << c.body;
    EXPECT_FALSE(SessionCookieSent(*answer).has_value()) << c.body;
    const std::string& page = answer->body;
    EXPECT_NE(page.find("<table class=\"result failed\""), std::string::npos) << c.body;
    EXPECT_NE(page.find("<td colspan=\"2\">" + ReturnCodeText(c.code) + "</td>"), std::string::npos) << c.body;
    EXPECT_NE(page.find("name=\"LoginName\" value=\"" + std::string(c.nameShown) + "\""), std::string::npos)
        << c.body;
    EXPECT_NE(page.find("name=\"LoginPassword\" value=\"\""), std::string::npos) << c.body;
    EXPECT_EQ(page.find("s3cret"), std::string::npos) << "no password in the page: " << c.body;
    EXPECT_NE(page.find("value=\"LogonUser\""), std::string::npos);
  }
  EXPECT_EQ(SessionRows(), 3);
}

TEST_P(LogonTest, UnknownNameCostsAsMuchAsAWrongPassword) {
  // At the interactive cost, so that the verification outweighs the rest of
  // the logon.
  SetLeastPasswordHashCostForTests(false);
  struct RestoreLeastCost {
    ~RestoreLeastCost() { SetLeastPasswordHashCostForTests(true); }
  } restore;
  AddLogin("ann", "s3cret");
  LogOn("warm", "up");  // the first unknown name also makes the stand-in hash
  const auto cost = [&](const char* name) {
    const double start = ThreadCpuSeconds();
    for (int round = 0; round < 2; ++round) EXPECT_EQ(LogOn(name, "wrong")->status, "200 OK");
    return ThreadCpuSeconds() - start;
  };
  const double known = cost("ann");
  const double unknown = cost("nobody");
  // Both run one hash verification; without it an unknown name took a
  // small fraction of the time.
  EXPECT_GT(unknown, known / 2) << "known " << known << " s, unknown " << unknown << " s";
}

TEST_P(LogonTest, SuccessLeadsByRightsWizardCookieOrReturnAddress) {
  AddLogin("manager", "pw", PERM_MANAGE);
  AddLogin("reader", "pw", PERM_READ);
  AddLogin("nobody", "pw");
  const struct {
    const char* name;
    const char* moreCookies;
    const char* redirUrl;  // nullptr: none posted
    const char* target;
  } cases[] = {
      {"manager", "", nullptr, "/admin.dll?AdWizardOn?ReturnCodeId=38"},
      {"manager", "AdWizard=Off", nullptr, "/admin.dll?Order?ReturnCodeId=38"},
      {"manager", "AdWizard=On", nullptr, "/admin.dll?AdWizardOn?ReturnCodeId=38"},
      {"reader", "", nullptr, "/admin.dll?ReturnCodeId=38"},
      {"reader", "AdWizard=Off", nullptr, "/admin.dll?Order?ReturnCodeId=38"},
      {"nobody", "AdWizard=Off", nullptr, "/admin.dll?ReturnCodeId=38"},
      {"reader", "", "/shop/cart.asp?item=4&qty=1", "/shop/cart.asp?item=4&qty=1"},
      {"reader", "", "http://evil.example/", "/admin.dll?ReturnCodeId=38"},
      {"reader", "", "//evil.example/", "/admin.dll?ReturnCodeId=38"},
  };
  for (const auto& c : cases) {
    std::string body = std::string("MfcISAPICommand=LogonUser&LoginName=") + c.name + "&LoginPassword=pw";
    if (c.redirUrl != nullptr) body += std::string("&RedirUrl=") + c.redirUrl;
    const auto answer = Post(body, std::string("Cookies=Enabled") + (c.moreCookies[0] ? "; " : "") + c.moreCookies);
    ASSERT_EQ(answer->status, "302 Redirect") << c.name;
    const std::optional<std::string> session = SessionCookieSent(*answer);
    ASSERT_TRUE(session.has_value()) << c.name;
    const std::optional<std::string> device = CookieSent(*answer, "LogonDevice");
    ASSERT_TRUE(device.has_value()) << c.name;
    EXPECT_EQ(answer->headers, std::string(kAdminAnswerHeaders) + "Location: " + std::string(c.target) +
                                   "\r\nSet-Cookie: SessionId=" + *session +
                                   "; path=/; HttpOnly; SameSite=Strict;\r\nSet-Cookie: LogonDevice=" + *device +
                                   "; path=/; Max-Age=31536000; HttpOnly; SameSite=Strict;\r\nContent-Length: " +
                                   std::to_string(answer->body.size()) + "\r\n")
        << c.name << " " << c.moreCookies;
    EXPECT_EQ(answer->body, "<HTML><HEAD><META HTTP-EQUIV=refresh CONTENT=0;URL=" + std::string(c.target) +
                                "\r\n></HEAD></HTML>");
    EXPECT_EQ(SessionRows("session_id=? AND login_id=?", {SessionKey(*session), LoginId(c.name)}), 1);
  }
}

TEST_P(LogonTest, SessionIsReusedForItsLoginAndReplacedForAnother) {
  AddLogin("ann", "pw");
  AddLogin("bob", "pw");
  const std::optional<std::string> ann = SessionCookieSent(*LogOn("ann", "pw"));
  ASSERT_TRUE(ann.has_value());

  // The same login again from the same browser keeps its session.
  const auto again = LogOn("ann", "pw", "SessionId=" + *ann);
  EXPECT_EQ(again->status, "302 Redirect");
  EXPECT_FALSE(SessionCookieSent(*again).has_value());
  EXPECT_EQ(SessionRows(), 1);

  // Another login from that browser gets a session of its own; ann's row is
  // left to expire.
  const std::optional<std::string> bob = SessionCookieSent(*LogOn("bob", "pw", "SessionId=" + *ann));
  ASSERT_TRUE(bob.has_value());
  EXPECT_NE(*bob, *ann);
  EXPECT_EQ(CallerShown("SessionId=" + *bob), "Logged on as bob");
  EXPECT_EQ(SessionRows(), 2);

  // The next logon purges every session idle for more than 900 seconds.
  m_clock.Advance(600);
  EXPECT_EQ(CallerShown("SessionId=" + *bob), "Logged on as bob");
  m_clock.Advance(301);
  ASSERT_TRUE(SessionCookieSent(*LogOn("bob", "pw")).has_value());
  EXPECT_EQ(SessionRows("session_id=?", {SessionKey(*ann)}), 0);
  EXPECT_EQ(SessionRows("session_id=?", {SessionKey(*bob)}), 1) << "used 301 seconds ago";
}

TEST_P(LogonTest, SessionEndsAfter900IdleSeconds) {
  AddLogin("ann", "pw");
  const std::string cookie = "SessionId=" + SessionCookieSent(*LogOn("ann", "pw")).value_or("");
  // Used every ten minutes, it never ends.
  for (int use = 0; use < 6; ++use) {
    m_clock.Advance(600);
    EXPECT_EQ(CallerShown(cookie), "Logged on as ann") << use;
  }
  m_clock.Advance(900);
  EXPECT_EQ(CallerShown(cookie), "Logged on as ann") << "900 seconds idle";
  m_clock.Advance(901);
  EXPECT_EQ(CallerShown(cookie), "Log on") << "901 seconds idle";
  EXPECT_EQ(SessionRows(), 1) << "an ended session waits for the next logon's purge";
}

TEST_P(LogonTest, StoredSessionKeyOpensNoSession) {
  AddLogin("ann", "pw");
  const std::string session = SessionCookieSent(*LogOn("ann", "pw")).value_or("");
  ASSERT_FALSE(session.empty());
  const std::string stored = m_root->QueryValue("SELECT session_id FROM login_sessions").AsText();
  EXPECT_EQ(stored, SessionKey(session));
  EXPECT_EQ(stored.find(session), std::string::npos) << "the row does not hold the cookie";
  EXPECT_EQ(CallerShown("SessionId=" + stored), "Log on") << "a copy of the table opens nothing";
  EXPECT_EQ(CallerShown("SessionId=" + session), "Logged on as ann");
}

TEST_P(LogonTest, QuoteInSessionCookieFindsNothingAndChangesNothing) {
  AddLogin("ann", "pw");
  ASSERT_TRUE(SessionCookieSent(*LogOn("ann", "pw")).has_value());
  for (const char* cookie : {"SessionId=x' OR '1'='1", "SessionId=x'; DELETE FROM login_sessions; --"}) {
    EXPECT_EQ(CallerShown(cookie), "Log on") << cookie;
    EXPECT_EQ(Get("Logout", cookie)->status, "302 Redirect");
    EXPECT_EQ(SessionRows(), 1) << cookie;
  }
}

TEST_P(LogonTest, LogoutEndsTheSessionOnly) {
  AddLogin("ann", "pw");
  const std::string cookie = "SessionId=" + SessionCookieSent(*LogOn("ann", "pw")).value_or("");
  const auto answer = Get("Logout", cookie);
  EXPECT_EQ(answer->status, "302 Redirect");
  EXPECT_EQ(answer->Header("Location").value_or(""), "/admin.dll?Logon?ReturnCodeId=39");
  EXPECT_NE(answer->headers.find("Set-Cookie: SessionId=; path=/; HttpOnly; SameSite=Strict;\r\nLocation: "),
            std::string::npos)
      << answer->headers;
  EXPECT_EQ(SessionRows(), 0);
  EXPECT_EQ(CallerShown(cookie), "Log on") << "the old cookie finds no row";

  // Without a session the answer is the same; a caller the web server names
  // stays that caller.
  const Variables windowsUser{{"REMOTE_USER", HostName() + "\\ann"}};
  EXPECT_EQ(Send("GET", "Logout", {}, "", windowsUser)->Header("Location").value_or(""),
            "/admin.dll?Logon?ReturnCodeId=39");
  EXPECT_NE(Send("GET", "", {}, "", windowsUser)->body.find(">Logged on as ann</a>"), std::string::npos);
}

TEST_P(LogonTest, LogonFormPlantsTheCookieAndShowsTheTipWhileTheDefaultPasswordHolds) {
  auto form = Get("Logon?LoginName=a%22b&LoginPassword=secret&ReturnCodeId=39");
  EXPECT_EQ(form->status, "200 OK");
  EXPECT_NE(form->headers.find("Pragma: No-cache\r\n"), std::string::npos);
  EXPECT_NE(form->headers.find("Set-Cookie: Cookies=Enabled; path=/; SameSite=Strict;\r\n"), std::string::npos)
      << "a page of another site cannot bring it back with its post";
  EXPECT_NE(form->headers.find("X-Frame-Options: DENY\r\n"), std::string::npos) << "no page may frame it";
  EXPECT_NE(form->headers.find("Content-Security-Policy: frame-ancestors 'none'\r\n"), std::string::npos);
  const std::string& page = form->body;
  EXPECT_NE(page.find("<title>Remote Administration - Log on</title>"), std::string::npos);
  EXPECT_NE(page.find("<td colspan=\"2\">You are logged out.</td>"), std::string::npos);
  EXPECT_NE(page.find("<aside class=\"tip\""), std::string::npos);
  EXPECT_LT(page.find("<aside class=\"tip\""), page.find("<form class=\"record logon\""));
  EXPECT_NE(page.find("action=\"/admin.dll\""), std::string::npos);
  EXPECT_NE(page.find("name=\"LoginName\" value=\"a&quot;b\""), std::string::npos);
  EXPECT_NE(page.find("name=\"LoginPassword\" value=\"\""), std::string::npos);
  EXPECT_EQ(page.find("secret"), std::string::npos);
  EXPECT_NE(page.find(">Login user</button>"), std::string::npos);
  EXPECT_NE(page.find("href=\"/admin.dll?Logon\">Cancel</a>"), std::string::npos);
  EXPECT_EQ(page.find('{'), std::string::npos) << "every placeholder is filled";

  // The tip follows the AdminPassword setting the database was made with.
  CRegistry(m_root->Root() + "/registry")
      .WriteString(RegHive::kLocalMachine, kParametersKey, "AdminPassword", "Other");
  EXPECT_EQ(Get("Logon")->body.find("<aside class=\"tip\""), std::string::npos);
  CRegistry(m_root->Root() + "/registry").DeleteValue(RegHive::kLocalMachine, kParametersKey, "AdminPassword");
  EXPECT_NE(Get("Logon")->body.find("<aside class=\"tip\""), std::string::npos);
  std::string hash;
  ASSERT_TRUE(HashPassword("changed", &hash));
  m_root->Execute("UPDATE logins SET login_password=? WHERE login_id=0", {hash});
  EXPECT_EQ(Get("Logon")->body.find("<aside class=\"tip\""), std::string::npos);
}

TEST_P(LogonTest, LogonRawRedirectsWithoutCheckingOrShowsTheForm) {
  const auto away = Post("MfcISAPICommand=LogonRaw&LoginName=x&LoginPassword=y&RedirUrl=/shop?a=1&b=2");
  EXPECT_EQ(away->status, "302 Redirect");
  EXPECT_EQ(away->headers.substr(0, away->headers.find("Content-Length")),
            std::string(kAdminAnswerHeaders) +
                "Set-Cookie: Cookies=Enabled; path=/; SameSite=Strict;\r\nLocation: /shop?a=1&b=2\r\n");
  const auto form = Post("MfcISAPICommand=LogonRaw&LoginName=x&LoginPassword=y&RedirUrl=https://evil.example/");
  EXPECT_EQ(form->status, "200 OK");
  EXPECT_NE(form->headers.find("Set-Cookie: Cookies=Enabled; path=/; SameSite=Strict;\r\n"), std::string::npos);
  EXPECT_NE(form->body.find("name=\"LoginName\" value=\"x\""), std::string::npos);
  EXPECT_EQ(form->body.find("class=\"result"), std::string::npos);
  EXPECT_EQ(SessionRows(), 0);
}

TEST_P(LogonTest, RefusedSessionStoreEndsAfterBoundedTries) {
  AddLogin("ann", "pw");
  m_root->Execute("ALTER TABLE login_sessions RENAME TO login_sessions_away");
  const auto answer = LogOn("ann", "pw");
  EXPECT_EQ(answer->status, "200 OK");
  EXPECT_FALSE(SessionCookieSent(*answer).has_value());
  EXPECT_NE(answer->body.find("<td colspan=\"2\">" + ReturnCodeText(RC_NO_CONTEXT) + "</td>"), std::string::npos);
  EXPECT_NE(answer->body.find("name=\"LoginName\" value=\"ann\""), std::string::npos);
}

TEST_P(LogonTest, FailedLogonsSlowOnlyTheirNameFromTheirAddress) {
  AddLogin("ann", "s3cret");
  AddLogin("bob", "pw");
  const std::string refused = Expected(RC_LOGIN_NOT_FOUND);
  // Five failures for a name from one address: the sixth logon there has to
  // wait, the right password too, but nobody else does.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Box(LogOn("ann", "wrong", {}, "198.51.100.7")->body), refused);
  EXPECT_EQ(Box(LogOn("ann", "s3cret", {}, "198.51.100.7")->body), refused);
  EXPECT_EQ(LogOn("ann", "s3cret", {}, "198.51.100.8")->status, "302 Redirect");
  EXPECT_EQ(LogOn("bob", "pw", {}, "198.51.100.7")->status, "302 Redirect");
  // Guesses for one name from many addresses hold up none of them.
  for (int i = 0; i < 5; ++i) LogOn("bob", "wrong", {}, "203.0.113." + std::to_string(i));
  EXPECT_EQ(LogOn("bob", "pw", {}, "203.0.113.99")->status, "302 Redirect");
  EXPECT_EQ(SessionRows(), 3);

  // The wait is a second after the fifth failure, and grows with each.
  m_clock.Advance(1);
  EXPECT_EQ(Box(LogOn("ann", "wrong", {}, "198.51.100.7")->body), refused);
  m_clock.Advance(1);
  EXPECT_EQ(Box(LogOn("ann", "s3cret", {}, "198.51.100.7")->body), refused);
  m_clock.Advance(1);
  EXPECT_EQ(LogOn("ann", "s3cret", {}, "198.51.100.7")->status, "302 Redirect");

  // A name of guesses from one address, to read in the log below.
  for (int i = 0; i < 5; ++i) LogOn("bob", "wrong", {}, "203.0.113.50");
  LogOn("bob", "pw", {}, "203.0.113.50");
  LogOn("guess0", "x", {}, "198.51.100.7");

  // Every checked failure has its level-1 line: the name cut and escaped,
  // the address, never a password.
  LogOn("eve%0Aforged" + std::string(300, 'e'), "hidden", {}, "192.0.2.9");
  const std::string log = ReadFile(m_root->Root() + "/log/ad26050412.log");
  EXPECT_EQ(CountOf(log, "Logon failed: login name \"bob\" from 203.0.113.50\r\n"), 5u) << "five checked";
  EXPECT_NE(log.find("Logon failed: login name \"guess0\" from 198.51.100.7\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Logon failed: login name \"eve\\x0Aforged" + std::string(kLogTextMaxChars - 10, 'e') +
                     std::string(kLogTextCutMark) + "\" from 192.0.2.9\r\n"),
            std::string::npos)
      << log;
  for (const char* password : {"wrong", "hidden", "s3cret"}) EXPECT_EQ(log.find(password), std::string::npos) << password;
}

TEST_P(LogonTest, APasswordIsVerifiedOutsideTheCommandLockAndNotAtAllOnceRefused) {
  ASSERT_EQ(CRegistry::ForMachineRoot().WriteDword(RegHive::kLocalMachine, kParametersKey, "LogonFailureLimit", 1),
            RegStatus::kOk);
  m_extension = std::make_unique<CAdminExtension>();
  // At the interactive cost, so that the verification outweighs the rest.
  SetLeastPasswordHashCostForTests(false);
  struct RestoreLeastCost {
    ~RestoreLeastCost() { SetLeastPasswordHashCostForTests(true); }
  } restore;
  AddLogin("ann", "s3cret");

  // While another command holds the lock, the logon's verification runs.
  std::unique_ptr<CFakeRequest> answer;
  {
    std::unique_lock<std::mutex> command(g_csCommand);
    std::thread logon([&] { answer = LogOn("ann", "wrong"); });
    clockid_t cpu{};
    ASSERT_EQ(pthread_getcpuclockid(logon.native_handle(), &cpu), 0);
    double used = 0;
    WaitUntil(
        [&] {
          used = CpuSeconds(cpu);
          return used >= 0.05;
        },
        std::chrono::seconds(30));
    EXPECT_GE(used, 0.05) << "the logon did no work before the command lock was free";
    command.unlock();
    logon.join();
  }
  EXPECT_EQ(Box(answer->body), Expected(RC_LOGIN_NOT_FOUND));

  // With a limit of one, that failure makes the name wait at its address:
  // the next logon there is refused without a verification, which costs as
  // much as this one of another address.
  double start = ThreadCpuSeconds();
  LogOn("nobody", "x", {}, "192.0.2.50");
  const double verification = ThreadCpuSeconds() - start;
  start = ThreadCpuSeconds();
  EXPECT_EQ(Box(LogOn("ann", "s3cret")->body), Expected(RC_LOGIN_NOT_FOUND));
  const double refusal = ThreadCpuSeconds() - start;
  EXPECT_LT(refusal, verification / 4) << "verification " << verification << " s, refusal " << refusal << " s";
}

// Behind a proxy on the same machine every browser has one address: a
// browser that an operator logged on from before proves it with its
// LogonDevice cookie, and is not held up by the guesses of others.
TEST_P(LogonTest, ABrowserALoginLoggedOnFromBeforeIsNotHeldUpByOthersFailures) {
  AddLogin("ann", "s3cret");
  AddLogin("bob", "pw");
  const auto first = LogOn("ann", "s3cret", {}, "127.0.0.1");
  ASSERT_EQ(first->status, "302 Redirect");
  const std::string device = CookieSent(*first, "LogonDevice").value_or("");
  ASSERT_FALSE(device.empty()) << first->headers;

  const std::string refused = Expected(RC_LOGIN_NOT_FOUND);
  for (int i = 0; i < 12; ++i) LogOn("ann", "guess", {}, "127.0.0.1");
  for (int i = 0; i < 5; ++i) LogOn("bob", "guess", {}, "127.0.0.1");
  EXPECT_EQ(Box(LogOn("ann", "s3cret", {}, "127.0.0.1")->body), refused);
  EXPECT_EQ(LogOn("ann", "s3cret", "LogonDevice=" + device, "127.0.0.1")->status, "302 Redirect");
  // The cookie proves its own name only, and only as it was signed.
  std::string forged = device;
  forged.back() = forged.back() == 'A' ? 'B' : 'A';
  for (const auto& [name, password, cookie] :
       {std::tuple<std::string, std::string, std::string>{"bob", "pw", device},
        {"ann", "s3cret", forged},
        {"ann", "s3cret", "0123456789abcdef0123456789abcdef.AAAAAAAAAAAAAAAAAAAAAA"}}) {
    EXPECT_EQ(Box(LogOn(name, password, "LogonDevice=" + cookie, "127.0.0.1")->body), refused) << name << cookie;
  }
}

// Password checks run apart from the request's worker, a few at a time
// with a short queue shared fairly by login name, every name no login has
// in one share. A made-up name that finds the queue full of made-up names,
// from as many addresses as there are places, is answered at once with
// -102 and "503" and its password is not checked; a login's name takes the
// place of the newest of them, which is answered so instead, and is
// checked. A logon that has to wait after its failures takes no place.
TEST_P(LogonTest, AFullChecksQueueTurnsMadeUpNamesAwayButNotALoginsName) {
  AddLogin("ann", "s3cret");
  for (int i = 0; i < 5; ++i) LogOn("ann", "wrong", {}, "198.51.100.66");
  std::vector<std::unique_ptr<CFakeRequest>> checked;
  const auto logon = [&](uint32_t connId, const std::string& name, const std::string& password,
                         const std::string& from) {
    auto request = std::make_unique<CFakeRequest>(
        "", connId, "POST", "MfcISAPICommand=LogonUser&LoginName=" + name + "&LoginPassword=" + password);
    request->variables["HTTP_COOKIE"] = "Cookies=Enabled";
    request->variables["REMOTE_ADDR"] = from;
    request->deferrable = true;
    EXPECT_EQ(m_extension->HttpExtensionProc(request.get()), HSE_STATUS_PENDING) << name;
    return request;
  };
  std::unique_ptr<CFakeRequest> waiting, guessBeyond, annBeyond;
  {
    // The checks, done, wait for the command lock: both threads and the
    // whole queue stay taken, each made-up name from a network of its own.
    // The answers turned away wait for the lock as well, apart from the
    // request's worker.
    std::unique_lock<std::mutex> command(g_csCommand);
    const size_t capacity = kPasswordCheckThreads + kPasswordCheckQueue;
    for (size_t i = 0; i < capacity; ++i) {
      if (i + 1 == capacity) waiting = logon(97, "ann", "s3cret", "198.51.100.66");
      checked.push_back(logon(static_cast<uint32_t>(10 + i), "guess" + std::to_string(i), "wrong",
                              "203.0." + std::to_string(10 + i) + ".1"));
    }
    guessBeyond = logon(98, "guess98", "wrong", "203.0.98.1");
    annBeyond = logon(99, "ann", "s3cret", "198.51.100.1");
  }
  guessBeyond->WaitUntilDone();
  EXPECT_EQ(guessBeyond->status, "503 Service Unavailable");
  EXPECT_EQ(guessBeyond->Header("Retry-After").value_or("none"), "1");
  EXPECT_EQ(Box(guessBeyond->body), Expected(RC_LOGON_BUSY));
  EXPECT_NE(guessBeyond->body.find("name=\"LoginName\" value=\"guess98\""), std::string::npos);
  annBeyond->WaitUntilDone();
  EXPECT_EQ(annBeyond->status, "302 Redirect");
  waiting->WaitUntilDone();
  EXPECT_EQ(waiting->status, "200 OK");
  EXPECT_EQ(Box(waiting->body), Expected(RC_LOGIN_NOT_FOUND));
  for (size_t i = 0; i < checked.size(); ++i) {
    checked[i]->WaitUntilDone();
    const bool newest = i + 1 == checked.size();
    EXPECT_EQ(Box(checked[i]->body), Expected(newest ? RC_LOGON_BUSY : RC_LOGIN_NOT_FOUND)) << i;
  }
  // A busy answer is no failed logon: that address may still try five
  // times.
  for (int i = 0; i < 4; ++i) LogOn("ann", "wrong", {}, "203.0.98.1");
  EXPECT_EQ(LogOn("ann", "s3cret", {}, "203.0.98.1")->status, "302 Redirect");
}

// A flood of made-up names from one address starts no fresh count with each
// name: once over the free failures, every logon from that address waits,
// while the same login from elsewhere, or from a browser it logged on from
// before, goes in.
TEST_P(LogonTest, MadeUpNamesFromOneAddressSlowThatAddress) {
  AddLogin("ann", "s3cret");
  const auto first = LogOn("ann", "s3cret", {}, "198.51.100.20");
  ASSERT_EQ(first->status, "302 Redirect");
  const std::string device = CookieSent(*first, "LogonDevice").value_or("");
  ASSERT_FALSE(device.empty()) << first->headers;
  for (int i = 0; i < 5; ++i) LogOn("guess" + std::to_string(i), "x", {}, "198.51.100.20");
  EXPECT_EQ(Box(LogOn("guess9", "x", {}, "198.51.100.20")->body), Expected(RC_LOGIN_NOT_FOUND));
  EXPECT_EQ(Box(LogOn("ann", "s3cret", {}, "198.51.100.20")->body), Expected(RC_LOGIN_NOT_FOUND));
  EXPECT_EQ(LogOn("ann", "s3cret", {}, "198.51.100.21")->status, "302 Redirect");
  EXPECT_EQ(LogOn("ann", "s3cret", "LogonDevice=" + device, "198.51.100.20")->status, "302 Redirect");
}

// A failed logon whose password was checked writes a line of its own; one
// refused without a check (the name or the address has to wait after its
// failures) is counted for its address, and each address refused so in a
// minute gets one line once the minute has ended, however many logons it
// sent: a flood writes a line per address and minute.
TEST_P(LogonTest, LogonsRefusedUncheckedWriteALinePerAddressAndMinute) {
  AddLogin("ann", "s3cret");
  const std::string log = m_root->Root() + "/log/ad26050412.log";
  for (int i = 0; i < 5; ++i) LogOn("ann", "wrong", {}, "198.51.100.7");
  for (int i = 0; i < 40; ++i) LogOn("ann", i % 2 ? "s3cret" : "wrong", {}, "198.51.100.7");
  for (int i = 0; i < 5; ++i) LogOn("guess" + std::to_string(i), "x", {}, "203.0.113.9");
  for (int i = 0; i < 7; ++i) LogOn("guess" + std::to_string(i), "x", {}, "203.0.113.9");
  EXPECT_EQ(CountOf(ReadFile(log), "\r\n"), 10u) << "the checked failures, and nothing of this minute's refusals\n"
                                                 << ReadFile(log);
  // A refusal of a later minute, or the extension's end, writes them.
  m_clock.Advance(60);
  LogOn("ann", "wrong", {}, "198.51.100.7");
  LogOn("ann", "s3cret", {}, "198.51.100.7");
  EXPECT_EQ(LogOn("ann", "s3cret", {}, "198.51.100.8")->status, "302 Redirect") << "another address";
  m_extension.reset();
  const std::string lines = ReadFile(log);
  EXPECT_EQ(CountOf(lines, "Logon failed: login name \"ann\" from 198.51.100.7\r\n"), 6u) << lines;
  EXPECT_EQ(CountOf(lines, "Logon failed: login name \"guess"), 5u) << lines;
  EXPECT_EQ(CountOf(lines, " 40 logons from 198.51.100.7 refused unchecked\r\n"), 1u) << lines;
  EXPECT_EQ(CountOf(lines, " 7 logons from 203.0.113.9 refused unchecked\r\n"), 1u) << lines;
  EXPECT_EQ(CountOf(lines, "20260504 12:01:00 1 logons from 198.51.100.7 refused unchecked\r\n"), 1u) << lines;
  EXPECT_EQ(CountOf(lines, "\r\n"), 14u) << lines;
}

// A page of another site that posts the logon form logs the browser on as
// nobody: the dispatch takes LogonUser only from the administration's own
// pages, as every write.
TEST_P(LogonTest, ALogonPostedByAnotherSiteIsRefused) {
  AddLogin("ann", "s3cret");
  const std::string body = "MfcISAPICommand=LogonUser&LoginName=ann&LoginPassword=s3cret";
  const Variables another{{"HTTP_HOST", "127.0.0.1:8080"}, {"HTTP_ORIGIN", "http://127.0.0.1:9090"}};
  const Variables ownPage{{"HTTP_HOST", "127.0.0.1:8080"}, {"HTTP_ORIGIN", "http://127.0.0.1:8080"},
                          {"HTTP_SEC_FETCH_SITE", "same-origin"}};
  for (const Variables& variables : {another, Variables{{"HTTP_SEC_FETCH_SITE", "same-site"}}}) {
    const auto answer = Post(body, "Cookies=Enabled", variables);
    EXPECT_EQ(answer->status.substr(0, 3), "403");
    EXPECT_FALSE(SessionCookieSent(*answer).has_value());
  }
  EXPECT_EQ(SessionRows(), 0);
  EXPECT_EQ(Post(body, "Cookies=Enabled", ownPage)->status, "302 Redirect");
}

// Over TLS (the host's own, or a proxy on this machine that says so) the
// session and device cookies are Secure; a header of any other peer is
// not believed.
TEST_P(LogonTest, SessionCookieIsSecureWhenTheLogonCameOverTls) {
  AddLogin("ann", "pw");
  const struct {
    Variables variables;
    bool secure;
  } cases[] = {
      {{}, false},
      {{{"HTTPS", "on"}}, true},
      {{{"REMOTE_ADDR", "127.0.0.1"}, {"HTTP_X_FORWARDED_PROTO", "https"}}, true},
      {{{"REMOTE_ADDR", "192.0.2.7"}, {"HTTP_X_FORWARDED_PROTO", "https"}}, false},
      {{{"REMOTE_ADDR", "127.0.0.1"}, {"HTTP_X_FORWARDED_PROTO", "http"}}, false},
  };
  for (const auto& c : cases) {
    const auto answer = Post("MfcISAPICommand=LogonUser&LoginName=ann&LoginPassword=pw", "Cookies=Enabled", c.variables);
    ASSERT_EQ(answer->status, "302 Redirect");
    const std::string attributes = c.secure ? "; path=/; HttpOnly; SameSite=Strict; Secure;\r\n"
                                            : "; path=/; HttpOnly; SameSite=Strict;\r\n";
    const std::string session = SessionCookieSent(*answer).value_or("");
    EXPECT_NE(answer->headers.find("Set-Cookie: SessionId=" + session + attributes), std::string::npos)
        << answer->headers;
    EXPECT_NE(answer->headers.find("HttpOnly; SameSite=Strict;" + std::string(c.secure ? " Secure;" : "") +
                                   "\r\nContent-Length"),
              std::string::npos)
        << "the device cookie alike: " << answer->headers;
    Variables logout = c.variables;
    const auto out = Send("GET", "Logout", {}, "SessionId=" + session, logout);
    EXPECT_NE(out->headers.find("Set-Cookie: SessionId=" + attributes), std::string::npos) << out->headers;
  }
}

VELMORA_INSTANTIATE_DB_TEST(LogonTest);

}  // namespace
}  // namespace velmora::admin_testing
