// The pure parts of logging on: the posted body, the return-address test,
// the default target, and the form of a session identifier.
#include <gtest/gtest.h>

#include <set>

#include "admin/core/logins/logon_post.h"
#include "admin/core/request/login_sessions.h"

namespace velmora {
namespace {

// Each raw body is traced through FieldValue: a name is matched anywhere, even inside another
// field's value, so "LoginNameX&LoginPassword=p" takes the "=" of LoginPassword and both fields
// read "p", and "RedirUrl=/x?LoginName=evil…" yields "evil" from inside the return address.
TEST(LogonPostTest, ParseLogonBody) {
  const struct {
    const char* raw;
    const char* name;
    const char* password;
    const char* redirUrl;
  } cases[] = {
      {"LoginName=jane&LoginPassword=secret", "jane", "secret", "~"},
      {"", "~", "~", "~"},
      {"LoginName=&LoginPassword=", "", "", "~"},
      {"LoginName=~&LoginPassword=~", "~", "~", "~"},
      // The value ends at "&"; "+" and "%XX" are decoded as the browser encoded them.
      {"LoginName=a+b&LoginPassword=p%26q&x", "a b", "p&q", "~"},
      {"LoginPassword=p&q&LoginName=n", "n", "p", "~"},
      // The return address runs to the end, "&" included.
      {"LoginName=n&LoginPassword=p&RedirUrl=/shop?a=1&b=2", "n", "p", "/shop?a=1&b=2"},
      {"RedirUrl=/x?LoginName=evil&LoginName=n", "evil", "~", "/x?LoginName=evil&LoginName=n"},
      // A name without "=" after it leaves its field missing.
      {"LoginName", "~", "~", "~"},
      // The first "=" after the name counts, wherever it is.
      {"LoginNameX&LoginPassword=p", "p", "p", "~"},
  };
  // The three fields are checked separately, with the raw body as the failure message, so one bad
  // case reports which field went wrong.
  for (const auto& c : cases) {
    const CLogonBody body = ParseLogonBody(c.raw);
    EXPECT_EQ(body.loginName, c.name) << c.raw;
    EXPECT_EQ(body.loginPassword, c.password) << c.raw;
    EXPECT_EQ(body.redirUrl, c.redirUrl) << c.raw;
  }
}

TEST(LogonPostTest, ReturnAddressOnlyOnThisServer) {
  const struct {
    const char* address;
    bool followed;
  } cases[] = {
      {"/admin.dll?Order", true},
      {"/shop/cart.asp?item=4&qty=1", true},
      {"cart.asp", true},
      {"/page?time=12:00", true},
      {"#top", true},
      {"", false},
      {"http://evil.example/", false},
      {"javascript:alert(1)", false},
      {"//evil.example/x", false},
      {"/\\evil.example", false},
      {"\\\\evil.example", false},
      {"/a b", false},
      {"/a\tb", false},
      {"/a\r\nSet-Cookie: x=1", false},
      {"/a\x7f", false},
      {"/a\"onmouseover=", false},
      {"/a<script>", false},
      {"/a>", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsFollowableReturnAddress(c.address), c.followed) << c.address;
  }
}

// The cookie is compared exactly, so "off" keeps the AdWizard; "Off" switches to the order list
// only when the advertiser rights are above zero, which is why {0, 14, "Off"} still leads to the
// AdWizard.
TEST(LogonPostTest, DefaultTargetByRightsAndWizardCookie) {
  const struct {
    int32_t ad;
    int32_t page;
    std::optional<std::string> wizard;
    const char* target;
  } cases[] = {
      {0, 0, std::nullopt, "/admin.dll?ReturnCodeId=38"},
      {16, 16, std::nullopt, "/admin.dll?ReturnCodeId=38"},
      {14, 0, std::nullopt, "/admin.dll?AdWizardOn?ReturnCodeId=38"},
      {0, 2, std::nullopt, "/admin.dll?AdWizardOn?ReturnCodeId=38"},
      {0x10 | 0x04, 0, std::string("On"), "/admin.dll?AdWizardOn?ReturnCodeId=38"},
      {14, 0, std::string("Off"), "/admin.dll?Order?ReturnCodeId=38"},
      {16, 0, std::string("Off"), "/admin.dll?Order?ReturnCodeId=38"},
      {0, 14, std::string("Off"), "/admin.dll?AdWizardOn?ReturnCodeId=38"},
      {14, 0, std::string("off"), "/admin.dll?AdWizardOn?ReturnCodeId=38"},
      {0, 0, std::string("Off"), "/admin.dll?ReturnCodeId=38"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DefaultLogonTarget("/admin.dll", c.ad, c.page, c.wizard), c.target)
        << c.ad << " " << c.page << " " << c.wizard.value_or("(none)");
  }
}

// FormatSessionId writes each number in base 27 with digits 0-9 and a-q and joins the two: 26 is
// "q" and 27 is "10", giving "q10"; the largest 32-bit value takes seven digits, so an identifier
// is 2 to 14 characters.
TEST(LogonPostTest, SessionIdIsTwoBase27Numbers) {
  EXPECT_EQ(FormatSessionId(0, 0), "00");
  EXPECT_EQ(FormatSessionId(26, 27), "q10");
  EXPECT_EQ(FormatSessionId(728, 729), "qq100");
  EXPECT_EQ(FormatSessionId(387420488, 387420489), "qqqqqq1000000");
  EXPECT_EQ(FormatSessionId(4294967295u, 4294967295u), "b28jpdlb28jpdl");

  std::set<std::string> drawn;
  for (int i = 0; i < 200; ++i) {
    const std::string id = DrawSessionId();
    ASSERT_GE(id.size(), 2u);
    ASSERT_LE(id.size(), 14u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdefghijklmnopq"), std::string::npos) << id;
    drawn.insert(id);
  }
  // A set of 200 draws that keeps 200 entries shows that no identifier was drawn twice.
  EXPECT_EQ(drawn.size(), 200u) << "no identifier comes twice";
}

}  // namespace
}  // namespace velmora
