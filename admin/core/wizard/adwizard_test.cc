// The AdWizard's commands on a real database of each provider: the cookies
// they set, where they send the browser, the panel in their pages, and the
// check step's zone.
#include "admin/core/wizard/adwizard.h"

#include <gtest/gtest.h>

#include <string>

#include "admin/core/testing/command_test_support.h"
#include "shared/cookies/frequency_cookies.h"

namespace velmora {
namespace {

using admin_testing::CAdminCommandTest;
using admin_testing::kAdminSessionCookie;

// Each test runs once per database provider instantiated at the end; Run sends a command with a
// cookie header and returns the page's status, headers and body.
class AdWizardTest : public CAdminCommandTest {
 protected:
  // The expiry the guide's cookie gets: today 00:00 plus 1460 days.
  std::string Expiry() const {
    return FormatCookieExpiry(CDateTime::FromParts(2030, 3, 8));  // 2026-03-09 + 1460 days
  }
  // Prefixes the admin session cookie, so With("AdWizard=On") is a logged-in caller who also has
  // the guide switched on.
  static std::string With(const char* cookies) { return std::string(kAdminSessionCookie) + "; " + cookies; }
};

// AdWizardOn sets a persistent AdWizard=On cookie and a session-only LastStep naming itself. The
// page is rendered from the cookies as they came in, so its title lacks the AdWizard part while
// the panel already shows.
TEST_P(AdWizardTest, OnSetsTheCookieAndShowsTheWelcome) {
  const auto page = Run("AdWizardOn", kAdminSessionCookie);
  EXPECT_EQ(page->status, "200 OK");
  EXPECT_NE(page->headers.find("Pragma: No-cache\r\n"), std::string::npos);
  EXPECT_NE(page->headers.find("Set-Cookie: AdWizard=On; expires=" + Expiry() + "; path=/;\r\n"),
            std::string::npos)
      << page->headers;
  // Pins the formatted expiry, so a change in the date format or in the day count fails here and
  // not only as a missing header.
  EXPECT_EQ(Expiry(), "Fri, 08 Mar 2030 00:00:00 GMT");
  EXPECT_NE(page->headers.find("Set-Cookie: LastStep=AdWizardOn; path=/;\r\n"), std::string::npos);
  const std::string& body = page->body;
  EXPECT_NE(body.find("<title>Remote Administration - Home</title>"), std::string::npos)
      << "the title follows the cookie as it came in";
  EXPECT_NE(body.find("<aside class=\"adwizard\" style=\"display:inline\""), std::string::npos);
  EXPECT_NE(body.find("src=\"Template/Admin/English/AdWizard/Step0.htm\""), std::string::npos);
  // The welcome's own command is the highlighted step in the panel.
  EXPECT_NE(body.find("style=\"font-weight:bold;background-color:#FFFFE0\"><a href=\"/admin.dll?AdWizardOn\""),
            std::string::npos);

  // With the cookie on, the next page carries the guide in its title too.
  const auto next = Run("", With("AdWizard=On"));
  EXPECT_NE(next->body.find("<title>Remote Administration - AdWizard - Home</title>"), std::string::npos);
  EXPECT_NE(next->body.find("<aside class=\"adwizard\" style=\"display:inline\""), std::string::npos);
  EXPECT_EQ(next->body.find("adwizard-tip"), std::string::npos) << "the home page has no tip";
}

// A negative ReturnCodeId renders a failed result table. That table must come after the panel's
// closing tag, and no {ReturnCode} placeholder may be left behind.
TEST_P(AdWizardTest, ReturnCodeStandsBesideThePanel) {
  const auto page = Run("AdWizardOn?ReturnCodeId=-80", kAdminSessionCookie);
  const size_t panelEnd = page->body.find("</aside>");
  const size_t box = page->body.find("<table class=\"result failed\" data-width=\"700\">");
  ASSERT_NE(box, std::string::npos) << page->body;
  EXPECT_LT(panelEnd, box);
  EXPECT_EQ(page->body.find("{ReturnCode}"), std::string::npos);
}

// Each guide command is sent with guide cookies but no session cookie. The reply is a plain 200
// refusal page with no redirect and no AdWizard cookie, and the panel is hidden.
TEST_P(AdWizardTest, CallerWithoutTheRightGetsTheRefusalAndNoCookie) {
  for (const char* command : {"AdWizardOn", "AdWizardOff", "AdWizardFinish", "AdWizardRetrieve"}) {
    SCOPED_TRACE(command);
    const auto page = Run(command, "AdWizard=On; LastStep=Zone");
    EXPECT_EQ(page->status, "200 OK");
    EXPECT_EQ(page->Header("Location"), std::nullopt);
    EXPECT_EQ(page->headers.find("AdWizard="), std::string::npos);
    EXPECT_NE(page->body.find("You do not have the right to do this."), std::string::npos);
    EXPECT_NE(page->body.find("<aside class=\"adwizard\" style=\"display:none\""), std::string::npos);
    // "</html>\n" is 8 characters, so its last occurrence must end the body exactly, with nothing
    // appended after the refusal page.
    EXPECT_EQ(page->body.rfind("</html>\n"), page->body.size() - 8);
  }
}

// AdWizardOff redirects to the list that LastStep names. A step that is itself a guide command, is
// empty or missing, or is not a plain command name, falls back to Order.
TEST_P(AdWizardTest, OffGoesBackToTheLastList) {
  const struct {
    const char* cookies;
    const char* target;
  } cases[] = {
      {"LastStep=BannerType", "BannerType"},
      {"LastStep=AdWizardRetrieve", "Order"},
      {"LastStep=AdWizardOn", "Order"},
      {"LastStep=", "Order"},
      {"", "Order"},
      {"LastStep=Zone\"><script>x()</script>", "Order"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cookies);
    const auto page = Run("AdWizardOff", With(c.cookies));
    const std::string address = "/admin.dll?" + std::string(c.target);
    EXPECT_EQ(page->status, "302 Redirect");
    EXPECT_EQ(page->Header("Location").value_or(""), address);
    // Off's cookie is persistent with the same expiry as On's, unlike Finish's session-only
    // cookie.
    EXPECT_NE(page->headers.find("Set-Cookie: AdWizard=Off; expires=" + Expiry() + "; path=/;\r\n"),
              std::string::npos);
    EXPECT_NE(page->body.find("<title>Remote Administration - Home</title>"), std::string::npos);
    // The body ends in a meta refresh to the same address as Location, so the body alone also
    // leads there.
    const std::string refresh =
        "<HTML><HEAD><META HTTP-EQUIV=refresh CONTENT=0;URL=" + address + "\r\n></HEAD></HTML>";
    ASSERT_GT(page->body.size(), refresh.size());
    EXPECT_EQ(page->body.substr(page->body.size() - refresh.size()), refresh);
    // The script case shows that a bad step is neither echoed into the page nor used as a target.
    EXPECT_EQ(page->body.find("<script>"), std::string::npos);
  }
}

// Finish sends AdWizard=Off without expires, so it lasts only for the browser session, and
// redirects to ReInitAllData. The page was built with the incoming AdWizard=On, hence the AdWizard
// title.
TEST_P(AdWizardTest, FinishSwitchesOffForTheSessionAndReloads) {
  const auto page = Run("AdWizardFinish", With("AdWizard=On"));
  EXPECT_EQ(page->status, "302 Redirect");
  EXPECT_EQ(page->Header("Location").value_or(""), "/admin.dll?ReInitAllData");
  EXPECT_NE(page->headers.find("Set-Cookie: AdWizard=Off; path=/;\r\n"), std::string::npos);
  EXPECT_EQ(page->headers.find("expires="), std::string::npos);
  EXPECT_NE(page->body.find("<title>Remote Administration - AdWizard - Home</title>"), std::string::npos);
  EXPECT_NE(page->body.find("CONTENT=0;URL=/admin.dll?ReInitAllData\r\n></HEAD></HTML>"), std::string::npos);
}

// Retrieve takes its zone from ZoneId, and ZoneId=-1 defers to the LastZoneId cookie. The page
// shows the zone's page and position and frames a banner for that pair.
TEST_P(AdWizardTest, RetrieveShowsTheZoneItsPageAndItsBanner) {
  StartService();
  AddPage(3, CDbValue());
  AddPagePosition(2);
  AddZone(6, 3, 2, -1);
  AddZone(9, 3, 2, 0);
  // A name with markup, checked after the loop, proves that zone names are HTML-escaped in the
  // page.
  m_root->Execute("UPDATE zones SET zone_name='Sports <top>' WHERE zone_id=6");
  const struct {
    const char* query;
    const char* cookies;
    int32_t zoneId;
  } cases[] = {
      {"AdWizardRetrieve", "AdWizard=On", 6},
      {"AdWizardRetrieve?ZoneId=9", "AdWizard=On", 9},
      {"AdWizardRetrieve?ZoneId=-1", "AdWizard=On; LastZoneId=9", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto page = Run(c.query, With(c.cookies));
    const std::string& body = page->body;
    EXPECT_NE(page->headers.find("Set-Cookie: LastStep=AdWizardRetrieve; path=/;\r\n"), std::string::npos);
    EXPECT_NE(body.find("src=\"Template/Admin/English/AdWizard/Step11.htm\""), std::string::npos);
    const std::string zone = std::to_string(c.zoneId);
    // The chosen zone is preselected in the zone choice, and its code appears as zone followed by
    // the id.
    EXPECT_NE(body.find("<OPTION VALUE=" + zone + " SELECTED>"), std::string::npos) << body;
    EXPECT_NE(body.find("<code>zone" + zone + "</code>"), std::string::npos);
    EXPECT_NE(body.find("<td>page3</td><td><code>page3</code>, id 3</td>"), std::string::npos);
    EXPECT_NE(body.find("<td>position2</td><td>id 2</td>"), std::string::npos);
    // The banner runs in a frame of its own origin, never the administration's.
    EXPECT_NE(body.find("sandbox=\"allow-scripts allow-popups allow-popups-to-escape-sandbox "
                        "allow-top-navigation-by-user-activation\" "
                        "src=\"tessik.dll?GetBanner?PageId=3&amp;PagePositionId=2&amp;ContextType=iframe\""),
              std::string::npos);
    // Changing the choice reloads Retrieve with the chosen ZoneId.
    EXPECT_NE(body.find("window.location.href='/admin.dll?AdWizardRetrieve?ZoneId='+this.value"),
              std::string::npos);
    // For an existing zone, no {Zone...} placeholder may survive.
    EXPECT_EQ(body.find("{Zone"), std::string::npos);
  }
  EXPECT_NE(Run("AdWizardRetrieve", With("AdWizard=On"))->body.find("<td>Sports &lt;top&gt;</td>"),
            std::string::npos);
  EXPECT_EQ(CalledOpnums().front(), 36) << "the service is tested first";

  // No LastZoneId: zone 0, which has no row; its parts stay unfilled.
  const auto unknown = Run("AdWizardRetrieve?ZoneId=-1", With("AdWizard=On"));
  EXPECT_NE(unknown->body.find("<td>{ZoneName}</td>"), std::string::npos);
  // An unknown zone preselects nothing in the choice.
  EXPECT_EQ(unknown->body.find(" SELECTED>"), std::string::npos);
}

// The caller reads only page 4, so zone 6 on page 3 stays unfilled and is missing from the choice,
// while zone 9 on page 4 shows normally.
TEST_P(AdWizardTest, RetrieveShowsOnlyAZoneTheCallerMaySee) {
  StartService();
  AddPage(3, CDbValue());
  AddPage(4, CDbValue());
  AddPagePosition(2);
  AddZone(6, 3, 2, -1);
  AddZone(9, 4, 2, 0);
  // Manages all advertisers (so the guide is open to it) and reads page 4.
  m_root->Execute("INSERT INTO logins (login_id, login_name, login_password) VALUES (5, 'ads', 'x')");
  m_root->Execute(
      "INSERT INTO login_permissions (login_id, perm_type_id, object_id, object_type_id, perm_binary) "
      "VALUES (5, 2, -1, 5, 14), (5, 4, 4, 6, 16)");
  // The session row, keyed by SessionKey and stamped with the test clock's now, makes the
  // ads-session cookie a live login for login 5.
  m_root->Execute(
      "INSERT INTO login_sessions (login_id, session_id, session_last_access_dt) VALUES (5, ?, ?)",
      {SessionKey("ads-session"), CDbValue(m_clock.Now())});
  // There is no admin session cookie here, so every right comes from login 5's own permissions.
  const std::string ads = "SessionId=ads-session; AdWizard=On";

  const std::string hidden = Run("AdWizardRetrieve?ZoneId=6", ads)->body;
  EXPECT_NE(hidden.find("<td>{ZoneName}</td>"), std::string::npos) << hidden;
  EXPECT_EQ(hidden.find("zone6"), std::string::npos);
  EXPECT_EQ(hidden.find("page3"), std::string::npos);
  EXPECT_EQ(hidden.find("<OPTION VALUE=6"), std::string::npos) << "nor offered in the choice";
  const std::string seen = Run("AdWizardRetrieve?ZoneId=9", ads)->body;
  EXPECT_NE(seen.find("<code>zone9</code>"), std::string::npos);
  EXPECT_NE(seen.find("<td>page4</td>"), std::string::npos);
  EXPECT_NE(seen.find("<OPTION VALUE=9 SELECTED>"), std::string::npos);
}

VELMORA_INSTANTIATE_DB_TEST(AdWizardTest);

}  // namespace
}  // namespace velmora
