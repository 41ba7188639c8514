// Corvane through real HTTP: webhost as a child process loading the built
// libcorvane.so, a real RPC server in this process that records the counts,
// and libcurl as the browser. Its usage page is checked beside Tessik's in
// web/delivery/delivery_extension_test.cc, whose host loads both.
#include "web/counting/counting_extension.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/extension_test_support.h"

namespace velmora {
namespace {

using testing_support::CExtensionHostTest;
using testing_support::CHttpAnswer;
using testing_support::HttpGet;

constexpr uint16_t kAddImageCount = 7, kAddClickCount = 8;

class CountingExtensionTest : public CExtensionHostTest {
 protected:
  std::map<std::string, std::string> Extensions() const override {
    return {{"libcorvane.so", CORVANE_PATH}};
  }
  // Counting applies to every client, browser or not.
  CHttpAnswer Get(const std::string& pathAndQuery) { return HttpGet(Url(pathAndQuery), {}, "curl/7.88"); }
};

TEST_F(CountingExtensionTest, CountsAndRedirectsToTheTarget) {
  const struct {
    std::string query;
    uint16_t opnum;
    std::vector<std::string> ids;
    std::string target;
  } cases[] = {
      {TrackingLink(kImageCountVerb, {3, 17, 5, 42}, "http://img.example/b.gif"), kAddImageCount,
       {"3", "17", "5", "42"}, "http://img.example/b.gif"},
      {TrackingLink(kClickCountVerb, {3, 17, 5, 42}, "http://t.example/?a=1&b=2"), kAddClickCount,
       {"3", "17", "5", "42"}, "http://t.example/?a=1&b=2"},
      // The command in any case, the ids as scanf reads them.
      {"addclickcount?-1/+2/-3/04/" + TrackingLink(kClickCountVerb, {-1, 2, -3, 4}, "http://t.example/%22x%3C")
                                          .substr(std::string_view("AddClickCount?-1/2/-3/4/").size()),
       kAddClickCount, {"-1", "2", "-3", "4"}, "http://t.example/%22x%3C"},
      // A blank the service wrote as it is comes back escaped by the browser.
      {TrackingLink(kClickCountVerb, {1, 2, 3, 4}, "http://t.example/a b").replace(
           std::string_view("AddClickCount?1/2/3/4/").size() + kLinkSignatureChars + 1, std::string::npos,
           "http://t.example/a%20b"),
       kAddClickCount, {"1", "2", "3", "4"}, "http://t.example/a%20b"},
      {TrackingLink(kImageCountVerb, {1, 2, 3, 4}, "/demo/banner1.gif"), kAddImageCount, {"1", "2", "3", "4"},
       "/demo/banner1.gif"},
  };
  for (const auto& c : cases) {
    const CHttpAnswer answer = Get("/corvane.dll?" + c.query);
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 302 Redirect") << c.query;
    EXPECT_EQ(answer.Header("Location").value_or("none"), c.target) << c.query;
    EXPECT_EQ(answer.Header("Pragma").value_or("none"), "No-cache") << c.query;
    const CRecordedCall call = m_handler.Calls().back();
    EXPECT_EQ(call.opnum, c.opnum) << c.query;
    EXPECT_EQ(call.args, c.ids) << c.query;
  }
  // The body refreshes to the same address, its special characters escaped.
  const CHttpAnswer answer =
      Get("/corvane.dll?" + TrackingLink(kClickCountVerb, {3, 17, 5, 42}, "http://t.example/?a=1&b=%22%3C%3E"));
  EXPECT_EQ(answer.body,
            "<HTML><HEAD><META HTTP-EQUIV=refresh CONTENT=0;URL=http://t.example/?a=1&amp;b=%22%3C%3E></HEAD></HTML>");
  const CHttpAnswer quoted =
      Get("/corvane.dll?" + TrackingLink(kClickCountVerb, {3, 17, 5, 42}, "http://t.example/\"<x>"));
  EXPECT_EQ(quoted.Header("Location").value_or("none"), "http://t.example/\"<x>");
  EXPECT_EQ(quoted.body,
            "<HTML><HEAD><META HTTP-EQUIV=refresh CONTENT=0;URL=http://t.example/&quot;&lt;x&gt;></HEAD></HTML>");
}

// Only a link the service wrote counts and redirects: anything else gets
// 400 and adds no record.
TEST_F(CountingExtensionTest, LinksTheServiceDidNotWriteAreRefused) {
  const std::string signedLink = TrackingLink(kClickCountVerb, {3, 17, 5, 42}, "http://t.example/");
  const size_t signatureAt = std::string_view("AddClickCount?3/17/5/42/").size();
  std::string otherSignature = signedLink;
  otherSignature[signatureAt] = otherSignature[signatureAt] == 'A' ? 'B' : 'A';
  std::string otherTarget = signedLink;
  otherTarget.replace(signatureAt + kLinkSignatureChars + 1, std::string::npos, "http://evil.example/");
  const std::string queries[] = {
      // Changed id, target or signature; the same link as an image.
      "AddClickCount?3/17/5/43/" + signedLink.substr(signatureAt),
      otherTarget,
      otherSignature,
      "AddImageCount?" + signedLink.substr(std::string_view("AddClickCount?").size()),
      // Without a signature, as links were written before.
      "AddClickCount?999/999/999/999/http://evil.example/",
      "AddImageCount?3/17/5/42//img/b.gif",
      // Signed, but no address a browser may be sent to.
      TrackingLink(kClickCountVerb, {3, 17, 5, 42}, "javascript:alert(1)"),
      TrackingLink(kClickCountVerb, {3, 17, 5, 42}, "/\\evil.example"),
      TrackingLink(kClickCountVerb, {3, 17, 5, 42}, "//evil.example"),
      // Malformed.
      "AddClickCount", "AddClickCount?", "AddClickCount?3/17/5/42/", "AddImageCount?3/x/5/42/S/http://t.example/",
  };
  for (const std::string& query : queries) {
    const CHttpAnswer answer = Get("/corvane.dll?" + query);
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 400 Bad Request") << query;
    EXPECT_NE(answer.body.find("<HTML LANG=en>"), std::string::npos) << answer.body;
    EXPECT_FALSE(answer.Header("Location").has_value()) << query;
  }
  EXPECT_TRUE(m_handler.Calls().empty());
}

// The service counts, and the connection breaks before its answer comes:
// the count is not asked for again, so it is taken once. The browser gets
// the answer of a count that failed.
TEST_F(CountingExtensionTest, ACountWhoseAnswerIsLostIsTakenOnce) {
  const testing_support::CAnswerLosingRelay relay;
  const CHttpAnswer answer = Get("/corvane.dll?" + TrackingLink(kClickCountVerb, {3, 17, 5, 42}, "http://t.example/"));
  EXPECT_TRUE(relay.LostAnAnswer());
  EXPECT_EQ(answer.body, "");
  EXPECT_EQ(m_handler.Calls().size(), 1u) << "the click was counted again";
  // The next click goes on a connection of its own, and is answered.
  EXPECT_EQ(Get("/corvane.dll?" + TrackingLink(kClickCountVerb, {3, 17, 5, 42}, "http://t.example/")).status, 302);
  EXPECT_EQ(m_handler.Calls().size(), 2u);
}

// No answer is kept by a cache (a kept redirect would skip the count) or
// read as another type than it names: the redirect, the refusal, the usage
// page, the framework's own error page, and the empty answer of a failed
// count.
TEST_F(CountingExtensionTest, EveryAnswerIsNeitherKeptNorSniffed) {
  const std::string link = TrackingLink(kClickCountVerb, {3, 17, 5, 42}, "http://t.example/");
  const struct {
    std::string query;
    long status;
  } cases[] = {
      {link, 302},
      {"AddClickCount?3/17/5/42/", 400},
      {"", 200},
      {"NoSuchCommand", 501},
  };
  for (const auto& c : cases) {
    const CHttpAnswer answer = Get("/corvane.dll?" + c.query);
    EXPECT_EQ(answer.status, c.status) << c.query;
    EXPECT_EQ(answer.Header("Cache-Control").value_or("none"), "no-store") << c.query;
    EXPECT_EQ(answer.Header("X-Content-Type-Options").value_or("none"), "nosniff") << c.query;
  }
  m_handler.SetCountStatus(E_FAIL);
  const CHttpAnswer failed = Get("/corvane.dll?" + link);
  EXPECT_EQ(failed.status, 200);
  EXPECT_EQ(failed.Header("Cache-Control").value_or("none"), "no-store");
}

TEST_F(CountingExtensionTest, AFailedCountGivesAnEmptyAnswer) {
  m_handler.SetCountStatus(E_FAIL);
  CHttpAnswer answer = Get("/corvane.dll?" + TrackingLink(kClickCountVerb, {1, 2, 3, 4}, "http://t.example/"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "");
  EXPECT_TRUE(answer.CommandHeaders().empty());
  // The procedure ran: a count is not asked for twice.
  EXPECT_EQ(m_handler.Calls().size(), 1u);

  StopService();
  answer = Get("/corvane.dll?" + TrackingLink(kImageCountVerb, {1, 2, 3, 4}, "http://t.example/a.gif"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "");
  EXPECT_TRUE(answer.CommandHeaders().empty());
}

}  // namespace
}  // namespace velmora
