// Tessik through real HTTP: webhost as a child process loading the built
// libtessik.so (and libcorvane.so for tracking links), a real RPC server in
// this process that answers as each test scripts it, and libcurl as the
// browser.
#include "web/delivery/delivery_extension.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/rpc/rpc_call_deadline.h"
#include "platform/rpc/rpc_frame.h"
#include "platform/rpc/rpc_name_service.h"
#include "platform/web/extension_loader.h"
#include "platform/web/http_server.h"
#include "platform/web/site_config.h"
#include "shared/cookies/frequency_cookies.h"
#include "shared/log/log_writer.h"
#include "tests/support/extension_test_support.h"
#include "tests/support/process_test_support.h"
#include "shared/tracking/tracking_link_key.h"
#include "web/delivery/click_cookie.h"
#include "web/delivery/image_relay.h"

namespace velmora {
namespace {

using testing_support::CBannerAnswer;
using testing_support::CExtensionHostTest;
using testing_support::CHttpAnswer;
using testing_support::HttpGet;
using testing_support::kBrowserAgent;
using testing_support::WriteFile;

constexpr uint16_t kGetBanner = 2, kGetBannerEx = 3, kGetBannerAdWare = 4, kAddImageCount = 7,
                   kGetBannerPageCodeName = 35;

// Markup answered as a page runs in an origin of its own, with links and
// click-through allowed.
const std::string kMarkupPolicy =
    "sandbox allow-scripts allow-popups allow-popups-to-escape-sandbox allow-top-navigation-by-user-activation";
const std::string kSandboxLine = "Content-Security-Policy: " + kMarkupPolicy;

// Bytes that differ from position to position, so a cut or shifted copy shows.
std::string PatternBytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
  return bytes;
}

// The worker pool webhost gives the extension of `urlName`.
WorkerPoolSize PoolOf(std::string_view urlName) {
  for (const ExtensionLibrary& library : kExtensionLibraries) {
    if (library.urlName == urlName) return library.pool;
  }
  ADD_FAILURE() << "no extension " << urlName;
  return {};
}

class DeliveryExtensionTest : public CExtensionHostTest {
 protected:
  std::map<std::string, std::string> Extensions() const override {
    return {{"libtessik.so", TESSIK_PATH}, {"libcorvane.so", CORVANE_PATH}};
  }
  void PrepareWeb() override {
    // An iframe template of our own; the script template is left out, so
    // the built-in one answers.
    WriteFile(m_root + "/web/Template/IFrame.htm", "<p>[{banner_html}]</p>{banner_html}\n");
    WriteFile(m_root + "/web/img/small.gif", "GIF89a-small");
    WriteFile(m_root + "/web/img/big.gif", m_bigImage);
  }

  CHttpAnswer Get(const std::string& pathAndQuery, const std::vector<std::string>& headers = {},
                  const std::string& userAgent = kBrowserAgent) {
    return HttpGet(Url(pathAndQuery), headers, userAgent);
  }

  size_t CallCount() { return m_handler.Calls().size(); }
  CRecordedCall LastCall() {
    const std::vector<CRecordedCall> calls = m_handler.Calls();
    return calls.empty() ? CRecordedCall{} : calls.back();
  }

  static std::string ExpectedExpiry() { return FormatCookieExpiry(GetToday().AddDays(1460)); }
  // How the click-address cookie of an image asked at 127.0.0.1 ends: a
  // loopback name, where a browser keeps it for pages of any site.
  static constexpr const char* kLoopbackCookieEnd = "; path=/; SameSite=None; Secure;";
  // The value of the click-address cookie `name` for `address`, signed
  // with the key of the test's machine root, as an image answer of today
  // sets it.
  static std::string Sealed(const std::string& name, const std::string& address) {
    CRegistry registry = CRegistry::ForMachineRoot();
    std::string key;
    EXPECT_EQ(LoadTrackingLinkKey(registry, &key), TrackingKeyStatus::kOk);
    return CClickAddressSigner(key).Seal(name, address, ClickCookieExpiry(GetToday()));
  }

  const std::string m_bigImage = PatternBytes(200 * 1024);
};

// An answer with nothing of the command's own: status 200, no body, and no
// header lines beyond the host's framing.
void ExpectEmptyAnswer(const CHttpAnswer& answer, const std::string& label) {
  EXPECT_EQ(answer.status, 200) << label;
  EXPECT_EQ(answer.body, "") << label;
  EXPECT_TRUE(answer.CommandHeaders().empty()) << label << ": " << answer.CommandHeaders().front();
}

TEST_F(DeliveryExtensionTest, OnlyBrowserAgentsAreServed) {
  m_handler.SetBannerAnswer({.html = "<b>ad</b>"});
  const struct {
    std::string agent;
    bool served;
  } cases[] = {
      {"curl/7.88.1", false},
      {"Wget/1.21.3", false},
      {"", false},  // no User-Agent line at all
      {"Mozilla/5.0 (X11; Linux x86_64)", true},
      {"Opera/9.80 (Windows NT 6.1)", true},
      {"ADTEST checker", true},
      {"Linx 1.0", true},
      {"Mozilla" + std::string(4095 - 7, 'x'), true},   // fills the 4096-byte buffer exactly
      {"Mozilla" + std::string(4096 - 7, 'x'), false},  // one byte too long
  };
  for (const auto& c : cases) {
    const size_t callsBefore = CallCount();
    const CHttpAnswer answer = Get("/tessik.dll?GetBanner", {}, c.agent);
    const std::string label = "agent of " + std::to_string(c.agent.size()) + " bytes: " + c.agent.substr(0, 20);
    if (c.served) {
      EXPECT_EQ(answer.body, "<b>ad</b>") << label;
      EXPECT_EQ(CallCount(), callsBefore + 1) << label;
    } else {
      ExpectEmptyAnswer(answer, label);
      EXPECT_EQ(CallCount(), callsBefore) << label << ": the service was asked";
    }
  }
}

TEST_F(DeliveryExtensionTest, EachCommandAsksItsProcedureWithItsDefaults) {
  m_handler.SetBannerAnswer({.html = "x"});
  const struct {
    std::string query;
    uint16_t opnum;
    std::vector<std::string> leadingArgs;  // cookie, place arguments, mask
  } cases[] = {
      {"GetBanner", kGetBanner, {"null", "0", "1", "1"}},
      {"getbanner?PageId=7&PagePositionId=3&ContextType=iframe", kGetBanner, {"null", "7", "3", "1"}},
      {"GetBanner?4&2&image", kGetBanner, {"null", "4", "2", "6"}},  // positional arguments
      {"GetBannerPageCodeName", kGetBannerPageCodeName, {"null", "\"h_default_page\"", "1", "1"}},
      {"GetBannerPageCodeName?PageCodeName=news+room&PagePositionId=2", kGetBannerPageCodeName,
       {"null", "\"news room\"", "2", "1"}},
      {"GetBannerEx", kGetBannerEx, {"null", "\"default_page_header\"", "1"}},
      // An image by code name also asks for the name the service knows the place by.
      {"GetBannerEx?ZoneCodeName=home_top_banner&ContextType=IMAGE", kGetBannerEx,
       {"null", "\"home_top_banner\"", "14"}},
      {"GetBannerPageCodeName?PageCodeName=news&ContextType=image", kGetBannerPageCodeName,
       {"null", "\"news\"", "1", "14"}},
      {"GetBannerAdWare", kGetBannerAdWare, {"null", "\"other\"", "468", "60", "1"}},
      {"GetBannerAdWare?PageCategoryName=sport&Width=120&Height=600&ContextType=js", kGetBannerAdWare,
       {"null", "\"sport\"", "120", "600", "1"}},
  };
  for (const auto& c : cases) {
    const CHttpAnswer answer = Get("/tessik.dll?" + c.query);
    EXPECT_EQ(answer.status, 200) << c.query;
    const CRecordedCall call = LastCall();
    EXPECT_EQ(call.opnum, c.opnum) << c.query;
    ASSERT_GE(call.args.size(), c.leadingArgs.size()) << c.query;
    EXPECT_EQ(std::vector<std::string>(call.args.begin(), call.args.begin() + c.leadingArgs.size()),
              c.leadingArgs)
        << c.query;
  }
}

TEST_F(DeliveryExtensionTest, WritesTheAnswerInTheRequestedForm) {
  m_handler.SetBannerAnswer({.html = "<a href=\"/go\">It's</a><script>x()</script>"});
  const std::string script =
      "var bSend = true;var bIE = navigator.userAgent.lastIndexOf('MSIE') != -1;"
      "if (bIE) if (document.designMode == 'On') bSend = false;"
      "if (bSend) document.write('<a href=\"/go\">It\\'s</a><SCR'+'IPT>x()</SCR'+'IPT>');";
  // A script runs in the page that includes it, under that page's policy.
  const std::string& sandbox = kMarkupPolicy;
  const struct {
    std::string contextType;
    std::string contentType;
    std::string policy;
    std::string body;
  } cases[] = {
      {"html", "text/html; charset=utf-8", sandbox, "<a href=\"/go\">It's</a><script>x()</script>"},
      {"xml", "text/html; charset=utf-8", sandbox, "<a href=\"/go\">It's</a><script>x()</script>"},
      {"IFRAME", "text/html; charset=utf-8", sandbox,
       "<p>[<a href=\"/go\">It's</a><script>x()</script>]</p><a href=\"/go\">It's</a><script>x()</script>\n"},
      {"js", "application/x-javascript", "none", script},
      {"JavaScript", "application/x-javascript", "none", script},
  };
  for (const auto& c : cases) {
    const CHttpAnswer answer = Get("/tessik.dll?GetBanner?PageId=1&ContextType=" + c.contextType);
    EXPECT_EQ(answer.status, 200) << c.contextType;
    EXPECT_EQ(answer.Header("Content-type").value_or("none"), c.contentType) << c.contextType;
    EXPECT_EQ(answer.Header("Content-Security-Policy").value_or("none"), c.policy) << c.contextType;
    EXPECT_EQ(answer.body, c.body) << c.contextType;
  }
}

TEST_F(DeliveryExtensionTest, GivesLinksTheRequestedTarget) {
  m_handler.SetBannerAnswer({.html = "<A HREF=\"/a\">a</A><a href=\"/b\" TARGET=\"_top\">b</a>"});
  const struct {
    std::string target;  // as sent in the address
    std::string body;
  } cases[] = {
      {"_blank", "<A HREF=\"/a\" target=\"_blank\">a</A><a href=\"/b\" TARGET=\"_top\">b</a>"},
      {"~", "<A HREF=\"/a\">a</A><a href=\"/b\" TARGET=\"_top\">b</a>"},
      {"", "<A HREF=\"/a\">a</A><a href=\"/b\" TARGET=\"_top\">b</a>"},
      // A quote or ">" in the target cannot end the value or the tag.
      {"x%22%3E%3Cscript%3E", "<A HREF=\"/a\" target=\"x&quot;&gt;&lt;script&gt;\">a</A>"
                              "<a href=\"/b\" TARGET=\"_top\">b</a>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Get("/tessik.dll?GetBanner?Target=" + c.target).body, c.body) << c.target;
  }
}

TEST_F(DeliveryExtensionTest, PassesCookiesBothWays) {
  const std::string capLines =
      "Set-Cookie: AKC_12=3; expires=Sat, 01 Jan 2028 00:00:00 GMT; path=/;\r\n"
      "Set-Cookie: AKD_12_0=2024-05-01T10:00:00; expires=Sat, 01 Jan 2028 00:00:00 GMT; path=/;\r\n";
  m_handler.SetBannerAnswer({.cookie = capLines, .html = "ad"});
  CHttpAnswer answer = Get("/tessik.dll?GetBanner", {"Cookie: AKC_12=2; other=x"});
  EXPECT_EQ(LastCall().args[0], "\"AKC_12=2; other=x\"");
  EXPECT_EQ(answer.CommandHeaders(),
            (std::vector<std::string>{
                "Set-Cookie: AKC_12=3; expires=Sat, 01 Jan 2028 00:00:00 GMT; path=/;",
                "Set-Cookie: AKD_12_0=2024-05-01T10:00:00; expires=Sat, 01 Jan 2028 00:00:00 GMT; path=/;",
                "Content-type: text/html; charset=utf-8", kSandboxLine}));

  // A cookie text without Set-Cookie lines adds nothing.
  m_handler.SetBannerAnswer({.cookie = "AKC_12=3", .html = "ad"});
  answer = Get("/tessik.dll?GetBanner");
  EXPECT_EQ(answer.CommandHeaders(), (std::vector<std::string>{"Content-type: text/html; charset=utf-8", kSandboxLine}));
}

TEST_F(DeliveryExtensionTest, ImageRemembersTheClickAddressAndRedirFollowsItWithoutTheService) {
  const std::string click = "http://target.example/land?a=1&b=\"2\"";
  m_handler.SetBannerAnswer({.image = "/img/small.gif", .redir = click});
  const CHttpAnswer image = Get("/tessik.dll?GetBanner?PageId=7&PagePositionId=1&ContextType=image");
  EXPECT_EQ(LastCall().args[3], "6");  // image and click address, no HTML
  const std::string value = Sealed("ZCN_7_1", click);
  EXPECT_EQ(image.CommandHeaders(),
            (std::vector<std::string>{"Set-Cookie: ZCN_7_1=" + value + "; expires=" + ExpectedExpiry() + kLoopbackCookieEnd,
                                      "Content-type: image/*;"}));
  EXPECT_EQ(image.body, "GIF89a-small");

  const size_t callsBefore = CallCount();
  const CHttpAnswer redirect = Get("/tessik.dll?GetBanner?PageId=7&PagePositionId=1&ContextType=redir",
                                   {"Cookie: ZCN_7_12=other; ZCN_7_1=" + value + "; x=1"});
  EXPECT_EQ(CallCount(), callsBefore);
  EXPECT_EQ(redirect.statusLine, "HTTP/1.1 302 Redirect");
  EXPECT_EQ(redirect.Header("Location").value_or("none"), click);
  EXPECT_EQ(redirect.Header("Pragma").value_or("none"), "No-cache");
  EXPECT_EQ(redirect.body,
            "<HTML><HEAD><META HTTP-EQUIV=refresh CONTENT=0;URL="
            "http://target.example/land?a=1&amp;b=&quot;2&quot;></HEAD></HTML>");

  // A stored empty address is still a stored address.
  const CHttpAnswer empty = Get("/tessik.dll?GetBanner?PageId=7&ContextType=redir", {"Cookie: ZCN_7_1=" + Sealed("ZCN_7_1", "")});
  EXPECT_EQ(empty.status, 302);
  EXPECT_EQ(empty.Header("Location").value_or("none"), "");
  EXPECT_EQ(CallCount(), callsBefore);
}

// The click of a banner on another site's page, or on a sandboxed page of
// this site, which browsers take for another site: the browser is told to
// send the cookie with it where it keeps such a cookie, over TLS (behind a
// TLS proxy on this machine too) or at a loopback name of this machine.
TEST_F(DeliveryExtensionTest, ClickCookieGoesAcrossSitesOverTlsOrToALoopbackName) {
  m_handler.SetBannerAnswer({.image = "/img/small.gif", .redir = "http://a.example/"});
  const std::string line =
      "Set-Cookie: ZCN_7_1=" + Sealed("ZCN_7_1", "http://a.example/") + "; expires=" + ExpectedExpiry() + "; path=/;";
  const std::string acrossSites = line + " SameSite=None; Secure;";
  // The site's own name, which is no loopback name.
  const std::string ownName = "Host: " + MachineHostName() + ":" + std::to_string(m_port);
  ASSERT_NE(MachineHostName(), "localhost");
  const struct {
    std::vector<std::string> headers;
    std::string cookie;
  } cases[] = {
      {{ownName}, line},
      {{ownName, "X-Forwarded-Proto: https"}, acrossSites},
      {{ownName, "X-Forwarded-Proto: http"}, line},
      {{}, acrossSites},  // 127.0.0.1
      {{"Host: localhost:" + std::to_string(m_port)}, acrossSites},
  };
  const std::string query = "/tessik.dll?GetBanner?PageId=7&PagePositionId=1&ContextType=image";
  for (const auto& c : cases) {
    const CHttpAnswer answer = Get(query, c.headers);
    ASSERT_EQ(answer.status, 200) << (c.headers.empty() ? "" : c.headers.front());
    EXPECT_EQ(answer.CommandHeaders().front(), c.cookie) << (c.headers.empty() ? "" : c.headers.front());
  }
}

// A cookie planted by another page of the host, a sibling domain or a
// script, a value this server signed for another place, and one from before
// the cookies were signed (or signed for the address alone): refused, sent
// nowhere, and nothing counted.
TEST_F(DeliveryExtensionTest, RedirFollowsOnlyACookieThisServerSignedForThePlace) {
  const std::string genuine = Sealed("ZCN_1_1", "http://a.example/");
  for (const std::string& value :
       {std::string("http://evil.example/"), std::string("//evil.example"), std::string("javascript:alert(1)"),
        genuine + "evil", genuine.substr(0, 22) + "/http://evil.example/", std::string(),
        Sealed("ZCN_2_1", "http://evil.example/"),
        CClickAddressSigner(std::string(64, 'x')).Seal("ZCN_1_1", "http://evil.example/", ClickCookieExpiry(GetToday()))}) {
    const CHttpAnswer answer =
        Get("/tessik.dll?GetBanner?PageId=1&PagePositionId=1&ContextType=redir", {"Cookie: ZCN_1_1=" + value});
    EXPECT_EQ(answer.status, 400) << value;
    EXPECT_NE(answer.body.find("<HTML LANG=en>"), std::string::npos) << answer.body;
    EXPECT_FALSE(answer.Header("Location").has_value()) << value;
    EXPECT_EQ(answer.body.find("evil"), std::string::npos) << value;
  }
  EXPECT_EQ(CallCount(), 0u);
  const CHttpAnswer genuineAnswer =
      Get("/tessik.dll?GetBanner?PageId=1&PagePositionId=1&ContextType=redir", {"Cookie: ZCN_1_1=" + genuine});
  EXPECT_EQ(genuineAnswer.Header("Location").value_or("none"), "http://a.example/");
}

// A banner answer is one turn of the rotation and one counted view: a
// shared cache that kept it would show the same banner again, and the views
// it answered would go uncounted. No answer of Tessik may be kept, the
// empty ones included.
TEST_F(DeliveryExtensionTest, NoAnswerMayBeKeptByACache) {
  m_handler.SetBannerAnswer({.image = "/img/small.gif", .redir = "http://a.example/", .html = "<b>ad</b>"});
  const struct {
    std::string query;
    std::vector<std::string> headers;
    std::string agent;
    int status;
  } cases[] = {
      {"GetBanner", {}, kBrowserAgent, 200},
      {"GetBannerEx?ContextType=iframe", {}, kBrowserAgent, 200},
      {"GetBannerAdWare?ContextType=js", {}, kBrowserAgent, 200},
      {"GetBanner?PageId=7&PagePositionId=1&ContextType=image", {}, kBrowserAgent, 200},
      {"GetBanner?PageId=7&ContextType=redir", {}, kBrowserAgent, 200},
      {"GetBanner?PageId=7&ContextType=redir",
       {"Cookie: ZCN_7_1=" + Sealed("ZCN_7_1", "http://a.example/")},
       kBrowserAgent,
       302},
      {"GetBanner", {}, "curl/7.88.1", 200},  // the empty answer
      {"", {}, kBrowserAgent, 200},           // the usage page
      {"GetBanner?PageId=99999999999", {}, kBrowserAgent, 400},
  };
  for (const auto& c : cases) {
    const CHttpAnswer answer = Get("/tessik.dll?" + c.query, c.headers, c.agent);
    EXPECT_EQ(answer.status, c.status) << c.query;
    EXPECT_EQ(answer.Header("Cache-Control").value_or("none"), "no-store") << c.query;
  }
}

// A click whose browser brought no address for the place cannot tell which
// banner was shown there: the page says so, never a blank one.
TEST_F(DeliveryExtensionTest, RedirWithoutAStoredAddressSaysWhy) {
  for (const std::vector<std::string>& headers :
       {std::vector<std::string>{}, std::vector<std::string>{"Cookie: ZCN_7_12=x; ZCN_7=y"}}) {
    const CHttpAnswer answer = Get("/tessik.dll?GetBanner?PageId=7&ContextType=redir", headers);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.CommandHeaders(), (std::vector<std::string>{"Content-type: text/html; charset=utf-8", kSandboxLine}));
    EXPECT_NE(answer.body.find("<h1>No banner to follow</h1>"), std::string::npos) << answer.body;
    EXPECT_NE(answer.body.find("cookie"), std::string::npos) << answer.body;
  }
  EXPECT_EQ(CallCount(), 0u);
}

TEST_F(DeliveryExtensionTest, ClickCookieNamesAndValuesCannotShapeTheHeader) {
  const struct {
    std::string query;
    RpcString placeKnown;  // what the service finds the place by
    std::string name;
  } cases[] = {
      {"GetBannerPageCodeName?PageCodeName=home%0D%0AX-Injected:%201&PagePositionId=2",
       "home\r\nX-Injected: 1", "ZCN_homeX-Injected1_2"},
      {"GetBannerEx?ZoneCodeName=top%3Bzone%3Dx", "top;zone=x", "topzonex"},
      {"GetBannerAdWare?PageCategoryName=sport", std::nullopt, "PCN_sport_468_60"},
  };
  for (const auto& c : cases) {
    // The service's address holds a line break: it must not start a header.
    m_handler.SetBannerAnswer(
        {.image = "/img/small.gif", .redir = "http://a.example/\r\nX-Injected: 1", .html = c.placeKnown});
    const CHttpAnswer answer = Get("/tessik.dll?" + c.query + "&ContextType=image");
    const std::string value = Sealed(c.name, "http://a.example/X-Injected: 1");
    EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(answer.CommandHeaders(),
              (std::vector<std::string>{"Set-Cookie: " + c.name + "=" + value + "; expires=" + ExpectedExpiry() +
                                            kLoopbackCookieEnd,
                                        "Content-type: image/*;"}))
        << c.query;
    // The redir lookup builds the same name.
    const CHttpAnswer redirect =
        Get("/tessik.dll?" + c.query + "&ContextType=redir", {"Cookie: " + c.name + "=" + value});
    EXPECT_EQ(redirect.Header("Location").value_or("none"), "http://a.example/X-Injected: 1") << c.query;
  }
}

TEST_F(DeliveryExtensionTest, ClickCookieOnlyForAPlaceTheServiceKnowsUnderAHarmlessName) {
  const std::string longName(3900, 'z');
  const struct {
    std::string query;
    RpcString placeKnown;  // what the service finds the place by ("" for nothing)
    std::string cookieSet;  // "" for none
  } cases[] = {
      {"GetBannerEx?ZoneCodeName=home_top", "home_top", "home_top"},
      {"GetBannerEx?ZoneCodeName=no_such_zone", "", ""},
      {"GetBannerEx?ZoneCodeName=home_top", std::nullopt, ""},  // a service that cannot tell
      {"GetBannerEx?ZoneCodeName=Home_Top", "home_top", ""},
      {"GetBannerEx?ZoneCodeName=" + longName, longName, ""},
      {"GetBannerEx?ZoneCodeName=SessionId", "SessionId", ""},
      {"GetBannerEx?ZoneCodeName=UserPos", "UserPos", ""},
      {"GetBannerPageCodeName?PageCodeName=news", "news", "ZCN_news_1"},
      {"GetBannerPageCodeName?PageCodeName=nowhere", "", ""},
      {"GetBannerAdWare?PageCategoryName=" + longName, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    m_handler.SetBannerAnswer({.image = "/img/small.gif", .redir = "http://a.example/", .html = c.placeKnown});
    const CHttpAnswer answer = Get("/tessik.dll?" + c.query + "&ContextType=image");
    std::vector<std::string> expected{"Content-type: image/*;"};
    if (!c.cookieSet.empty()) {
      expected.insert(expected.begin(), "Set-Cookie: " + c.cookieSet + "=" + Sealed(c.cookieSet, "http://a.example/") +
                                            "; expires=" + ExpectedExpiry() + kLoopbackCookieEnd);
    }
    EXPECT_EQ(answer.CommandHeaders(), expected) << c.query.substr(0, 60);
    EXPECT_EQ(answer.body, "GIF89a-small") << c.query.substr(0, 60);
  }
}

TEST_F(DeliveryExtensionTest, RelaysTheWholeImage) {
  const std::string self = "http://" + MachineHostName() + ":" + std::to_string(m_port);
  const struct {
    std::string imageAddress;
    std::string body;
  } cases[] = {
      {"/img/big.gif", m_bigImage},  // on this server, by its name
      {self + "/img/big.gif", m_bigImage},
      // Through the counting extension, which counts and redirects.
      {"/corvane.dll?" + TrackingLink(kImageCountVerb, {3, 17, 5, 42}, "/img/big.gif"), m_bigImage},
      {"/img/missing.gif", ""},  // an error page is no image
      {"", ""},
      {"file:///etc/hostname", ""},
  };
  for (const auto& c : cases) {
    m_handler.SetBannerAnswer({.image = c.imageAddress, .redir = "http://t.example/"});
    const CHttpAnswer answer = Get("/tessik.dll?GetBannerEx?ContextType=image");
    EXPECT_EQ(answer.status, 200) << c.imageAddress;
    EXPECT_EQ(answer.Header("Content-type").value_or("none"), "image/*;") << c.imageAddress;
    EXPECT_EQ(answer.body.size(), c.body.size()) << c.imageAddress;
    EXPECT_TRUE(answer.body == c.body) << c.imageAddress;
  }
  const std::vector<CRecordedCall> calls = m_handler.Calls();
  size_t imageCounts = 0;
  for (const CRecordedCall& call : calls) {
    if (call.opnum != kAddImageCount) continue;
    ++imageCounts;
    EXPECT_EQ(call.args, (std::vector<std::string>{"3", "17", "5", "42"}));
  }
  EXPECT_EQ(imageCounts, 1u);
}

// A server of its own on a loopback address: every request gets `body`,
// except "/hop?to=ADDRESS", which is redirected to ADDRESS. It counts the
// requests it saw, so a test can tell a refused fetch from a failed one.
// As a tarpit it takes every connection and never answers.
class CLocalHttpServer {
 public:
  static constexpr const char* kTarpit = nullptr;

  CLocalHttpServer(int family, const char* body) : m_answers(body != kTarpit), m_body(body != kTarpit ? body : "") {
    m_listener = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
      v4->sin_family = AF_INET;
      v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *v4;
    } else {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
      v6->sin6_family = AF_INET6;
      v6->sin6_addr = in6addr_loopback;
      length = sizeof *v6;
    }
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(m_listener, 16) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;  // no such address here: Port() stays 0
    }
    m_port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                     : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    EXPECT_EQ(pipe(m_stop), 0);
    m_thread = std::thread([this] { Serve(); });
  }
  ~CLocalHttpServer() {
    if (m_thread.joinable()) {
      (void)!write(m_stop[1], "x", 1);
      m_thread.join();
      close(m_stop[0]);
      close(m_stop[1]);
    }
    if (m_listener >= 0) close(m_listener);
    for (const int held : m_held) close(held);
  }
  uint16_t Port() const { return m_port; }
  size_t Requests() const { return m_requests; }

 private:
  void Serve() {
    for (;;) {
      pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) return;
      const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      if (!m_answers) {
        m_held.push_back(client);
        ++m_requests;
        continue;
      }
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = read(client, buffer, sizeof buffer);
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
      }
      ++m_requests;
      const std::string target = request.substr(request.find(' ') + 1, request.find(" HTTP/") - request.find(' ') - 1);
      std::string answer;
      if (target.rfind("/hop?to=", 0) == 0) {
        answer = "HTTP/1.1 302 Found\r\nLocation: " + target.substr(8) + "\r\nContent-Length: 0\r\n";
      } else {
        answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(m_body.size()) + "\r\n";
      }
      answer += "Connection: close\r\n\r\n";
      if (target.rfind("/hop?to=", 0) != 0) answer += m_body;
      (void)!write(client, answer.data(), answer.size());
      close(client);
    }
  }

  const bool m_answers;
  const std::string m_body;
  std::vector<int> m_held;  // a tarpit's connections, closed at the end
  int m_listener = -1;
  int m_stop[2] = {-1, -1};
  uint16_t m_port = 0;
  std::atomic<size_t> m_requests{0};
  std::thread m_thread;
};

// The relay and the address rule: an internal server on loopback (IPv4
// and, where the machine has it, IPv6), and a "public" image host that the
// setting RelayAllowedHosts lets the relay reach although it is on
// loopback too.
class ImageRelayAddressTest : public DeliveryExtensionTest {
 protected:
  void PrepareWeb() override {
    DeliveryExtensionTest::PrepareWeb();
    ASSERT_NE(m_internal.Port(), 0);
    ASSERT_NE(m_public.Port(), 0);
    CRegistry registry = CRegistry::ForMachineRoot();
    ASSERT_EQ(registry.WriteString(RegHive::kLocalMachine, "SOFTWARE\\Quorvel\\Velmora\\Parameters",
                                   kRelayAllowedHostsValue,
                                   "images.example, 127.0.0.1:" + std::to_string(m_public.Port()) +
                                       ", 127.0.0.1:" + std::to_string(m_tarpit.Port())),
              RegStatus::kOk);
  }

  // The body Tessik relays for an image address.
  std::string Relayed(const std::string& imageAddress) {
    m_handler.SetBannerAnswer({.image = imageAddress, .redir = "http://t.example/"});
    const CHttpAnswer answer = Get("/tessik.dll?GetBannerEx?ContextType=image");
    EXPECT_EQ(answer.status, 200) << imageAddress;
    return answer.body;
  }

  CLocalHttpServer m_internal{AF_INET, "internal-only secret"};
  CLocalHttpServer m_internal6{AF_INET6, "internal-only secret"};
  CLocalHttpServer m_public{AF_INET, "GIF89a-public"};
  CLocalHttpServer m_tarpit{AF_INET, CLocalHttpServer::kTarpit};
};

TEST_F(ImageRelayAddressTest, InternalAddressesAreRefusedOnEveryHop) {
  const std::string internal = "http://127.0.0.1:" + std::to_string(m_internal.Port()) + "/internal-only/secret";
  const std::string publicHost = "http://127.0.0.1:" + std::to_string(m_public.Port());
  std::vector<std::string> refused = {
      internal,
      "http://localhost:" + std::to_string(m_internal.Port()) + "/internal-only/secret",  // a name for loopback
      "http://[::ffff:127.0.0.1]:" + std::to_string(m_internal.Port()) + "/internal-only/secret",
      "http://10.0.0.1/internal-only/secret",
      "http://169.254.169.254/latest/meta-data/",
      publicHost + "/hop?to=" + internal,  // a redirect to loopback
      // The own site is reached by its name, not by another of its addresses.
      "/corvane.dll?" + TrackingLink(kImageCountVerb, {3, 17, 5, 42}, internal),
  };
  if (m_internal6.Port() != 0) {
    refused.push_back("http://[::1]:" + std::to_string(m_internal6.Port()) + "/internal-only/secret");
  }
  for (const std::string& address : refused) EXPECT_EQ(Relayed(address), "") << address;
  EXPECT_EQ(m_internal.Requests(), 0u);
  EXPECT_EQ(m_internal6.Requests(), 0u);

  // The allowed host, also after a redirect, and the site's own pictures,
  // also through the counting extension.
  EXPECT_EQ(Relayed(publicHost + "/b.gif"), "GIF89a-public");
  EXPECT_EQ(Relayed(publicHost + "/hop?to=" + publicHost + "/b.gif"), "GIF89a-public");
  EXPECT_EQ(Relayed("/img/small.gif"), "GIF89a-small");
  EXPECT_EQ(Relayed("/corvane.dll?" + TrackingLink(kImageCountVerb, {3, 17, 5, 42}, "/img/small.gif")),
            "GIF89a-small");
  EXPECT_EQ(Relayed("/corvane.dll?" + TrackingLink(kImageCountVerb, {3, 17, 5, 42}, publicHost + "/b.gif")),
            "GIF89a-public");
}

// An image host that never answers holds relays, never workers: with
// more relays under way than delivery has workers, a banner still answers
// at once, and the image requests beyond the relays' capacity are sent to
// the image at once.
TEST_F(ImageRelayAddressTest, ASilentImageHostHoldsNoWorkerAndAFullRelaySendsTheBrowserOn) {
  const std::string slow = "http://127.0.0.1:" + std::to_string(m_tarpit.Port()) + "/slow.gif";
  m_handler.SetBannerAnswer({.image = slow, .redir = "http://t.example/", .html = "<b>ad</b>"});
  constexpr size_t kBeyond = 4;
  const size_t images = kRelayCapacity + kBeyond;
  ASSERT_GT(kRelayCapacity, PoolOf("tessik.dll").threads);
  std::vector<CHttpAnswer> answers(images);
  std::vector<std::thread> browsers;
  for (size_t i = 0; i < images; ++i) {
    browsers.emplace_back([&, i] { answers[i] = Get("/tessik.dll?GetBannerEx?ContextType=image"); });
  }
  WaitUntil([&] { return m_tarpit.Requests() >= kRelayCapacity; }, std::chrono::seconds(20));
  ASSERT_EQ(m_tarpit.Requests(), kRelayCapacity) << "the relays did not all reach the image host";

  const CHttpAnswer banner = Get("/tessik.dll?GetBanner?PageId=1");
  EXPECT_EQ(banner.body, "<b>ad</b>");
  EXPECT_EQ(m_tarpit.Requests(), kRelayCapacity);  // every relay still waits for it

  for (std::thread& browser : browsers) browser.join();
  size_t redirected = 0, empty = 0;
  for (const CHttpAnswer& answer : answers) {
    if (answer.status == 302 && answer.Header("Location").value_or("none") == slow) ++redirected;
    if (answer.status == 200 && answer.body.empty() && answer.Header("Content-type") == "image/*;") ++empty;
  }
  EXPECT_EQ(redirected, kBeyond);
  EXPECT_EQ(empty, kRelayCapacity);  // the transfer limit ended them
}

// A stored image address with line breaks in it, met while every relay is
// busy, would put header lines of its own behind Location (a session cookie
// on this origin, say). None of it goes out: the answer is 500.
TEST_F(ImageRelayAddressTest, AnImageAddressWithLineBreaksWritesNoHeaderLinesOfItsOwn) {
  const std::string slow = "http://127.0.0.1:" + std::to_string(m_tarpit.Port()) + "/slow.gif";
  m_handler.SetBannerAnswer({.image = slow, .redir = "http://t.example/"});
  std::vector<std::thread> browsers;
  for (size_t i = 0; i < kRelayCapacity; ++i) {
    browsers.emplace_back([&] { Get("/tessik.dll?GetBannerEx?ContextType=image"); });
  }
  WaitUntil([&] { return m_tarpit.Requests() >= kRelayCapacity; }, std::chrono::seconds(20));
  ASSERT_EQ(m_tarpit.Requests(), kRelayCapacity) << "the relays did not all reach the image host";

  for (const char* lineBreak : {"\r\n", "\n", "\r"}) {
    const std::string planted = std::string("/demo/banner1.gif") + lineBreak +
                                "Set-Cookie: SessionId=planted; path=/" + lineBreak + "X-Injected: yes";
    m_handler.SetBannerAnswer({.image = planted, .redir = "http://t.example/"});
    const CHttpAnswer answer = Get("/tessik.dll?GetBannerEx?ContextType=image");
    EXPECT_EQ(answer.status, 500) << answer.statusLine;
    EXPECT_FALSE(answer.Header("X-Injected").has_value());
    EXPECT_FALSE(answer.Header("Location").has_value());
    for (const std::string& line : answer.headers) EXPECT_EQ(line.find("planted"), std::string::npos) << line;
  }
  for (std::thread& browser : browsers) browser.join();
}

TEST_F(DeliveryExtensionTest, ImageRelaysThroughThisHostNeverWaitForTheirOwnWorkers) {
  // Each relay waits for the counting extension on this same host. Relays
  // hold no delivery worker (ASilentImageHostHoldsNoWorker... shows that); more of
  // them at once than the counting extension has workers must still all be
  // counted and arrive whole. Not many more: each relay has 5 seconds, and
  // a burst far beyond the counting workers measures the machine's load
  // rather than the relay.
  m_handler.SetBannerAnswer({.image = "/corvane.dll?" + TrackingLink(kImageCountVerb, {3, 17, 5, 42}, "/img/small.gif"),
                             .redir = "http://t.example/"});
  const size_t relays = PoolOf("corvane.dll").threads + 4;
  std::vector<CHttpAnswer> answers(relays);
  std::vector<std::thread> browsers;
  for (size_t i = 0; i < relays; ++i) {
    browsers.emplace_back([&, i] { answers[i] = Get("/tessik.dll?GetBannerEx?ContextType=image"); });
  }
  for (std::thread& browser : browsers) browser.join();
  size_t whole = 0;
  for (const CHttpAnswer& answer : answers) whole += answer.body == "GIF89a-small" ? 1 : 0;
  EXPECT_EQ(whole, relays);
  size_t imageCounts = 0;
  for (const CRecordedCall& call : m_handler.Calls()) imageCounts += call.opnum == kAddImageCount ? 1 : 0;
  EXPECT_EQ(imageCounts, relays);
}

// What a relay of `limits` gives for `url` on this test's host.
std::optional<std::string> RelayOnce(const std::string& url, uint16_t port, const CImageFetchLimits& limits) {
  CImageRelay relay(limits);
  CRelayReach reach;
  reach.siteHost = "127.0.0.1";
  reach.sitePort = port;
  std::promise<std::optional<std::string>> image;
  EXPECT_TRUE(relay.Start(url, reach, [&image](std::optional<std::string> got) { image.set_value(std::move(got)); }));
  return image.get_future().get();
}

TEST_F(DeliveryExtensionTest, ImageOverTheSizeLimitIsNotRelayed) {
  const std::string url = Url("/img/big.gif");
  CImageFetchLimits limits;
  limits.maxBytes = m_bigImage.size();
  EXPECT_EQ(RelayOnce(url, m_port, limits).value_or("none").size(), m_bigImage.size());
  limits.maxBytes = m_bigImage.size() - 1;
  EXPECT_FALSE(RelayOnce(url, m_port, limits).has_value());
}

TEST_F(DeliveryExtensionTest, UnreachableServiceGivesAnEmptyAnswer) {
  StopService();
  for (const std::string contextType : {"html", "iframe", "js", "image"}) {
    ExpectEmptyAnswer(Get("/tessik.dll?GetBanner?PageId=7&ContextType=" + contextType), contextType);
  }
}

// The web host keeps its connection to the service between banners. A
// service that stops and starts again is found by the next banners: the
// kept connection breaks, and the next call opens another.
TEST_F(DeliveryExtensionTest, AServiceThatStartsAgainServesTheNextBanners) {
  m_handler.SetBannerAnswer({.html = "before"});
  EXPECT_EQ(Get("/tessik.dll?GetBanner").body, "before");
  for (int restart = 0; restart < 2; ++restart) {
    StopService();
    ExpectEmptyAnswer(Get("/tessik.dll?GetBanner"), "stopped");
    ASSERT_EQ(m_server->RpcServerStartup(), 0);
    m_handler.SetBannerAnswer({.html = "after " + std::to_string(restart)});
    EXPECT_EQ(Get("/tessik.dll?GetBanner").body, "after " + std::to_string(restart));
    EXPECT_EQ(Get("/tessik.dll?GetBanner").body, "after " + std::to_string(restart));
  }
}

// Banner requests that arrive together reach the service together: each
// is asked once and each browser gets the answer to its own request.
TEST_F(DeliveryExtensionTest, BannersAskedTogetherEachGetTheirOwnAnswer) {
  m_handler.SetBannerAnswer({.html = testing_support::CScriptedHandler::kPageIdMarkup});
  constexpr int kBrowsers = 48;
  std::vector<CHttpAnswer> answers(kBrowsers);
  std::vector<std::thread> browsers;
  for (int i = 0; i < kBrowsers; ++i) {
    browsers.emplace_back([&, i] {
      for (int round = 0; round < 5; ++round) {
        answers[i] = Get("/tessik.dll?GetBanner?PageId=" + std::to_string(i + 1));
        if (answers[i].body != "page " + std::to_string(i + 1)) return;
      }
    });
  }
  for (std::thread& browser : browsers) browser.join();
  for (int i = 0; i < kBrowsers; ++i) EXPECT_EQ(answers[i].body, "page " + std::to_string(i + 1));
  EXPECT_EQ(CallCount(), 5u * kBrowsers);
}

TEST_F(DeliveryExtensionTest, FailedCallGivesAnEmptyAnswer) {
  m_handler.SetBannerAnswer({.status = E_FAIL, .cookie = "Set-Cookie: AKC_1=1; path=/;\r\n", .html = "ad"});
  ExpectEmptyAnswer(Get("/tessik.dll?GetBanner"), "E_FAIL");
  // The procedure ran, and chose (and counted) a banner: it is not asked
  // for another.
  EXPECT_EQ(CallCount(), 1u);
}

// Both extensions of the fixture answer a request without a command with
// their usage page.
TEST_F(DeliveryExtensionTest, DefaultPagesShowTheUsage) {
  const std::string contextTypes =
      "<I>html | iframe | javascript | js | image | redir</I>&<B>Target</B>=<I>string</I><BR>";
  const struct {
    std::string extension;
    std::string body;
  } pages[] = {
      {"/tessik.dll",
       "<HTML>\r\n<HEAD><TITLE>Tessik Extension</TITLE></HEAD>\r\n"
       "<FONT FACE=arial SIZE=1>Tessik.dll version 1.02.001<BR>Parameters not found.<BR>"
       "<B>Usage</B>: <B>Tessik.dll</B>?<B>GetBanner</B>?<B>PageId</B>=<I>n</I>&<B>PagePositionId</B>=<I>n</I>&"
       "<B>ContextType</B>=" +
           contextTypes +
           "<B>Usage</B>: <B>Tessik.dll</B>?<B>GetBannerPageCodeName</B>?<B>PageCodeName</B>=<I>string</I>&"
           "<B>PagePositionId</B>=<I>n</I>&<B>ContextType</B>=" +
           contextTypes +
           "<B>Usage</B>: <B>Tessik.dll</B>?<B>GetBannerEx</B>?<B>ZoneCodeName</B>=<I>string</I>&"
           "<B>ContextType</B>=" +
           contextTypes + "</HTML>\r\n"},
      {"/corvane.dll",
       "<HTML>\r\n<HEAD><TITLE>Corvane Extension</TITLE></HEAD>\r\n"
       "<FONT FACE=arial SIZE=1>Corvane.dll version 1.02.001<BR>Parameters not found.<BR>"
       "<B>Usage</B>: <B>Corvane.dll</B>?<B>AddClickCount</B>?<B>ZoneId</B>/<B>CampId</B>/<B>OrderId</B>/"
       "<B>BannerId</B>/<B>RedirUrl</B><BR>"
       "<B>Usage</B>: <B>Corvane.dll</B>?<B>AddImageCount</B>?<B>ZoneId</B>/<B>CampId</B>/<B>OrderId</B>/"
       "<B>BannerId</B>/<B>RedirUrl</B><BR></FONT></HTML>\r\n"},
  };
  for (const auto& page : pages) {
    for (const std::string query : {"", "?", "?Default"}) {
      SCOPED_TRACE(page.extension + query);
      const CHttpAnswer answer = Get(page.extension + query);
      EXPECT_EQ(answer.status, 200);
      EXPECT_EQ(answer.Header("Content-Type").value_or("none"), "text/html");
      EXPECT_EQ(answer.body, page.body);
    }
  }
  // PageId is declared as a 32-bit number.
  EXPECT_EQ(Get("/tessik.dll?GetBanner?PageId=99999999999").status, 400);
  EXPECT_EQ(CallCount(), 0u);
}

// Delivery and counting beside an administration held busy: the host tests'
// echo extension stands in for admin.dll, its Stream command waiting for a
// gate file as long as the test wants (a slow command of any kind).
class BusyAdministrationTest : public DeliveryExtensionTest {
 protected:
  std::map<std::string, std::string> Extensions() const override {
    std::map<std::string, std::string> extensions = DeliveryExtensionTest::Extensions();
    extensions["libadmin.so"] = ECHO_EXTENSION_PATH;
    return extensions;
  }
};

TEST_F(BusyAdministrationTest, BannersAndClicksAnswerWhileTheAdministrationIsHeld) {
  m_handler.SetBannerAnswer({.html = "<b>ad</b>"});
  // As many slow administration calls as it has workers, and some more,
  // which wait for a worker.
  const WorkerPoolSize admin = PoolOf("admin.dll");
  constexpr size_t kWaiting = 8;
  const size_t calls = admin.threads + kWaiting;
  std::atomic<size_t> finished{0};
  std::vector<CHttpAnswer> answers(calls);
  std::vector<std::thread> operators;
  for (size_t i = 0; i < calls; ++i) {
    operators.emplace_back([&, i] {
      answers[i] = Get("/admin.dll?Stream?Gate=admin_gate");
      ++finished;
    });
  }

  const CHttpAnswer banner = Get("/tessik.dll?GetBanner?PageId=1");
  const CHttpAnswer click = Get("/corvane.dll?" + TrackingLink(kClickCountVerb, {3, 17, 5, 42}, "http://t.example/"));
  // Both answered while every administration call was still held or waiting.
  EXPECT_EQ(finished, 0u);
  EXPECT_EQ(banner.body, "<b>ad</b>");
  EXPECT_EQ(click.status, 302);
  EXPECT_EQ(click.Header("Location").value_or("none"), "http://t.example/");

  WriteFile(m_root + "/web/admin_gate", "");
  for (std::thread& op : operators) op.join();
  size_t served = 0;
  for (const CHttpAnswer& answer : answers) served += answer.body == "firstsecond" ? 1 : 0;
  EXPECT_EQ(served, calls);
}

// A service that stops answering holds each banner request until the
// call's deadline, never the host: with more of them waiting than delivery
// has workers and the host has I/O threads, the administration and static
// files answer meanwhile, each banner then gets the answer of a service
// that cannot be reached, and the answers the service gives late are
// dropped: the next banners get their own.
TEST_F(BusyAdministrationTest, AStalledServiceHoldsEachBannerUntilItsDeadlineAndNeverTheHost) {
  m_handler.SetBannerAnswer({.html = testing_support::CScriptedHandler::kPageIdMarkup});
  EXPECT_EQ(Get("/tessik.dll?GetBanner?PageId=1").body, "page 1");  // loads the extension
  m_handler.HoldBanners(true);
  const size_t banners = PoolOf("tessik.dll").threads + std::thread::hardware_concurrency() + 8;
  std::vector<CHttpAnswer> answers(banners);
  std::vector<std::thread> browsers;
  for (size_t i = 0; i < banners; ++i) {
    browsers.emplace_back([&, i] { answers[i] = Get("/tessik.dll?GetBanner?PageId=" + std::to_string(100 + i)); });
  }
  EXPECT_EQ(Get("/admin.dll?Args?Id=7").body, "7|5|~");
  EXPECT_EQ(Get("/img/small.gif").body, "GIF89a-small");
  for (std::thread& browser : browsers) browser.join();
  for (size_t i = 0; i < banners; ++i) ExpectEmptyAnswer(answers[i], "held banner " + std::to_string(i));

  m_handler.HoldBanners(false);
  for (int page = 1000; page < 1010; ++page) {
    EXPECT_EQ(Get("/tessik.dll?GetBanner?PageId=" + std::to_string(page)).body, "page " + std::to_string(page));
  }
}

// A service that greets each connection and breaks it just before the
// deadline its call carries (or, for a call that carries none, just before
// the host's budget from when the call came): the retries it draws are the
// calls it counts.
class CBreakingService {
 public:
  static constexpr std::chrono::milliseconds kEarly{100};

  explicit CBreakingService(std::chrono::milliseconds budget) : m_budget(budget) {
    m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = LocalEndpointPath(kVelmoraRpcLocalEndpoint);
    std::memcpy(address.sun_path, path.data(), path.size());
    EXPECT_EQ(bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(m_listener, 16), 0);
    CRegistry store = NameServiceStore();
    EXPECT_EQ(NsExportBindings(store, kVelmoraRpcEntry, {LocalBinding(kVelmoraRpcLocalEndpoint)}), kRpcOk);
    m_thread = std::thread([this] { Serve(); });
  }
  ~CBreakingService() {
    m_stop = true;
    m_thread.join();
    close(m_listener);
  }

  int Calls() const { return m_calls; }

 private:
  void Serve() {
    while (!m_stop) {
      pollfd entry{m_listener, POLLIN, 0};
      if (poll(&entry, 1, 50) != 1) continue;
      const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      BreakBeforeTheDeadline(fd);
      close(fd);
    }
  }
  void BreakBeforeTheDeadline(int fd) {
    const RpcFrameHeaderBytes accepted = EncodeFrameHeader({0, 0, RpcFrameType::kAccepted, 0, 0, 0});
    send(fd, accepted.data(), accepted.size(), MSG_NOSIGNAL);
    std::string frame(kRpcFrameHeaderBytes + kRpcDeadlineBlockBytes, '\0');
    size_t got = 0;
    while (got < frame.size() && !m_stop) {
      pollfd entry{fd, POLLIN, 0};
      if (poll(&entry, 1, 50) != 1) continue;
      const ssize_t n = recv(fd, frame.data() + got, frame.size() - got, 0);
      if (n <= 0) return;
      got += static_cast<size_t>(n);
    }
    ++m_calls;
    const auto now = std::chrono::steady_clock::now();
    auto breakAt = now + m_budget - kEarly;
    if ((static_cast<uint8_t>(frame[7]) & kRpcFrameHasDeadline) != 0) {
      breakAt = *ServedCallDeadline(std::string_view(frame).substr(kRpcFrameHeaderBytes), true, now) - kEarly;
    }
    while (!m_stop && std::chrono::steady_clock::now() < breakAt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  const std::chrono::milliseconds m_budget;
  int m_listener = -1;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_calls{0};
  std::thread m_thread;
};

// A request's budget holds for all its service calls: a service that
// breaks the connection just before each call's deadline draws no retry
// past it, and the banner answers empty within the one budget.
TEST_F(DeliveryExtensionTest, AServiceThatBreaksEachCallJustBeforeItsDeadlineHoldsABannerOneBudget) {
  EXPECT_EQ(Get("/tessik.dll?GetBanner").status, 200);  // loads the extension
  StopService();
  m_server.reset();
  CBreakingService breaking(kDefaultServiceCallDeadline);
  const auto start = std::chrono::steady_clock::now();
  ExpectEmptyAnswer(Get("/tessik.dll?GetBanner?PageId=3"), "broken");
  const auto held = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(breaking.Calls(), 1) << "retried past the request's budget";
  EXPECT_LT(held, 2 * kDefaultServiceCallDeadline);
}

}  // namespace
}  // namespace velmora
