// Corvane through real HTTP: webhost as a child process loading the built
// libcorvane.so, a real RPC server in this process that records the counts,
// and libcurl as the browser. Its usage page is checked beside Tessik's in
// web/delivery/delivery_extension_test.cc, whose host loads both.
#include "web/counting/counting_extension.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/delivery/extension_test_support.h"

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
      {"AddImageCount?3/17/5/42/http://img.example/b.gif", kAddImageCount, {"3", "17", "5", "42"},
       "http://img.example/b.gif"},
      {"AddClickCount?3/17/5/42/http://t.example/?a=1&b=2", kAddClickCount, {"3", "17", "5", "42"},
       "http://t.example/?a=1&b=2"},
      {"addclickcount?-1/+2/-3/4/http://t.example/%22x%3C", kAddClickCount, {"-1", "2", "-3", "4"},
       "http://t.example/%22x%3C"},
      {"AddClickCount?1/2/3/4/http://t.example/a%20b", kAddClickCount, {"1", "2", "3", "4"},
       "http://t.example/a%20b"},
      {"AddImageCount?1/2/3/4//demo/banner1.gif", kAddImageCount, {"1", "2", "3", "4"}, "/demo/banner1.gif"},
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
  const CHttpAnswer answer = Get("/corvane.dll?AddClickCount?3/17/5/42/http://t.example/?a=1&b=%22%3C%3E");
  EXPECT_EQ(answer.body,
            "<HTML><HEAD><META HTTP-EQUIV=refresh CONTENT=0;URL=http://t.example/?a=1&amp;b=%22%3C%3E></HEAD></HTML>");
  const CHttpAnswer quoted = Get("/corvane.dll?AddClickCount?3/17/5/42/http://t.example/\"<x>");
  EXPECT_EQ(quoted.Header("Location").value_or("none"), "http://t.example/\"<x>");
  EXPECT_EQ(quoted.body,
            "<HTML><HEAD><META HTTP-EQUIV=refresh CONTENT=0;URL=http://t.example/&quot;&lt;x&gt;></HEAD></HTML>");
}

TEST_F(CountingExtensionTest, MalformedArgumentsAreNeitherCountedNorRedirected) {
  for (const std::string query :
       {"AddClickCount", "AddClickCount?", "AddClickCount?3/17/5/42/", "AddImageCount?3/17/5/http://t.example/",
        "AddImageCount?3/x/5/42/http://t.example/", "AddClickCount?3/17/5/42"}) {
    const CHttpAnswer answer = Get("/corvane.dll?" + query);
    EXPECT_EQ(answer.status, 200) << query;
    EXPECT_EQ(answer.body, "") << query;
    EXPECT_TRUE(answer.CommandHeaders().empty()) << query;
  }
  EXPECT_TRUE(m_handler.Calls().empty());
}

TEST_F(CountingExtensionTest, AFailedCountGivesAnEmptyAnswer) {
  m_handler.SetCountStatus(E_FAIL);
  CHttpAnswer answer = Get("/corvane.dll?AddClickCount?1/2/3/4/http://t.example/");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "");
  EXPECT_TRUE(answer.CommandHeaders().empty());
  EXPECT_EQ(m_handler.Calls().size(), 3u);  // the client's three attempts

  StopService();
  answer = Get("/corvane.dll?AddImageCount?1/2/3/4/http://t.example/a.gif");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "");
  EXPECT_TRUE(answer.CommandHeaders().empty());
}

}  // namespace
}  // namespace velmora
