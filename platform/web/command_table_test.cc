#include "platform/web/command_table.h"
#include "platform/web/request_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Records what the framework sends, as the host would see it.
class RecordingControlBlock : public CExtensionControlBlock {
 public:
  // A body is an url-encoded form unless `contentType` says otherwise.
  RecordingControlBlock(std::string method, std::string query, std::string body = {},
                        std::string contentType = "application/x-www-form-urlencoded") {
    m_connId = 7;
    m_method = std::move(method);
    m_queryString = std::move(query);
    m_body = std::move(body);
    if (!m_body.empty()) m_contentType = std::move(contentType);
  }

  std::optional<std::string> GetServerVariable(std::string_view name) const override {
    if (name == "SCRIPT_NAME") return std::string("/Echo.dll");
    const auto header = headersIn.find(std::string(name));
    if (header != headersIn.end()) return header->second;
    return std::nullopt;
  }
  bool SendResponseHeader(std::string_view status, std::string_view headerLines) override {
    if (headerSent) return false;
    headerSent = true;
    this->status = status;
    headers = headerLines;
    return true;
  }
  bool SendRedirect(std::string_view url, std::string_view headerLines) override {
    return SendResponseHeader("302 Redirect", std::string(headerLines) + "Location: " + std::string(url) + "\r\n");
  }
  bool WriteClient(std::string_view data) override {
    writes.emplace_back(data);
    return true;
  }

  std::string Body() const {
    std::string body;
    for (const std::string& piece : writes) body += piece;
    return body;
  }

  std::map<std::string, std::string> headersIn;  // server variables of the request's headers
  bool headerSent = false;
  std::string status;
  std::string headers;
  std::vector<std::string> writes;
};

class TestExtension : public CHttpServer {
 public:
  TestExtension() {
    AddCommand("Default", &TestExtension::Default, {LongArg("ReturnCodeId", "-999")});
    AddCommand("Logon", &TestExtension::Logon,
               {TextArg("LoginName", "~"), TextArg("LoginPassword", "~"), LongArg("ReturnCodeId", "-999")});
    AddCommand("Small", &TestExtension::Small, {ShortArg("Value", "1")});
    AddCommand("Page", &TestExtension::Page, {});
    AddCommand("Throw", &TestExtension::Throw, {});
    AddCommand("ThrowLate", &TestExtension::ThrowLate, {});
    AddCommand("Stream", &TestExtension::Stream, {});
    AddCommand("Moved", &TestExtension::Moved, {TextArg("To", "~")});
    AddRawCommand("AddClickCount", &TestExtension::AddClickCount);
    AddCommand("Save", &TestExtension::Save, {TextArg("Name", "~")}, CommandEffect::kWrites);
  }

  bool GetExtensionVersion(CExtensionVersion* pVer) override {
    CHttpServer::GetExtensionVersion(pVer);
    std::strcpy(pVer->m_szDescription, "Test Extension");
    return true;
  }

  void Default(CHttpServerContext* pCtxt, int32_t returnCodeId) {
    *pCtxt << "Default " << std::to_string(returnCodeId);
  }
  void Logon(CHttpServerContext* pCtxt, const std::string& name, const char* password, int32_t returnCodeId) {
    *pCtxt << "Logon " << name << "|" << password << "|" << std::to_string(returnCodeId);
  }
  void Small(CHttpServerContext* pCtxt, int16_t value) { *pCtxt << "Small " << std::to_string(value); }
  void Page(CHttpServerContext* pCtxt) {
    pCtxt->AddHeader("Pragma: No-cache\r\n");
    StartContent(pCtxt);
    WriteTitle(pCtxt);
    *pCtxt << "body";
    EndContent(pCtxt);
  }
  void Throw(CHttpServerContext* pCtxt) {
    *pCtxt << "half a page";
    throw std::runtime_error("cookie is not a number");
  }
  void ThrowLate(CHttpServerContext* pCtxt) {
    pCtxt->WriteClient("started");
    throw std::runtime_error("database gone");
  }
  void Stream(CHttpServerContext* pCtxt) {
    pCtxt->AddHeader("Pragma: No-cache\r\n");
    *pCtxt << "top ";
    pCtxt->SendResponseHeader();
    *pCtxt << std::string("one ");  // a whole string, once the header is out
    *pCtxt << "two";
  }
  void Moved(CHttpServerContext* pCtxt, const std::string& to) {
    pCtxt->SetStatus("302 Redirect");
    pCtxt->AddHeader("Location: " + to + "\r\n");
    // A whole string taken over as the body, then text after it.
    *pCtxt << std::string("<HTML>") << "</HTML>";
  }
  void Save(CHttpServerContext* pCtxt, const std::string& name) { *pCtxt << "Saved " << name; }
  void AddClickCount(CHttpServerContext* pCtxt, std::string_view raw) {
    *pCtxt << "Raw " << raw << " conn " << std::to_string(pCtxt->GetConnectionId());
  }
};

struct Answer {
  uint32_t result;
  std::string status;
  std::string headers;
  std::string body;
};

Answer Call(const std::string& method, const std::string& query, const std::string& body = {}) {
  TestExtension extension;
  RecordingControlBlock block(method, query, body);
  const uint32_t result = extension.HttpExtensionProc(&block);
  return Answer{result, block.status, block.headers, block.Body()};
}

TEST(CommandTable, DispatchesByTheRulesOfNamingAndBinding) {
  const struct {
    std::string method;
    std::string query;
    std::string body;
    std::string status;  // its code
    std::string text;    // the body, for 200
  } cases[] = {
      {"GET", "", "", "200", "Default -999"},
      {"GET", "ReturnCodeId=38", "", "200", "Default 38"},
      {"GET", "default", "", "200", "Default -999"},
      {"GET", "LOGON?jane&pw", "", "200", "Logon jane|pw|-999"},
      {"GET", "Logon?LoginName=a+b%21", "", "200", "Logon a b!|~|-999"},
      {"POST", "", "MfcISAPICommand=Logon&LoginName=x&ReturnCodeId=5\r\n", "200", "Logon x|~|5"},
      {"POST", "Logon", "LoginName=y", "200", "Logon y|~|-999"},
      {"GET", "Small?Value=-2", "", "200", "Small -2"},
      // Raw commands get the argument text as sent: not split, not decoded.
      {"GET", "AddClickCount?3/17/5/42/http://x/?a=%41&b=2", "", "200",
       "Raw 3/17/5/42/http://x/?a=%41&b=2 conn 7"},
      {"GET", "Nope", "", "501", ""},
      {"GET", "Nope?ReturnCodeId=1", "", "501", ""},
      {"PUT", "", "", "501", ""},
      {"HEAD", "Logon?LoginName=h", "", "200", "Logon h|~|-999"},
      {"HEAD", "Save?Name=h", "", "501", ""},  // a look never writes
      {"GET", "Logon?Bogus=1", "", "400", ""},
      {"GET", "Logon?a&b&c&d", "", "400", ""},
      {"GET", "Small?Value=40000", "", "400", ""},
      {"GET", "Page?x", "", "400", ""},
      {"GET", "Throw", "", "500", ""},
  };
  for (const auto& c : cases) {
    const Answer answer = Call(c.method, c.query, c.body);
    EXPECT_EQ(answer.result, HSE_STATUS_SUCCESS) << c.query;
    EXPECT_EQ(answer.status.substr(0, 3), c.status) << c.method << " " << c.query;
    if (c.status == "200") {
      EXPECT_EQ(answer.body, c.text) << c.query;
    }
    if (c.status != "200") {
      // The framework's own page, which names its language; the half-written
      // page of a failed handler is dropped.
      EXPECT_EQ(answer.body.rfind("<HTML LANG=en><HEAD>", 0), 0u) << c.query;
      EXPECT_EQ(answer.body.find("half a page"), std::string::npos);
    }
  }
}

TEST(CommandTable, CommandThatWritesRunsOnlyForTheSitesOwnPages) {
  using Headers = std::map<std::string, std::string>;
  const Headers host = {{"HTTP_HOST", "ads.example:8080"}};
  const auto with = [&](Headers more) {
    more.insert(host.begin(), host.end());
    return more;
  };
  const struct {
    const char* method;
    const char* query;
    Headers headers;
    bool runs;
  } cases[] = {
      // A program that is not a browser says nothing of where it comes from:
      // it may post, but a write by GET could be any page's image.
      {"POST", "Save?Name=a", {}, true},
      {"GET", "Save?Name=a", {}, false},
      {"POST", "Save?Name=a", {{"HTTP_SEC_FETCH_SITE", "same-origin"}}, true},
      {"GET", "Save?Name=a", {{"HTTP_SEC_FETCH_SITE", "same-origin"}}, true},
      {"POST", "Save?Name=a", {{"HTTP_SEC_FETCH_SITE", "none"}}, true},
      {"GET", "Save?Name=a", {{"HTTP_SEC_FETCH_SITE", "none"}}, false},  // typed or bookmarked
      {"GET", "Save?Name=a", {{"HTTP_SEC_FETCH_SITE", "same-site"}}, false},  // another port of the host
      {"GET", "Save?Name=a", {{"HTTP_SEC_FETCH_SITE", "cross-site"}}, false},
      {"POST", "Save?Name=a", {{"HTTP_SEC_FETCH_SITE", "cross-site"}}, false},
      {"GET", "Save?Name=a", {{"HTTP_SEC_FETCH_SITE", "something-new"}}, false},
      // A browser without Sec-Fetch-Site: the Referer must be a page of the
      // extension itself, not merely of its host.
      {"GET", "Save?Name=a", with({{"HTTP_REFERER", "http://ads.example:8080/Echo.dll?List"}}), true},
      {"GET", "Save?Name=a", with({{"HTTP_REFERER", "http://ADS.example:8080/echo.DLL"}}), true},
      {"GET", "Save?Name=a", with({{"HTTP_REFERER", "http://ads.example:8080/tessik.dll?GetBanner"}}), false},
      {"GET", "Save?Name=a", with({{"HTTP_REFERER", "http://ads.example:8080/Echo.dll.html"}}), false},
      {"GET", "Save?Name=a", with({{"HTTP_REFERER", "http://ads.example:8081/Echo.dll"}}), false},
      {"GET", "Save?Name=a", with({{"HTTP_REFERER", "https://ads.example:8080/Echo.dll"}}), false},
      {"GET", "Save?Name=a", with({{"HTTP_REFERER", "http://evil.example/Echo.dll"}}), false},
      {"GET", "Save?Name=a", with({{"HTTP_REFERER", "http://ads.example:8080@evil.example/Echo.dll"}}), false},
      {"GET", "Save?Name=a", {{"HTTP_REFERER", "http://ads.example:8080/Echo.dll"}}, false},  // no Host
      {"GET", "Save?Name=a",
       with({{"HTTP_SEC_FETCH_SITE", "cross-site"}, {"HTTP_REFERER", "http://ads.example:8080/Echo.dll"}}), false},
      {"POST", "Save?Name=a", {{"HTTP_ORIGIN", "http://ads.example:8080"}, {"HTTP_HOST", "ads.example:8080"}}, true},
      {"POST", "Save?Name=a", {{"HTTP_ORIGIN", "http://ADS.example"}, {"HTTP_HOST", "ads.example:80"}}, true},
      {"POST", "Save?Name=a", {{"HTTP_ORIGIN", "http://[::1]:81"}, {"HTTP_HOST", "[::1]:81"}}, true},
      {"POST", "Save?Name=a", {{"HTTP_ORIGIN", "http://evil.example"}, {"HTTP_HOST", "ads.example"}}, false},
      {"POST", "Save?Name=a", {{"HTTP_ORIGIN", "http://ads.example:8081"}, {"HTTP_HOST", "ads.example:8080"}}, false},
      {"POST", "Save?Name=a", {{"HTTP_ORIGIN", "https://ads.example"}, {"HTTP_HOST", "ads.example"}}, false},
      {"POST", "Save?Name=a", {{"HTTP_ORIGIN", "null"}, {"HTTP_HOST", "ads.example"}}, false},  // a sandboxed page
      {"POST", "Save?Name=a", {{"HTTP_ORIGIN", "http://ads.example"}}, false},
      {"GET", "Save?Name=a",
       {{"HTTP_SEC_FETCH_SITE", "same-origin"}, {"HTTP_ORIGIN", "http://evil.example"}, {"HTTP_HOST", "x"}},
       false},
      // Commands that only read are for every page.
      {"GET", "Default", {{"HTTP_SEC_FETCH_SITE", "cross-site"}, {"HTTP_ORIGIN", "null"}}, true},
      {"GET", "AddClickCount?1/2/3/4/http://x/", {{"HTTP_SEC_FETCH_SITE", "cross-site"}}, true},
  };
  for (const auto& c : cases) {
    TestExtension extension;
    const std::string_view query = c.query;
    const bool post = std::string_view(c.method) == "POST";
    // A post names its command in the address and sends the rest as a form.
    RecordingControlBlock block(c.method, std::string(post ? query.substr(0, query.find('?')) : query),
                                post ? std::string(query.substr(query.find('?') + 1)) : std::string());
    block.headersIn = c.headers;
    EXPECT_EQ(extension.HttpExtensionProc(&block), HSE_STATUS_SUCCESS);
    std::string where = std::string(c.method) + " " + c.query + " from";
    for (const auto& [name, value] : c.headers) where += " " + name + "=" + value;
    if (c.runs) {
      EXPECT_EQ(block.status, "200 OK") << where;
    } else {
      EXPECT_EQ(block.status, "403 Forbidden") << where;
      EXPECT_EQ(block.Body().find("Saved"), std::string::npos) << where;
    }
  }
}

// The scheme a proxy forwards is believed only of a proxy on this machine,
// and only its own (last) value of a list.
TEST(RequestChecks, CameOverTlsWhenTheHostOrAProxyOnThisMachineSaysSo) {
  using Headers = std::map<std::string, std::string>;
  const struct {
    Headers variables;
    bool overTls;
  } cases[] = {
      {{}, false},
      {{{"HTTPS", "on"}}, true},
      {{{"HTTPS", "ON"}, {"REMOTE_ADDR", "203.0.113.9"}}, true},
      {{{"HTTPS", "off"}}, false},
      {{{"HTTP_X_FORWARDED_PROTO", "https"}, {"REMOTE_ADDR", "127.0.0.1"}}, true},
      {{{"HTTP_X_FORWARDED_PROTO", " HTTPS "}, {"REMOTE_ADDR", "127.1.2.3"}}, true},
      {{{"HTTP_X_FORWARDED_PROTO", "https"}, {"REMOTE_ADDR", "::1"}}, true},
      {{{"HTTP_X_FORWARDED_PROTO", "https"}, {"REMOTE_ADDR", "::ffff:127.0.0.1"}}, true},
      {{{"HTTP_X_FORWARDED_PROTO", "http"}, {"REMOTE_ADDR", "127.0.0.1"}}, false},
      {{{"HTTP_X_FORWARDED_PROTO", "https, http"}, {"REMOTE_ADDR", "127.0.0.1"}}, false},
      {{{"HTTP_X_FORWARDED_PROTO", "http, https"}, {"REMOTE_ADDR", "127.0.0.1"}}, true},
      // Any client may send the header.
      {{{"HTTP_X_FORWARDED_PROTO", "https"}, {"REMOTE_ADDR", "203.0.113.9"}}, false},
      {{{"HTTP_X_FORWARDED_PROTO", "https"}, {"REMOTE_ADDR", "::ffff:203.0.113.9"}}, false},
      {{{"HTTP_X_FORWARDED_PROTO", "https"}, {"REMOTE_ADDR", "128.0.0.1"}}, false},
      {{{"HTTP_X_FORWARDED_PROTO", "https"}}, false},
  };
  for (const auto& c : cases) {
    RecordingControlBlock block("GET", "Default");
    block.headersIn = c.variables;
    std::string label;
    for (const auto& [name, value] : c.variables) label += name + "=" + value + " ";
    EXPECT_EQ(CameOverTls(block), c.overTls) << label;
  }
}

// Browsers hold a loopback name for secure over plain HTTP too, and only a
// browser of this machine reaches the host under one.
TEST(RequestChecks, BrowserHoldsSecureOverTlsOrAtALoopbackNameOfThisMachine) {
  using Headers = std::map<std::string, std::string>;
  const struct {
    Headers variables;
    bool secure;
  } cases[] = {
      {{{"HTTP_HOST", "localhost:8080"}, {"REMOTE_ADDR", "127.0.0.1"}}, true},
      {{{"HTTP_HOST", "LocalHost."}, {"REMOTE_ADDR", "::1"}}, true},
      {{{"HTTP_HOST", "127.0.0.1:8080"}, {"REMOTE_ADDR", "127.0.0.1"}}, true},
      {{{"HTTP_HOST", "127.9.9.9"}, {"REMOTE_ADDR", "::ffff:127.0.0.1"}}, true},
      {{{"HTTP_HOST", "[::1]:8080"}, {"REMOTE_ADDR", "::1"}}, true},
      {{{"HTTP_HOST", "ads.example:8080"}, {"REMOTE_ADDR", "127.0.0.1"}}, false},
      {{{"HTTP_HOST", "localhost.example"}, {"REMOTE_ADDR", "127.0.0.1"}}, false},
      {{{"HTTP_HOST", "localhost:8080"}, {"REMOTE_ADDR", "203.0.113.9"}}, false},
      {{{"REMOTE_ADDR", "127.0.0.1"}}, false},
      {{{"HTTP_HOST", "ads.example"}, {"HTTPS", "on"}, {"REMOTE_ADDR", "203.0.113.9"}}, true},
  };
  for (const auto& c : cases) {
    RecordingControlBlock block("GET", "Default");
    block.headersIn = c.variables;
    std::string label;
    for (const auto& [name, value] : c.variables) label += name + "=" + value + " ";
    EXPECT_EQ(BrowserHoldsSecure(block), c.secure) << label;
  }
}

TEST(CommandTable, PostBodyIsReadOnlyAsAnUrlEncodedForm) {
  const std::string body = "MfcISAPICommand=Save&Name=x\r\n";
  const struct {
    const char* contentType;
    const char* status;
  } cases[] = {
      {"application/x-www-form-urlencoded", "200 OK"},
      {"Application/X-WWW-Form-Urlencoded ; charset=UTF-8", "200 OK"},
      // What a form of another site may send without asking first.
      {"text/plain", "415 Unsupported Media Type"},
      {"multipart/form-data; boundary=x", "415 Unsupported Media Type"},
      {"", "415 Unsupported Media Type"},
  };
  for (const auto& c : cases) {
    TestExtension extension;
    RecordingControlBlock block("POST", "", body, c.contentType);
    extension.HttpExtensionProc(&block);
    EXPECT_EQ(block.status, c.status) << c.contentType;
    EXPECT_EQ(block.Body().find("Saved") != std::string::npos, std::string(c.status) == "200 OK") << c.contentType;
  }
  // A post without a body names its command in the address.
  TestExtension extension;
  RecordingControlBlock empty("POST", "Save", {}, "text/plain");
  extension.HttpExtensionProc(&empty);
  EXPECT_EQ(empty.Body(), "Saved ~");
}

TEST(CommandTable, BufferedAnswerGoesInOnePieceWithItsLength) {
  const Answer moved = Call("GET", "Moved?To=/x");
  EXPECT_EQ(moved.status, "302 Redirect");
  EXPECT_EQ(moved.headers, "Location: /x\r\nContent-Length: 13\r\n");
  EXPECT_EQ(moved.body, "<HTML></HTML>");

  const Answer page = Call("GET", "Page");
  EXPECT_EQ(page.status, "200 OK");
  EXPECT_EQ(page.headers, "Pragma: No-cache\r\nContent-Type: text/html\r\nContent-Length: 65\r\n");
  EXPECT_EQ(page.body, "<HTML>\r\n<HEAD><TITLE>Test Extension</TITLE></HEAD>\r\nbody</HTML>\r\n");
}

TEST(CommandTable, StreamedAnswerWritesEachPieceAtOnceInOrder) {
  TestExtension extension;
  RecordingControlBlock block("GET", "Stream");
  EXPECT_EQ(extension.HttpExtensionProc(&block), HSE_STATUS_SUCCESS);
  EXPECT_EQ(block.headers, "Pragma: No-cache\r\n");  // no length: the host sends it chunked
  EXPECT_EQ(block.writes, (std::vector<std::string>{"top ", "one ", "two"}));
}

TEST(CommandTable, FailureAfterPartOfTheAnswerIsReportedToTheHost) {
  TestExtension extension;
  RecordingControlBlock block("GET", "ThrowLate");
  EXPECT_EQ(extension.HttpExtensionProc(&block), HSE_STATUS_ERROR);
  EXPECT_EQ(block.status, "200 OK");
  EXPECT_EQ(block.Body(), "started");
}

class MismatchedExtension : public CHttpServer {
 public:
  MismatchedExtension() { AddCommand("Bad", &MismatchedExtension::Bad, {TextArg("Id", "~")}); }
  void Bad(CHttpServerContext*, int32_t) {}
};

TEST(CommandTableDeathTest, HandlerThatDoesNotMatchItsArgumentsStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(MismatchedExtension(), "handler of Bad does not take the declared arguments");
}

}  // namespace
}  // namespace velmora
