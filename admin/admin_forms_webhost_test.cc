// The administration's forms over real HTTP, as a browser posts them: the
// whole library in a real webhost on a real database of each provider. A
// write is taken once per form and never over a change made since the form
// was read; a refused number comes back as typed, named; a write that would
// leave a weighted banner outside its campaign's zone size is refused with
// the form kept; the weight form offers only the banners, orders and
// campaigns a weight may have; and every answer, the framework's own
// included, carries the administration's header lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "admin/advertising/banner_types.h"
#include "admin/core/base/admin_codes.h"
#include "admin/core/request/login_sessions.h"
#include "admin/core/testing/admin_test_support.h"
#include "admin/core/testing/webhost_test_support.h"
#include "platform/text/utf8_text.h"
#include "shared/log/log_writer.h"
#include "shared/types/domain_types.h"

namespace velmora::admin_testing {
namespace {

// The value of the first input named `name` in `page`; nullopt when none.
std::optional<std::string> InputValue(const std::string& page, const std::string& name) {
  const size_t at = page.find("name=\"" + name + "\"");
  if (at == std::string::npos) return std::nullopt;
  const size_t value = page.find("value=\"", page.rfind('<', at));
  if (value == std::string::npos || value > page.find('>', at)) return std::nullopt;
  return page.substr(value + 7, page.find('"', value + 7) - value - 7);
}

// The text of the page's message box; "" when it shows none.
std::string BoxText(const std::string& page) {
  const size_t box = page.find("class=\"result");
  if (box == std::string::npos) return {};
  const size_t cell = page.find("<td", box);
  const size_t begin = page.find('>', cell) + 1;
  return page.substr(begin, page.find("</td>", begin) - begin);
}

class AdminFormsTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    m_root = std::make_unique<CAdminTestRoot>(GetParam());
    m_root->Execute("INSERT INTO login_sessions (login_id, session_id, session_last_access_dt) VALUES (0, ?, ?)",
                    {SessionKey("admin-session"), CDbValue(GetNow())});
    m_root->Execute("INSERT INTO advertisers (ad_id, ad_name, writer_id) VALUES (1, 'Acme', 0)");
    m_root->Execute(
        "INSERT INTO orders (order_id, ad_id, order_name, order_paid, order_active, writer_id) VALUES "
        "(11, 1, 'Spring', 0, -1, 0)");
    m_root->Execute(
        "INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
        "zone_master_zones_active, writer_id) VALUES (21, 1, 1, 'top', 'Top', 0, 0)");
    m_host = CWebhost::WithAdministration(*m_root, ADMIN_LIBRARY_PATH);
    ASSERT_GT(m_host->port(), 0) << "webhost did not start";
  }

  std::string Own() const { return "http://127.0.0.1:" + std::to_string(m_host->port()); }
  CHttpAnswer Get(const std::string& target, const std::string& session = "admin-session") const {
    return m_host->Get(target, "Cookie: SessionId=" + session + "\r\nSec-Fetch-Site: same-origin\r\n");
  }
  // A form of the administration's own pages, posted.
  CHttpAnswer Post(const std::string& body, const std::string& session = "admin-session") const {
    return m_host->Post("/admin.dll",
                        "Cookie: SessionId=" + session + "\r\nOrigin: " + Own() +
                            "\r\nSec-Fetch-Site: same-origin\r\nContent-Type: application/x-www-form-urlencoded\r\n",
                        body);
  }
  // A login with the rights `grants` (permission type, object, object type,
  // rights) and the open session `session`.
  struct CGrant {
    int permType;
    int32_t objectId;
    int objectType;
    int32_t rights;
  };
  void AddLoginWithSession(int32_t loginId, const std::string& session, const std::vector<CGrant>& grants) {
    m_root->Execute("INSERT INTO logins (login_id, login_name, login_password, writer_id) VALUES (?, ?, '!', 0)",
                    {loginId, session});
    for (const CGrant& grant : grants) {
      m_root->Execute(
          "INSERT INTO login_permissions (login_id, perm_type_id, object_id, object_type_id, perm_binary, writer_id) "
          "VALUES (?, ?, ?, ?, ?, 0)",
          {loginId, grant.permType, grant.objectId, grant.objectType, grant.rights});
    }
    m_root->Execute("INSERT INTO login_sessions (login_id, session_id, session_last_access_dt) VALUES (?, ?, ?)",
                    {loginId, SessionKey(session), CDbValue(GetNow())});
  }
  int64_t Count(const std::string& table) { return m_root->QueryValue("SELECT COUNT(*) FROM " + table).AsInt64(); }
  static std::string Location(const CHttpAnswer& answer) {
    const size_t at = answer.head.find("\r\nLocation: ");
    return at == std::string::npos ? "" : answer.head.substr(at + 12, answer.head.find("\r\n", at + 12) - at - 12);
  }

  std::unique_ptr<CAdminTestRoot> m_root;
  std::unique_ptr<CWebhost> m_host;
};

TEST_P(AdminFormsTest, EveryAnswerCarriesTheAdministrationsHeaderLines) {
  const CHttpAnswer answers[] = {
      Get("/admin.dll"),
      Get("/admin.dll?NoSuchCommand"),                                           // 501
      m_host->Get("/admin.dll?DeleteAdvertiser?AdId=1", "Sec-Fetch-Site: cross-site\r\n"),  // 403
      m_host->Post("/admin.dll", "Content-Type: text/plain\r\n", "MfcISAPICommand=Advertiser"),  // 415
      Get("/admin.dll?Advertiser?AdId=1"),                                       // 400
      Get("/admin.dll?DeleteStat?ObjectId=5&ObjectTypeId=2"),                    // the statistics' redirect
  };
  const int statuses[] = {200, 501, 403, 415, 400, 302};
  for (size_t i = 0; i < std::size(answers); ++i) {
    const std::string& head = answers[i].head;
    EXPECT_EQ(answers[i].status, statuses[i]) << head;
    for (const char* line : {"\r\nPragma: No-cache\r\n", "\r\nX-Frame-Options: DENY\r\n", "\r\nCache-Control: no-store\r\n",
                             "\r\nX-Content-Type-Options: nosniff\r\n",
                             "\r\nContent-Security-Policy: frame-ancestors 'none'\r\n"}) {
      EXPECT_NE((head + "\r\n").find(line), std::string::npos) << statuses[i] << " lacks " << line << head;
    }
  }
  EXPECT_EQ(Location(answers[5]), "/admin.dll?ModifyCampaign?CampId=5&ReturnCodeId=34");
}

TEST_P(AdminFormsTest, AReturnCodeInTheAddressShowsABoxOnlyWhenItIsAKnownNumber) {
  const struct {
    const char* code;
    const char* box;
  } cases[] = {{"38", "You are logged on."}, {"-80", "You do not have the right to do this."},
               {"0", ""},                    {"99999", ""}};
  for (const auto& c : cases) {
    const CHttpAnswer page = Get(std::string("/admin.dll?Advertiser?ReturnCodeId=") + c.code);
    ASSERT_EQ(page.status, 200) << c.code;
    EXPECT_EQ(BoxText(page.body), c.box) << c.code;
    EXPECT_EQ(page.body.find("Unspecified error"), std::string::npos) << c.code;
  }
}

TEST_P(AdminFormsTest, ARefusedNumberComesBackAsTypedAndNamedWithTheFormKept) {
  const std::string campaign = "MfcISAPICommand=AddCampaign&CampId=-1&ZoneId=21&OrderId=11&CampTypeId=10";
  const struct {
    std::string body;
    const char* field;
    const char* typed;
    const char* box;
  } cases[] = {
      {campaign + "&CampImprCount=100&CampPriority=lots", "CampPriority", "lots",
       "Enter a whole number in every number field. Refused: Priority."},
      {campaign + "&CampImprCount=12x", "CampImprCount", "12x",
       "Enter a whole number in every number field. Refused: Quantity bought."},
      {campaign + "&CampImprCount=1e3", "CampImprCount", "1e3",
       "Enter a whole number in every number field. Refused: Quantity bought."},
      {campaign + "&CampImprCount=100&CampClientMaxCount=40000", "CampClientMaxCount", "40000",
       "A number is too large for its field. Refused: Most views per browser."},
      {campaign + "&CampImprCount=99999999999", "CampImprCount", "99999999999",
       "A number is too large for its field. Refused: Quantity bought."},
      {"MfcISAPICommand=AddBannerType&BannerTypeId=-1&BannerTypeName=Huge&BannerTypeWidth=99999&BannerTypeHeight=60",
       "BannerTypeWidth", "99999", "A number is too large for its field. Refused: Width."},
      {"MfcISAPICommand=AddPageCapacity&PageId=1&PageCapacitySun=1&PageCapacityMon=40000000000",
       "PageCapacityMon", "40000000000", "A number is too large for its field. Refused: Monday."},
      // A negative number the worker refuses is kept too, not shown as
      // "none given".
      {campaign + "&CampImprCount=-5", "CampImprCount", "-5", "The quantity must not be negative."},
      {"MfcISAPICommand=AddBannerType&BannerTypeId=-1&BannerTypeName=Huge&BannerTypeWidth=-3&BannerTypeHeight=60",
       "BannerTypeWidth", "-3", "Enter a width of 0 or more."},
      {"MfcISAPICommand=AddPagePosition&PagePositionId=-1&PagePositionName=Low&PagePositionWidth=-1"
       "&PagePositionHeight=60",
       "PagePositionWidth", "-1", "The width must not be negative."},
  };
  const int64_t campaigns = Count("campaigns");
  const int64_t bannerTypes = Count("banner_types");
  const int64_t capacities = Count("page_capacities");
  for (const auto& c : cases) {
    const CHttpAnswer page = Post(c.body);
    ASSERT_EQ(page.status, 200) << c.body << "\n" << page.head << page.body;
    EXPECT_EQ(BoxText(page.body), c.box) << c.body;
    EXPECT_EQ(InputValue(page.body, c.field).value_or("(none)"), c.typed) << c.body;
  }
  EXPECT_EQ(Count("campaigns"), campaigns);
  EXPECT_EQ(Count("banner_types"), bannerTypes);
  EXPECT_EQ(Count("page_capacities"), capacities);
  // Out of the write forms a number too large for its field is still no
  // request at all.
  EXPECT_EQ(Get("/admin.dll?ModifyCampaign?CampId=99999999999").status, 400);
}

TEST_P(AdminFormsTest, AFormIsWrittenOnceHoweverOftenItIsPosted) {
  const std::string token = InputValue(Get("/admin.dll?Campaign").body, "FormToken").value_or("");
  ASSERT_FALSE(token.empty());
  const std::string add = "MfcISAPICommand=AddCampaign&CampId=-1&ZoneId=21&OrderId=11&CampTypeId=10";
  const std::string body = add + "&CampImprCount=100&FormToken=" + token;
  const int64_t before = Count("campaigns");

  // A double click: two posts of the form at once.
  CHttpAnswer clicks[2];
  std::latch start(2);
  std::vector<std::thread> posts;
  for (CHttpAnswer& answer : clicks) {
    posts.emplace_back([&] {
      start.arrive_and_wait();
      answer = Post(body);
    });
  }
  for (std::thread& post : posts) post.join();
  // Back, then Write again.
  CHttpAnswer again = Post(body);
  for (const CHttpAnswer* answer : {&clicks[0], &clicks[1], &again}) {
    EXPECT_EQ(answer->status, 303) << answer->head << answer->body;
    EXPECT_EQ(Location(*answer), "/admin.dll?Campaign?ReturnCodeId=7");
  }
  EXPECT_EQ(Count("campaigns"), before + 1);

  // A post that wrote nothing leaves its token to the mended form.
  const std::string other = InputValue(Get("/admin.dll?Campaign").body, "FormToken").value_or("");
  EXPECT_NE(other, token);
  const CHttpAnswer refused = Post(add + "&CampImprCount=lots&FormToken=" + other);
  EXPECT_EQ(refused.status, 200);
  const std::string mended = InputValue(refused.body, "FormToken").value_or("");
  EXPECT_FALSE(mended.empty());
  EXPECT_EQ(Post(add + "&CampImprCount=100&FormToken=" + other).status, 303);
  EXPECT_EQ(Count("campaigns"), before + 2);
}

// A form's token holds for the logon session it was shown in, and for one
// write: a made-up token, one shown to another login, and one sent again
// with other values write nothing and say so, the form back as posted; a
// post without a token, as a script sends it, is taken.
TEST_P(AdminFormsTest, AFormTokenHoldsOnlyForItsSessionAndItsWrite) {
  AddLoginWithSession(60, "ops", {{PERM_TYPE_ALL, -1, 0, PERM_MANAGE}});
  // Each a size of its own: two banner types never share one.
  const auto add = [](const std::string& name, int size, const std::string& token) {
    return "MfcISAPICommand=AddBannerType&BannerTypeId=-1&BannerTypeName=" + name +
           "&BannerTypeWidth=" + std::to_string(size) + "&BannerTypeHeight=" + std::to_string(size) +
           (token.empty() ? "" : "&FormToken=" + token);
  };
  const auto tokenOf = [&](const std::string& session) {
    return InputValue(Get("/admin.dll?BannerType", session).body, "FormToken").value_or("");
  };
  const auto bannerTypes = [&](const std::string& name) {
    return m_root->QueryValue("SELECT COUNT(*) FROM banner_types WHERE banner_type_name=?", {name}).AsInt64();
  };
  const std::string opsToken = tokenOf("ops");
  ASSERT_EQ(Post(add("Ops", 1, opsToken), "ops").status, 303);
  const std::string mine = tokenOf("admin-session");
  ASSERT_EQ(Post(add("Mine", 2, mine)).status, 303);

  const std::string refusal =
      "This form was not opened in your current logon, or it was sent already with other values: nothing was "
      "written. Check the values below and write again.";
  const struct {
    std::string token;
    const char* why;
  } refused[] = {
      {opsToken, "a token shown to another login"},
      {tokenOf("ops"), "a token another login has not used yet"},
      {std::string(32, 'a') + "." + std::string(22, 'A'), "a made-up token"},
      {"12345", "a token of no form"},
      {mine, "a token sent already with other values"},
  };
  for (const auto& c : refused) {
    const CHttpAnswer page = Post(add("Lost", 9, c.token));
    EXPECT_EQ(page.status, 200) << c.why;
    EXPECT_EQ(BoxText(page.body), refusal) << c.why;
    EXPECT_EQ(InputValue(page.body, "BannerTypeName").value_or(""), "Lost") << c.why;
    const std::string fresh = InputValue(page.body, "FormToken").value_or("");
    EXPECT_FALSE(fresh.empty()) << c.why;
    EXPECT_NE(fresh, c.token) << c.why;
  }
  EXPECT_EQ(bannerTypes("Lost"), 0);
  // The form sent again as it was answers as its write did.
  const CHttpAnswer again = Post(add("Mine", 2, mine));
  EXPECT_EQ(again.status, 303);
  EXPECT_EQ(Location(again), "/admin.dll?BannerType?ReturnCodeId=" + std::to_string(RC_BANNER_TYPE_ADDED));
  EXPECT_EQ(bannerTypes("Mine"), 1);
  EXPECT_EQ(Post(add("Scripted", 3, "")).status, 303);
  EXPECT_EQ(bannerTypes("Scripted"), 1);
}

// "2026-12-16 10:00:00" as a form sends it.
std::string FormEncoded(std::string text) {
  for (size_t at = text.find_first_of(" :"); at != std::string::npos; at = text.find_first_of(" :", at)) {
    text.replace(at, 1, text[at] == ' ' ? "+" : "%3A");
  }
  return text;
}

TEST_P(AdminFormsTest, AnUpdateNeverWritesOverAChangeMadeSinceItsFormWasRead) {
  m_root->Execute(
      "INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, camp_impr_count, "
      "camp_priority, writer_id) VALUES (5, 21, 11, 10, 0, 100, 20, 0)");
  const auto priority = [&] { return m_root->QueryValue("SELECT camp_priority FROM campaigns WHERE camp_id=5").AsLong(); };
  const auto stampOf = [](const CHttpAnswer& page) { return FormEncoded(InputValue(page.body, "ChangeDt").value_or("")); };
  const std::string update = "MfcISAPICommand=UpdateCampaign&CampId=5&ZoneId=21&OrderId=11&CampTypeId=10"
                             "&CampImprCount=100";
  // Tab B is opened first, then tab A, which sets the priority to 21.
  const std::string tabB = stampOf(Get("/admin.dll?ModifyCampaign?CampId=5"));
  const std::string tabA = stampOf(Get("/admin.dll?ModifyCampaign?CampId=5"));
  EXPECT_EQ(tabA, "none");
  EXPECT_EQ(Post(update + "&CampPriority=21&ChangeDt=" + tabA).status, 303);
  EXPECT_EQ(priority(), 21);

  // Tab B's new description would bring the priority back to 20: refused,
  // with B's values in the form and the stored record below it.
  const CHttpAnswer refused = Post(update + "&CampPriority=20&CampDesc=New+words&ChangeDt=" + tabB);
  ASSERT_EQ(refused.status, 200) << refused.head;
  EXPECT_EQ(BoxText(refused.body).rfind("Someone else changed this record since you opened it.", 0), 0u)
      << BoxText(refused.body);
  EXPECT_EQ(priority(), 21);
  EXPECT_TRUE(m_root->QueryValue("SELECT camp_desc FROM campaigns WHERE camp_id=5").IsNull());
  EXPECT_EQ(InputValue(refused.body, "CampDesc"), "New words");
  EXPECT_EQ(InputValue(refused.body, "CampPriority"), "20");
  const size_t stored = refused.body.find("The stored record");
  ASSERT_NE(stored, std::string::npos);
  EXPECT_NE(refused.body.find("data-name=\"CampPriority\" value=\"21\"", stored), std::string::npos);

  // Written again from that page, B's values replace the stored ones.
  EXPECT_EQ(Post(update + "&CampPriority=20&CampDesc=New+words&ChangeDt=" + stampOf(refused)).status, 303);
  EXPECT_EQ(priority(), 20);

  // Two tabs read the row now, and the first writes, most likely within the
  // second of the last write: the second tab is still refused.
  const std::string read = stampOf(Get("/admin.dll?ModifyCampaign?CampId=5"));
  EXPECT_EQ(Post(update + "&CampPriority=22&ChangeDt=" + read).status, 303);
  EXPECT_EQ(Post(update + "&CampPriority=23&ChangeDt=" + read).status, 200);
  EXPECT_EQ(priority(), 22);
  // A post that carries no stamp (an address typed in) is not compared.
  EXPECT_EQ(Post(update + "&CampPriority=24").status, 303);
  EXPECT_EQ(priority(), 24);
}

// The service shows in a zone only the banners of its position's size. A
// campaign weights Echo (468 x 60) in zone 21 (468 x 60); zone 22 is 250 x
// 250, zone 23 468 x 60 again; Delta, of the type Square, is weighted
// nowhere. The position Wide has the size of Full and no zone.
class BannerFitFormsTest : public AdminFormsTest {
 protected:
  void SetUp() override {
    AdminFormsTest::SetUp();
    m_root->Execute(
        "INSERT INTO pages (page_id, page_category_id, page_code_name, page_name, writer_id) "
        "VALUES (1, 1, 'home', 'Home', 0)");
    m_root->Execute(
        "INSERT INTO page_positions (page_position_id, page_position_name, page_position_width, "
        "page_position_height, writer_id) VALUES (1, 'Full', 468, 60, 0), (2, 'Square', 250, 250, 0), "
        "(3, 'Wide', 468, 60, 0)");
    m_root->Execute(
        "INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
        "zone_master_zones_active, writer_id) VALUES (22, 1, 2, 'side', 'Side', 0, 0), "
        "(23, 1, 1, 'bottom', 'Bottom', 0, 0)");
    m_root->Execute(
        "INSERT INTO banner_types (banner_type_id, banner_type_name, banner_type_width, banner_type_height, "
        "writer_id) VALUES (1, 'Full banner', 468, 60, 0), (2, 'Square', 250, 250, 0)");
    m_root->Execute(
        "INSERT INTO banners (banner_id, banner_type_id, banner_flag_id, banner_name, banner_html, writer_id) "
        "VALUES (5, 1, 2, 'Echo', 'e', 0), (6, 2, 2, 'Delta', 'd', 0)");
    m_root->Execute(
        "INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, camp_impr_count, "
        "writer_id) VALUES (5, 21, 11, 10, 0, 100, 0)");
    m_root->Execute(
        "INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight, writer_id) "
        "VALUES (5, 2, 5, 10, 0)");
  }

  int64_t Value(const std::string& sql) { return m_root->QueryValue(sql).AsInt64(); }
};

TEST_P(BannerFitFormsTest, AWriteThatTakesAWeightedBannerOutOfItsCampaignsZoneIsRefused) {
  const std::string campaign = "MfcISAPICommand=UpdateCampaign&CampId=5&OrderId=11&CampTypeId=10&CampImprCount=100";
  const std::string banner = "MfcISAPICommand=UpdateBanner&BannerId=5&BannerFlagId=2&BannerHtml=e";
  const std::string bannerType = "MfcISAPICommand=UpdateBannerType&BannerTypeId=1";
  const std::string zone = "MfcISAPICommand=UpdateZone&ZoneId=21&ZoneCodeName=top&PageId=1";
  const std::string position = "MfcISAPICommand=UpdatePagePosition&PagePositionId=";
  // The box names the weight that would not fit, with the zone its
  // campaign would have.
  const std::string echoInTop = " Does not fit: banner &quot;Echo&quot; on campaign 5 in zone &quot;Top&quot;.";
  const struct {
    std::string body;
    const char* box;    // the start of the box's text
    std::string names;  // the end of the box's text
    const char* field;  // a field of the form as posted
    const char* typed;
  } refused[] = {
      {campaign + "&ZoneId=22&CampPriority=21", "A banner weighted on the campaign does not fit the new zone",
       " Does not fit: banner &quot;Echo&quot; on campaign 5 in zone &quot;Side&quot;.", "CampPriority", "21"},
      {banner + "&BannerTypeId=2&BannerName=Echo+two",
       "The new banner type does not fit the zone of a campaign the banner is weighted on", echoInTop, "BannerName",
       "Echo two"},
      {bannerType + "&BannerTypeName=Full+banner&BannerTypeWidth=300&BannerTypeHeight=250",
       "The new size does not fit the zone of a campaign on which a banner of this type is weighted", echoInTop,
       "BannerTypeWidth", "300"},
      {zone + "&PagePositionId=2&ZoneName=Top+two",
       "A banner weighted on a campaign of the zone does not fit the new page position", echoInTop, "ZoneName",
       "Top two"},
      {position + "1&PagePositionName=Full+two&PagePositionWidth=250&PagePositionHeight=250",
       "The new size does not fit a banner weighted on a campaign of a zone at this page position", echoInTop,
       "PagePositionWidth", "250"},
  };
  for (const auto& c : refused) {
    const CHttpAnswer page = Post(c.body);
    ASSERT_EQ(page.status, 200) << c.body << "\n" << page.head;
    const std::string box = BoxText(page.body);
    EXPECT_EQ(box.rfind(c.box, 0), 0u) << c.body << ": " << box;
    EXPECT_TRUE(box.size() >= c.names.size() && box.substr(box.size() - c.names.size()) == c.names)
        << c.body << ": " << box;
    EXPECT_EQ(InputValue(page.body, c.field).value_or("(none)"), c.typed) << c.body;
  }
  EXPECT_EQ(Value("SELECT zone_id FROM campaigns WHERE camp_id=5"), 21);
  EXPECT_TRUE(m_root->QueryValue("SELECT camp_priority FROM campaigns WHERE camp_id=5").IsNull());
  EXPECT_EQ(Value("SELECT banner_type_id FROM banners WHERE banner_id=5"), 1);
  EXPECT_EQ(m_root->QueryValue("SELECT banner_name FROM banners WHERE banner_id=5").AsText(), "Echo");
  EXPECT_EQ(Value("SELECT banner_type_width FROM banner_types WHERE banner_type_id=1"), 468);
  EXPECT_EQ(Value("SELECT page_position_id FROM zones WHERE zone_id=21"), 1);
  EXPECT_EQ(Value("SELECT page_position_width FROM page_positions WHERE page_position_id=1"), 468);

  // What keeps every weighted banner in its campaign's zone is written: a
  // zone or a position of the same size, a change beside the type or the
  // size, a banner weighted nowhere, a type or a position no weighted
  // banner has.
  const std::string written[] = {
      zone + "&PagePositionId=3&ZoneName=Top+two",
      position + "3&PagePositionName=Wide+two&PagePositionWidth=468&PagePositionHeight=60",
      position + "2&PagePositionName=Square&PagePositionWidth=300&PagePositionHeight=250",
      campaign + "&ZoneId=23&CampPriority=21",
      banner + "&BannerTypeId=1&BannerName=Echo+two",
      "MfcISAPICommand=UpdateBanner&BannerId=6&BannerFlagId=2&BannerHtml=d&BannerTypeId=1&BannerName=Delta",
      bannerType + "&BannerTypeName=Wide&BannerTypeWidth=468&BannerTypeHeight=60",
      "MfcISAPICommand=UpdateBannerType&BannerTypeId=2&BannerTypeName=Square&BannerTypeWidth=300&BannerTypeHeight=250",
  };
  for (const std::string& body : written) {
    const CHttpAnswer answer = Post(body);
    EXPECT_EQ(answer.status, 303) << body << "\n" << BoxText(answer.body);
  }
  EXPECT_EQ(Value("SELECT zone_id FROM campaigns WHERE camp_id=5"), 23);
  EXPECT_EQ(Value("SELECT banner_type_id FROM banners WHERE banner_id=6"), 1);
  EXPECT_EQ(Value("SELECT banner_type_width FROM banner_types WHERE banner_type_id=2"), 300);
  EXPECT_EQ(Value("SELECT page_position_id FROM zones WHERE zone_id=21"), 3);
  EXPECT_EQ(Value("SELECT page_position_width FROM page_positions WHERE page_position_id=2"), 300);
}

// The values of the options of the select element `name` in `page`, after
// its empty one.
std::vector<std::string> Options(const std::string& page, const std::string& name) {
  std::vector<std::string> values;
  const size_t select = page.find("<SELECT NAME=" + name + " ");
  if (select == std::string::npos) return values;
  const size_t end = page.find("</SELECT>", select);
  for (size_t at = page.find("<OPTION VALUE=", select); at < end; at = page.find("<OPTION VALUE=", at + 1)) {
    const size_t value = at + 14;
    const std::string text = page.substr(value, page.find_first_of(" >", value) - value);
    if (text != "-1") values.push_back(text);
  }
  return values;
}

// The weight form offers a banner only when adding its weight is allowed:
// a weight needs a manage bit on its banner, not just the sight of it.
TEST_P(AdminFormsTest, TheWeightFormOffersTheBannersAWeightMayHave) {
  // Order 13 of Acme; order 12 of another advertiser. Echo is weighted on
  // order 11, Golf on order 12, Foxtrot and Hotel nowhere.
  m_root->Execute("INSERT INTO advertisers (ad_id, ad_name, writer_id) VALUES (2, 'Beta', 0)");
  m_root->Execute(
      "INSERT INTO orders (order_id, ad_id, order_name, order_paid, order_active, writer_id) VALUES "
      "(12, 2, 'Summer', 0, -1, 0), (13, 1, 'Autumn', 0, -1, 0)");
  m_root->Execute(
      "INSERT INTO banner_types (banner_type_id, banner_type_name, banner_type_width, banner_type_height, "
      "writer_id) VALUES (1, 'Full banner', 468, 60, 0)");
  m_root->Execute(
      "INSERT INTO banners (banner_id, banner_type_id, banner_flag_id, banner_name, banner_html, writer_id) "
      "VALUES (5, 1, 2, 'Echo', 'e', 0), (7, 1, 2, 'Foxtrot', 'f', 7), (8, 1, 2, 'Golf', 'g', 0), "
      "(9, 1, 2, 'Hotel', 'h', 0)");
  m_root->Execute(
      "INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight, writer_id) "
      "VALUES (11, 3, 5, 10, 0), (12, 3, 8, 10, 0)");
  // The clerk manages orders 11 and 13, reads order 12 and wrote Foxtrot;
  // the auditor reads every order and manages orders 11 and 13.
  AddLoginWithSession(7, "clerk", {{PERM_TYPE_ORDERS, 11, qvObjectTypeOrder, PERM_MANAGE},
                                   {PERM_TYPE_ORDERS, 13, qvObjectTypeOrder, PERM_MANAGE},
                                   {PERM_TYPE_ORDERS, 12, qvObjectTypeOrder, PERM_READ}});
  AddLoginWithSession(8, "auditor", {{PERM_TYPE_ORDERS, -1, qvObjectTypeOrder, PERM_READ},
                                     {PERM_TYPE_ORDERS, 11, qvObjectTypeOrder, PERM_MANAGE},
                                     {PERM_TYPE_ORDERS, 13, qvObjectTypeOrder, PERM_MANAGE}});
  const struct {
    const char* session;
    std::vector<std::string> offered;  // by name: Echo, Foxtrot
  } cases[] = {{"clerk", {"5", "7"}}, {"auditor", {"5"}}};
  for (const auto& c : cases) {
    const CHttpAnswer form = Get("/admin.dll?BannerWeight", c.session);
    ASSERT_EQ(form.status, 200) << c.session;
    const std::vector<std::string> offered = Options(form.body, "BannerId");
    EXPECT_EQ(offered, c.offered) << c.session;
    // Each banner the form offers is weighted on an order the caller
    // manages, each other one refused.
    for (const char* bannerId : {"5", "7", "8", "9"}) {
      const bool isOffered = std::find(offered.begin(), offered.end(), bannerId) != offered.end();
      const CHttpAnswer added =
          Post(std::string("MfcISAPICommand=AddBannerWeight&Object=13_3&BannerWeight=1&BannerId=") + bannerId,
               c.session);
      EXPECT_EQ(added.status, isOffered ? 303 : 200) << c.session << ", banner " << bannerId;
      if (!isOffered) {
        EXPECT_EQ(BoxText(added.body), "You do not have the right to do this.") << bannerId;
      }
      m_root->Execute("DELETE FROM banner_weights WHERE object_id=13");
    }
  }
}

// The weight form offers an order or campaign only when a weight on it is
// allowed: a manage bit on the order (the campaign's), and for a campaign
// the sight of its zone.
TEST_P(AdminFormsTest, TheWeightFormOffersTheObjectsAWeightMayHave) {
  // Orders 11 and 13 of Acme, 12 of Beta. Campaign 5 of order 11 and 6 of
  // order 12 are in zone 21 on the page Home; campaign 7 of order 11 is in
  // zone 22 on the page Away.
  m_root->Execute("INSERT INTO advertisers (ad_id, ad_name, writer_id) VALUES (2, 'Beta', 0)");
  m_root->Execute(
      "INSERT INTO orders (order_id, ad_id, order_name, order_paid, order_active, writer_id) VALUES "
      "(12, 2, 'Summer', 0, -1, 0), (13, 1, 'Autumn', 0, -1, 0)");
  m_root->Execute(
      "INSERT INTO pages (page_id, page_category_id, page_code_name, page_name, writer_id) "
      "VALUES (1, 1, 'home', 'Home', 0), (2, 1, 'away', 'Away', 0)");
  m_root->Execute(
      "INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
      "zone_master_zones_active, writer_id) VALUES (22, 2, 1, 'away', 'Away top', 0, 0)");
  m_root->Execute(
      "INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, camp_impr_count, "
      "writer_id) VALUES (5, 21, 11, 10, 0, 100, 0), (6, 21, 12, 10, 0, 100, 0), (7, 22, 11, 10, 0, 100, 0)");
  m_root->Execute(
      "INSERT INTO banner_types (banner_type_id, banner_type_name, banner_type_width, banner_type_height, "
      "writer_id) VALUES (1, 'Full banner', 468, 60, 0)");
  // Each login may weight the banner it wrote, weighted nowhere.
  m_root->Execute(
      "INSERT INTO banners (banner_id, banner_type_id, banner_flag_id, banner_name, banner_html, writer_id) "
      "VALUES (7, 1, 2, 'Foxtrot', 'f', 7), (8, 1, 2, 'Golf', 'g', 8)");
  // Both see the page Home. The clerk manages orders 11 and 13 and reads
  // order 12; the auditor reads every order and manages orders 11 and 13.
  const CGrant home{PERM_TYPE_PAGES, 1, qvObjectTypePage, PERM_READ};
  AddLoginWithSession(7, "clerk", {home,
                                   {PERM_TYPE_ORDERS, 11, qvObjectTypeOrder, PERM_MANAGE},
                                   {PERM_TYPE_ORDERS, 13, qvObjectTypeOrder, PERM_MANAGE},
                                   {PERM_TYPE_ORDERS, 12, qvObjectTypeOrder, PERM_READ}});
  AddLoginWithSession(8, "auditor", {home,
                                     {PERM_TYPE_ORDERS, -1, qvObjectTypeOrder, PERM_READ},
                                     {PERM_TYPE_ORDERS, 11, qvObjectTypeOrder, PERM_MANAGE},
                                     {PERM_TYPE_ORDERS, 13, qvObjectTypeOrder, PERM_MANAGE}});
  const struct {
    const char* session;
    const char* bannerId;
  } cases[] = {{"clerk", "7"}, {"auditor", "8"}};
  // Autumn, Spring, then Spring's campaign in Top.
  const std::vector<std::string> weightable = {"13_3", "11_3", "5_2"};
  for (const auto& c : cases) {
    const CHttpAnswer form = Get("/admin.dll?BannerWeight", c.session);
    ASSERT_EQ(form.status, 200) << c.session;
    const std::vector<std::string> offered = Options(form.body, "Object");
    EXPECT_EQ(offered, weightable) << c.session;
    // Each object the form offers takes the weight, each other one refuses.
    for (const char* object : {"11_3", "12_3", "13_3", "5_2", "6_2", "7_2"}) {
      const bool isOffered = std::find(offered.begin(), offered.end(), object) != offered.end();
      const CHttpAnswer added = Post(std::string("MfcISAPICommand=AddBannerWeight&BannerWeight=1&Object=") + object +
                                         "&BannerId=" + c.bannerId,
                                     c.session);
      EXPECT_EQ(added.status, isOffered ? 303 : 200) << c.session << ", object " << object;
      if (!isOffered) {
        EXPECT_EQ(BoxText(added.body), "You do not have the right to do this.") << c.session << ", " << object;
      }
      m_root->Execute("DELETE FROM banner_weights");
    }
  }
}

// Every update form carries the change_dt its row was read with: of two
// tabs, the one read before the other's write is refused (-104), never
// written over it.
TEST_P(BannerFitFormsTest, EveryUpdateFormRefusesAFormReadBeforeAnotherWrite) {
  m_root->Execute(
      "INSERT INTO page_capacities (page_id, page_capacity_sun, page_capacity_mon, page_capacity_tue, "
      "page_capacity_wed, page_capacity_thu, page_capacity_fri, page_capacity_sat, writer_id) "
      "VALUES (1, 1, 1, 1, 1, 1, 1, 1, 0)");
  m_root->Execute(
      "INSERT INTO page_capacities_day (page_id, page_capacity_hour, page_capacity, writer_id) VALUES (1, 5, 10, 0)");
  m_root->Execute("INSERT INTO logins (login_id, login_name, login_password, writer_id) VALUES (60, 'ops', '!', 0)");
  const std::string days = "&PageCapacitySun=1&PageCapacityTue=1&PageCapacityWed=1&PageCapacityThu=1"
                           "&PageCapacityFri=1&PageCapacitySat=1";
  const struct {
    const char* modify;  // the address of the update form
    std::string update;  // its post without the field the tabs change
    const char* field;
    const char* first;   // what the tab read last writes, and is kept
    const char* second;  // what the tab read first would write
    const char* stored;  // the field's column
  } forms[] = {
      {"ModifyPage?PageId=1", "UpdatePage&PageId=1&PageCodeName=home&PageCategoryId=1", "PageName", "Home A",
       "Home B", "SELECT page_name FROM pages WHERE page_id=1"},
      {"ModifyPagePosition?PagePositionId=3", "UpdatePagePosition&PagePositionId=3&PagePositionWidth=468"
       "&PagePositionHeight=60", "PagePositionName", "Wide A", "Wide B",
       "SELECT page_position_name FROM page_positions WHERE page_position_id=3"},
      {"ModifyPageCapacity?PageId=1", "UpdatePageCapacity&PageId=1" + days, "PageCapacityMon", "20", "30",
       "SELECT page_capacity_mon FROM page_capacities WHERE page_id=1"},
      {"ModifyPageCapacityDay?PageId=1&PageCapacityHour=5", "UpdatePageCapacityDay&PageId=1&PageCapacityHour=5",
       "PageCapacity", "20", "30", "SELECT page_capacity FROM page_capacities_day WHERE page_id=1"},
      {"ModifyBannerWeight?ObjectId=5&ObjectTypeId=2&BannerId=5",
       "UpdateBannerWeight&Object=5_2&BannerId=5&BannerWeightKey=5_2_5", "BannerWeight", "20", "30",
       "SELECT banner_weight FROM banner_weights WHERE object_id=5"},
      {"ModifyUser?LoginId=60", "UpdateUser&LoginId=60&LoginPassword=Correct-Horse-Battery-7", "LoginName", "ops A",
       "ops B", "SELECT login_name FROM logins WHERE login_id=60"},
  };
  const auto stampOf = [](const CHttpAnswer& page) { return FormEncoded(InputValue(page.body, "ChangeDt").value_or("")); };
  const auto typed = [](std::string text) {
    std::replace(text.begin(), text.end(), ' ', '+');
    return text;
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.modify);
    const std::string first = stampOf(Get(std::string("/admin.dll?") + form.modify));
    const std::string last = stampOf(Get(std::string("/admin.dll?") + form.modify));
    if (last.empty()) {
      ADD_FAILURE() << "the update form carries no ChangeDt";
      continue;
    }
    const std::string update = "MfcISAPICommand=" + form.update + "&" + form.field + "=";
    const CHttpAnswer written = Post(update + typed(form.first) + "&ChangeDt=" + last);
    EXPECT_EQ(written.status, 303) << BoxText(written.body);
    const CHttpAnswer refused = Post(update + typed(form.second) + "&ChangeDt=" + first);
    EXPECT_EQ(refused.status, 200);
    EXPECT_EQ(BoxText(refused.body).rfind("Someone else changed this record since you opened it.", 0), 0u)
        << BoxText(refused.body);
    EXPECT_EQ(InputValue(refused.body, form.field), form.second);
    EXPECT_NE(refused.body.find("The stored record"), std::string::npos);
    EXPECT_EQ(m_root->QueryValue(form.stored).AsText(), form.first);
  }
}

// Whether the first tag in `page` that holds `marker` is ticked.
bool TickedAt(const std::string& page, const std::string& marker) {
  const size_t at = page.find(marker);
  return at != std::string::npos && page.substr(at, page.find('>', at) - at).find(" CHECKED") != std::string::npos;
}

// The panel below a refused update shows the row as it is stored, not the
// posted values where the row holds NULL, and its boxes as stored.
TEST_P(AdminFormsTest, TheStoredRecordPanelShowsTheRowAsStored) {
  m_root->Execute(
      "INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, camp_weekday, "
      "camp_impr_count, writer_id) VALUES (5, 21, 11, 10, -1, 254, 100, 0)");
  m_root->Execute(
      "INSERT INTO banner_types (banner_type_id, banner_type_name, banner_type_width, banner_type_height, "
      "writer_id) VALUES (1, 'Full banner', 468, 60, 0)");
  m_root->Execute(
      "INSERT INTO banners (banner_id, banner_type_id, banner_flag_id, banner_name, banner_html, writer_id) "
      "VALUES (5, 1, 2, 'Echo', 'e', 0)");
  // The page of an update posted with a stamp the row never had, and its
  // stored-record panel (from the panel's heading on; "" for none).
  const auto refused = [&](const std::string& update) {
    const CHttpAnswer page = Post(update + "&ChangeDt=2001-01-01+00%3A00%3A00");
    EXPECT_EQ(BoxText(page.body).rfind("Someone else changed this record", 0), 0u) << BoxText(page.body);
    const size_t panel = page.body.find("The stored record");
    return std::pair{page.body, panel == std::string::npos ? std::string() : page.body.substr(panel)};
  };

  const auto [campaign, campaignPanel] =
      refused("MfcISAPICommand=UpdateCampaign&CampId=5&ZoneId=21&OrderId=11&CampTypeId=10&CampImprCount=100"
              "&CampWeekday=4&CampDesc=Mine");
  EXPECT_NE(campaignPanel.find("data-name=\"CampDesc\" value=\"\""), std::string::npos);
  EXPECT_TRUE(TickedAt(campaignPanel, "data-name=\"CampSubZonesActive\""));
  for (int day = 1; day <= 7; ++day) {
    EXPECT_TRUE(TickedAt(campaignPanel, "class=\"weekday\" value=\"" + std::to_string(day) + "\"")) << day;
  }
  // The form above keeps what was posted: only Monday, no sub-zones.
  EXPECT_FALSE(TickedAt(campaign, "name=\"CampSubZonesActive\""));
  EXPECT_TRUE(TickedAt(campaign, "class=\"weekday\" value=\"2\""));
  EXPECT_FALSE(TickedAt(campaign, "class=\"weekday\" value=\"1\""));

  const std::string bannerPanel =
      refused("MfcISAPICommand=UpdateBanner&BannerId=5&BannerName=Echo&BannerTypeId=1&BannerFlagId=2"
              "&BannerImageUrl=%2Fmine.gif&BannerRedirUrl=http%3A%2F%2Fmine.example%2F&BannerHtml=mine")
          .second;
  EXPECT_NE(bannerPanel.find("data-name=\"BannerImageUrl\" value=\"\""), std::string::npos);
  EXPECT_NE(bannerPanel.find("data-name=\"BannerRedirUrl\" value=\"\""), std::string::npos);
  EXPECT_EQ(bannerPanel.find("mine"), std::string::npos);
}

// A row another program stamped with fractions of a second or a "T" is
// compared at the form's precision: its form writes it, and only once.
TEST_P(AdminFormsTest, ARowStampedFinerThanItsFormIsWrittenFromIt) {
  m_root->Execute("UPDATE advertisers SET change_dt=? WHERE ad_id=1", {std::string("2026-05-01T10:00:00.750")});
  const std::string read = FormEncoded(InputValue(Get("/admin.dll?ModifyAdvertiser?AdId=1").body, "ChangeDt").value_or(""));
  ASSERT_FALSE(read.empty());
  const std::string update = "MfcISAPICommand=UpdateAdvertiser&AdId=1&AdName=";
  const CHttpAnswer written = Post(update + "Acme+A&ChangeDt=" + read);
  EXPECT_EQ(written.status, 303) << BoxText(written.body);
  EXPECT_EQ(Post(update + "Acme+B&ChangeDt=" + read).status, 200);
  EXPECT_EQ(m_root->QueryValue("SELECT ad_name FROM advertisers WHERE ad_id=1").AsText(), "Acme A");
}

// The fields the administration adds to the first write form of `page`, as
// the browser sends them back: "&FormToken=...&ChangeDt=...", each one the
// page holds.
std::string AddedFields(const std::string& page) {
  std::string fields;
  for (const char* name : {"FormToken", "ChangeDt", "ChangeDtKey"}) {
    if (const std::optional<std::string> value = InputValue(page, name)) {
      fields += std::string("&") + name + "=" + FormEncoded(*value);
    }
  }
  return fields;
}

// A capacity's key travels in its form's page and hour fields. A form
// opened on one row and sent with another page or hour never read that
// row: it is refused, with the row as stored below the values typed and the
// form now stamped for it, so that another operator's change of that row
// meanwhile is not lost unseen; written again from there, it goes in. Sent
// with its own key, it is still refused once its own row changed since.
TEST_P(AdminFormsTest, ACapacityFormSentWithAnotherKeyShowsThatRowFirst) {
  m_root->Execute(
      "INSERT INTO pages (page_id, page_category_id, page_code_name, page_name, writer_id) "
      "VALUES (1, 1, 'home', 'Home', 0), (2, 1, 'news', 'News', 0)");
  m_root->Execute(
      "INSERT INTO page_capacities (page_id, page_capacity_sun, page_capacity_mon, page_capacity_tue, "
      "page_capacity_wed, page_capacity_thu, page_capacity_fri, page_capacity_sat, writer_id) "
      "VALUES (1, 1, 1, 1, 1, 1, 1, 1, 0), (2, 2, 2, 2, 2, 2, 2, 2, 0)");
  m_root->Execute(
      "INSERT INTO page_capacities_day (page_id, page_capacity_hour, page_capacity, writer_id) "
      "VALUES (1, 5, 10, 0), (1, 6, 10, 0)");
  const std::string days = "&PageCapacityMon=3&PageCapacityTue=3&PageCapacityWed=3&PageCapacityThu=3"
                           "&PageCapacityFri=3&PageCapacitySat=3";
  const struct {
    const char* modify;         // the form, opened on the first row
    const char* changeOther;    // another operator's change of the other row, once the form is open
    std::string otherRow;       // the form's post with the other row's key
    const char* field;          // the field posted as 50
    const char* stored;         // the other row's value
    const char* changed;        // what the other operator stored there
    const char* title;          // the refused form's title: the row its fields now name
    std::string ownRow;         // its post with its own key
    const char* changeOwn;      // another writer's change of the form's row
  } forms[] = {
      {"ModifyPageCapacity?PageId=1", "UPDATE page_capacities SET page_capacity_sun=7777, change_dt=? WHERE page_id=2",
       "UpdatePageCapacity&PageId=2&PageCapacitySun=50" + days, "PageCapacitySun",
       "SELECT page_capacity_sun FROM page_capacities WHERE page_id=2", "7777", "id=\"PageIdTitle\">2<",
       "UpdatePageCapacity&PageId=1&PageCapacitySun=60" + days,
       "UPDATE page_capacities SET change_dt=? WHERE page_id=1"},
      {"ModifyPageCapacityDay?PageId=1&PageCapacityHour=5",
       "UPDATE page_capacities_day SET page_capacity=7777, change_dt=? WHERE page_capacity_hour=6",
       "UpdatePageCapacityDay&PageId=1&PageCapacityHour=6&PageCapacity=50", "PageCapacity",
       "SELECT page_capacity FROM page_capacities_day WHERE page_id=1 AND page_capacity_hour=6", "7777",
       "id=\"PageCapacityDayIdTitle\">1, 6<", "UpdatePageCapacityDay&PageId=1&PageCapacityHour=5&PageCapacity=60",
       "UPDATE page_capacities_day SET change_dt=? WHERE page_capacity_hour=5"},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.modify);
    const std::string read = AddedFields(Get(std::string("/admin.dll?") + form.modify).body);
    m_root->Execute(form.changeOther, {std::string("2026-01-01 10:00:00")});
    const CHttpAnswer refused = Post("MfcISAPICommand=" + form.otherRow + read);
    EXPECT_EQ(refused.status, 200);
    EXPECT_EQ(BoxText(refused.body).rfind("This form was opened for another record", 0), 0u) << BoxText(refused.body);
    EXPECT_EQ(m_root->QueryValue(form.stored).AsText(), form.changed);
    EXPECT_EQ(InputValue(refused.body, form.field), "50") << "the values typed are kept";
    EXPECT_NE(refused.body.find(form.title), std::string::npos);
    const size_t panel = refused.body.find("The stored record");
    ASSERT_NE(panel, std::string::npos);
    EXPECT_NE(refused.body.find("value=\"7777\"", panel), std::string::npos) << "the other row as stored";

    const CHttpAnswer again = Post("MfcISAPICommand=" + form.otherRow + AddedFields(refused.body));
    EXPECT_EQ(again.status, 303) << BoxText(again.body);
    EXPECT_EQ(m_root->QueryValue(form.stored).AsText(), "50");

    const std::string own = AddedFields(Get(std::string("/admin.dll?") + form.modify).body);
    m_root->Execute(form.changeOwn, {std::string("2026-02-02 10:00:00")});
    const CHttpAnswer ownRefused = Post("MfcISAPICommand=" + form.ownRow + own);
    EXPECT_EQ(ownRefused.status, 200);
    EXPECT_EQ(BoxText(ownRefused.body).rfind("Someone else changed this record since you opened it.", 0), 0u)
        << BoxText(ownRefused.body);
  }
  EXPECT_EQ(m_root->QueryValue("SELECT page_capacity_sun FROM page_capacities WHERE page_id=1").AsLong(), 1);
  EXPECT_EQ(m_root->QueryValue("SELECT page_capacity FROM page_capacities_day WHERE page_capacity_hour=5").AsLong(),
            10);
  // A page or hour without a row is still said to have none.
  const CHttpAnswer missing = Post("MfcISAPICommand=UpdatePageCapacityDay&PageId=1&PageCapacityHour=7&PageCapacity=5" +
                                   AddedFields(Get("/admin.dll?ModifyPageCapacityDay?PageId=1&PageCapacityHour=5").body));
  EXPECT_EQ(BoxText(missing.body), "This page has no capacity for this hour.") << BoxText(missing.body);
}

// Two tabs on one permission: the one read before the other's write is
// refused, its boxes kept and the stored ones shown below, and from that
// page its values go in. The form's token holds for one write, as every
// write form's does.
TEST_P(AdminFormsTest, APermissionFormReadBeforeAnotherWriteIsRefused) {
  AddLoginWithSession(60, "ops", {{PERM_TYPE_ADVERTISERS, 1, qvObjectTypeAdvertiser, PERM_READ}});
  const std::string id =
      std::to_string(m_root->QueryValue("SELECT login_perm_id FROM login_permissions WHERE login_id=60").AsLong());
  const auto rights = [&] {
    return m_root->QueryValue("SELECT perm_binary FROM login_permissions WHERE login_id=60").AsLong();
  };
  const std::string modify = "/admin.dll?ModifyPermission?LoginPermId=" + id;
  const std::string set = "MfcISAPICommand=SetPermissions&LoginPermId=" + id + "&LoginId=60&PermTypeId=2&Object=1_5";
  const std::string tabB = AddedFields(Get(modify).body);
  const std::string tabA = AddedFields(Get(modify).body);
  ASSERT_NE(tabA.find("&FormToken="), std::string::npos) << tabA;
  EXPECT_EQ(BoxText(Post(set + "&Manage=on&Read=on" + tabA).body), "The permission was set.");
  ASSERT_EQ(rights(), PERM_MANAGE | PERM_READ);

  const CHttpAnswer refused = Post(set + "&Read=on" + tabB);
  EXPECT_EQ(BoxText(refused.body).rfind("Someone else changed this record since you opened it.", 0), 0u)
      << BoxText(refused.body);
  EXPECT_EQ(rights(), PERM_MANAGE | PERM_READ);
  EXPECT_FALSE(TickedAt(refused.body, "name=\"Manage\""));
  EXPECT_TRUE(TickedAt(refused.body, "name=\"Read\""));
  EXPECT_TRUE(TickedAt(refused.body, "data-name=\"Manage\""));

  // Tab A's token sent again with other boxes writes nothing.
  EXPECT_EQ(BoxText(Post(set + "&Manage=on" + tabA).body).rfind("This form was not opened in your current logon", 0),
            0u);
  EXPECT_EQ(rights(), PERM_MANAGE | PERM_READ);
  EXPECT_EQ(BoxText(Post(set + "&Read=on" + AddedFields(refused.body)).body), "The permission was set.");
  EXPECT_EQ(rights(), PERM_READ);
}

// A permission's key travels in its object picker: its form opened on one
// object and sent with another that has a row of its own is refused, that
// row shown below as stored, before anything is written over it.
TEST_P(AdminFormsTest, APermissionFormSentForAnotherObjectShowsThatRowFirst) {
  AddLoginWithSession(60, "ops",
                      {{PERM_TYPE_ADVERTISERS, 1, qvObjectTypeAdvertiser, PERM_READ},
                       {PERM_TYPE_ADVERTISERS, -1, qvObjectTypeAdvertiser, PERM_MANAGE}});
  const std::string id = std::to_string(
      m_root->QueryValue("SELECT login_perm_id FROM login_permissions WHERE login_id=60 AND object_id=1").AsLong());
  const auto allAdvertisers = [&] {
    return m_root->QueryValue("SELECT perm_binary FROM login_permissions WHERE login_id=60 AND object_id=-1").AsLong();
  };
  const CHttpAnswer form = Get("/admin.dll?ModifyPermission?LoginPermId=" + id);
  const std::string set = "MfcISAPICommand=SetPermissions&LoginPermId=" + id +
                          "&LoginId=60&PermTypeId=2&Object=-1_5&Read=on";
  const CHttpAnswer refused = Post(set + AddedFields(form.body));
  EXPECT_EQ(BoxText(refused.body).rfind("This form was opened for another record", 0), 0u) << BoxText(refused.body);
  EXPECT_EQ(allAdvertisers(), PERM_MANAGE);
  EXPECT_TRUE(TickedAt(refused.body, "name=\"Read\""));
  EXPECT_TRUE(TickedAt(refused.body, "data-name=\"Manage\"")) << "the other row as stored";

  EXPECT_EQ(BoxText(Post(set + AddedFields(refused.body)).body), "The permission was set.");
  EXPECT_EQ(allAdvertisers(), PERM_READ);
}

// The AdWizard's last tip says its Finish link switches the guide off and
// reloads the server data, so that what was set up through it is served:
// the link leads to the reload, with the guide off.
TEST_P(AdminFormsTest, TheAdWizardsFinishLinkLeadsToTheReload) {
  const std::string wizardOn = "Cookie: SessionId=admin-session; AdWizard=On\r\nSec-Fetch-Site: same-origin\r\n";
  const CHttpAnswer page = m_host->Get("/admin.dll?AdWizardRetrieve", wizardOn);
  const size_t finish = page.body.find(">Finish</a>");
  ASSERT_NE(finish, std::string::npos) << page.body;
  const size_t href = page.body.rfind("href=\"", finish) + 6;
  const std::string target = page.body.substr(href, page.body.find('"', href) - href);
  EXPECT_EQ(target, "/admin.dll?AdWizardFinish");

  const CHttpAnswer finished = m_host->Get(target, wizardOn);
  EXPECT_EQ(finished.status, 302) << finished.head;
  EXPECT_EQ(Location(finished), "/admin.dll?ReInitAllData");
  EXPECT_NE(finished.head.find("\r\nSet-Cookie: AdWizard=Off; path=/;"), std::string::npos) << finished.head;
}

// A number field left empty is said to be empty, not negative; a day or a
// time that does not read comes back as typed, with its field's message.
TEST_P(AdminFormsTest, AnEmptyNumberOrAMistypedDateIsSaidSoAndKeptAsTyped) {
  m_root->Execute(
      "INSERT INTO pages (page_id, page_category_id, page_code_name, page_name, writer_id) "
      "VALUES (1, 1, 'home', 'Home', 0)");
  m_root->Execute(
      "INSERT INTO banner_types (banner_type_id, banner_type_name, banner_type_width, banner_type_height, "
      "writer_id) VALUES (1, 'Full banner', 468, 60, 0)");
  m_root->Execute(
      "INSERT INTO banners (banner_id, banner_type_id, banner_flag_id, banner_name, banner_html, writer_id) "
      "VALUES (5, 1, 2, 'Echo', 'e', 0)");
  const std::string campaign = "MfcISAPICommand=AddCampaign&CampId=-1&ZoneId=21&OrderId=11&CampTypeId=10";
  const std::string weight = "MfcISAPICommand=AddBannerWeight&Object=11_3&BannerId=5";
  const std::string empty = "A field that needs a number was left empty. Refused: ";
  const struct {
    std::string body;
    const char* field;
    std::string typed;
    std::string box;
  } cases[] = {
      {"MfcISAPICommand=AddPageCapacity&PageId=1&PageCapacitySun=1&PageCapacityMon=1&PageCapacityTue=1"
       "&PageCapacityWed=&PageCapacityThu=1&PageCapacityFri=1&PageCapacitySat=1",
       "PageCapacityWed", "", empty + "Wednesday."},
      {"MfcISAPICommand=AddPageCapacityDay&PageId=1&PageCapacityHour=5&PageCapacity=", "PageCapacity", "",
       empty + "Page views."},
      {campaign + "&CampImprCount=", "CampImprCount", "", empty + "Quantity bought."},
      {weight + "&BannerWeight=", "BannerWeight", "", empty + "Weight."},
      {"MfcISAPICommand=AddPagePosition&PagePositionId=-1&PagePositionName=Low&PagePositionWidth="
       "&PagePositionHeight=60",
       "PagePositionWidth", "", empty + "Width."},
      {"MfcISAPICommand=AddBannerType&BannerTypeId=-1&BannerTypeName=Odd&BannerTypeWidth=&BannerTypeHeight=60",
       "BannerTypeWidth", "", empty + "Width."},
      {"MfcISAPICommand=AddBannerType&BannerTypeId=-1&BannerTypeName=Odd&BannerTypeWidth=468&BannerTypeHeight=",
       "BannerTypeHeight", "", empty + "Height."},
      {"MfcISAPICommand=AddPageCapacityDay&PageId=1&PageCapacityHour=&PageCapacity=5", "PageCapacityHour", "",
       empty + "Hour (0 to 23)."},
      // Blanks are no number: the field is empty.
      {"MfcISAPICommand=AddPageCapacityDay&PageId=1&PageCapacityHour=5&PageCapacity=+%09+", "PageCapacity", "",
       empty + "Page views."},
      {campaign + "&CampImprCount=+", "CampImprCount", "", empty + "Quantity bought."},
      // A day too long for any column is still a day that does not read.
      {campaign + "&CampImprCount=1&CampFromDt=" + std::string(300, '1'), "CampFromDt", std::string(300, '1'),
       "The first day is not a valid date."},
      {campaign + "&CampImprCount=1&CampFromDt=17.12.2026", "CampFromDt", "17.12.2026",
       "The first day is not a valid date."},
      {campaign + "&CampImprCount=1&CampToDt=2027-02-30", "CampToDt", "2027-02-30", "The last day is not a valid date."},
      {campaign + "&CampImprCount=1&CampFromTm=25%3A00", "CampFromTm", "25:00", "The start time is not a valid time."},
      {weight + "&BannerWeight=1&BannerWeightFromDt=2026-02-30", "BannerWeightFromDt", "2026-02-30",
       "The first day of the weight is not a valid date."},
  };
  for (const auto& c : cases) {
    const CHttpAnswer page = Post(c.body);
    ASSERT_EQ(page.status, 200) << c.body << "\n" << page.head;
    EXPECT_EQ(BoxText(page.body), c.box) << c.body;
    EXPECT_EQ(InputValue(page.body, c.field).value_or("(none)"), c.typed) << c.body;
  }
  for (const char* table : {"page_capacities", "page_capacities_day", "campaigns", "banner_weights"}) {
    EXPECT_EQ(Count(table), 0) << table;
  }
  EXPECT_EQ(Count("banner_types"), 1);
  // A number field of blanks that may be left empty has no value.
  EXPECT_EQ(Post(campaign + "&CampImprCount=100&CampPriority=++").status, 303);
  EXPECT_EQ(m_root->QueryValue("SELECT COUNT(*) FROM page_positions WHERE page_position_name='Low'").AsInt64(), 0);
}

// A time of day that carries a day, as another program may store it,
// shows with its day and is written back as it stands; one typed so is
// stored as typed.
TEST_P(AdminFormsTest, ATimeFieldKeepsTheDayItCarries) {
  m_root->Execute(
      "INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, camp_impr_count, "
      "writer_id) VALUES (5, 21, 11, 10, 0, 100, 0)");
  m_root->Execute("UPDATE campaigns SET camp_from_tm=? WHERE camp_id=5", {std::string("2026-05-05 17:00:00")});
  m_root->Execute(
      "INSERT INTO banner_types (banner_type_id, banner_type_name, banner_type_width, banner_type_height, "
      "writer_id) VALUES (1, 'Full banner', 468, 60, 0)");
  m_root->Execute(
      "INSERT INTO banners (banner_id, banner_type_id, banner_flag_id, banner_name, banner_html, writer_id) "
      "VALUES (5, 1, 2, 'Echo', 'e', 0)");
  const auto stored = [&](const std::string& sql) { return m_root->QueryValue(sql).AsDate().ToIsoText(); };

  const CHttpAnswer form = Get("/admin.dll?ModifyCampaign?CampId=5");
  EXPECT_EQ(InputValue(form.body, "CampFromTm"), "2026-05-05 17:00");
  const CHttpAnswer written =
      Post("MfcISAPICommand=UpdateCampaign&CampId=5&ZoneId=21&OrderId=11&CampTypeId=10&CampImprCount=100"
           "&CampFromTm=" + FormEncoded(InputValue(form.body, "CampFromTm").value_or("")) +
           "&CampToTm=2026-12-01+08%3A30" + AddedFields(form.body));
  EXPECT_EQ(written.status, 303) << BoxText(written.body);
  EXPECT_EQ(stored("SELECT camp_from_tm FROM campaigns WHERE camp_id=5"), "2026-05-05 17:00:00");
  EXPECT_EQ(stored("SELECT camp_to_tm FROM campaigns WHERE camp_id=5"), "2026-12-01 08:30:00");

  const CHttpAnswer weight = Post(
      "MfcISAPICommand=AddBannerWeight&Object=11_3&BannerId=5&BannerWeight=1&BannerWeightFromTm=2026-12-01+08%3A30");
  EXPECT_EQ(weight.status, 303) << BoxText(weight.body);
  EXPECT_EQ(stored("SELECT banner_weight_from_tm FROM banner_weights WHERE object_id=11"), "2026-12-01 08:30:00");
}

// The value the select `name` in `page` sends: its selected option's, else
// its first option's, as a browser sends it.
std::string SentOption(const std::string& page, const std::string& name) {
  const size_t select = page.find("<SELECT NAME=" + name + " ");
  if (select == std::string::npos) return {};
  const size_t end = page.find("</SELECT>", select);
  std::string first;
  for (size_t at = page.find("<OPTION VALUE=", select); at < end; at = page.find("<OPTION VALUE=", at + 1)) {
    const size_t value = at + 14;
    const std::string text = page.substr(value, page.find_first_of(" >", value) - value);
    if (first.empty()) first = text;
    if (page.substr(at, page.find('>', at) - at).find(" SELECTED") != std::string::npos) return text;
  }
  return first;
}

// An order's manager who holds no right on any advertiser still writes the
// order, which stays with its advertiser: the form offers that one. Moving
// the order to an advertiser the login may not see is still refused.
TEST_P(AdminFormsTest, AnOrderStaysWithItsAdvertiserWithoutARightOnIt) {
  m_root->Execute("INSERT INTO advertisers (ad_id, ad_name, writer_id) VALUES (2, 'Beta', 0)");
  AddLoginWithSession(7, "clerk", {{PERM_TYPE_ORDERS, 11, qvObjectTypeOrder, PERM_MANAGE}});
  const CHttpAnswer form = Get("/admin.dll?ModifyOrder?OrderId=11", "clerk");
  EXPECT_EQ(Options(form.body, "AdId"), std::vector<std::string>{"1"});
  const std::string update = "MfcISAPICommand=UpdateOrder&OrderId=11&OrderName=Spring+two&AdId=";
  const CHttpAnswer written = Post(update + SentOption(form.body, "AdId") + AddedFields(form.body), "clerk");
  EXPECT_EQ(written.status, 303) << BoxText(written.body);
  EXPECT_EQ(m_root->QueryValue("SELECT order_name FROM orders WHERE order_id=11").AsText(), "Spring two");

  const CHttpAnswer moved = Post(update + "2", "clerk");
  EXPECT_EQ(BoxText(moved.body), "You do not have the right to do this.");
  EXPECT_EQ(m_root->QueryValue("SELECT ad_id FROM orders WHERE order_id=11").AsLong(), 1);
}

// The form of a login that holds no right of a permission type yet shows
// no row, its picker on "All ..." of the type. It is stamped for that
// object, so that of two operators who give the login its first right there
// at once, the later one is told of the other's write.
TEST_P(AdminFormsTest, TheFirstRightOfATypeIsStampedForTheObjectItsPickerShows) {
  m_root->Execute(
      "INSERT INTO pages (page_id, page_category_id, page_code_name, page_name, writer_id) "
      "VALUES (1, 1, 'home', 'Home', 0)");
  AddLoginWithSession(60, "ops", {});
  const struct {
    int permType;
    const char* object;  // what the picker shows chosen
  } types[] = {{PERM_TYPE_ADVERTISERS, "-1_5"}, {PERM_TYPE_ORDERS, "-1_3"}, {PERM_TYPE_PAGES, "-1_6"}};
  for (const auto& type : types) {
    SCOPED_TRACE(type.permType);
    const std::string select = "/admin.dll?SelectUser?LoginId=60&PermTypeId=" + std::to_string(type.permType);
    const CHttpAnswer tabA = Get(select);
    const CHttpAnswer tabB = Get(select);
    EXPECT_EQ(SentOption(tabA.body, "Object"), type.object);
    const std::string set = "MfcISAPICommand=SetPermissions&LoginPermId=-1&LoginId=60&PermTypeId=" +
                            std::to_string(type.permType) + "&Object=" + SentOption(tabA.body, "Object");
    EXPECT_EQ(BoxText(Post(set + "&Manage=on" + AddedFields(tabA.body)).body), "The permission was set.");

    const CHttpAnswer refused = Post(set + "&Read=on" + AddedFields(tabB.body));
    EXPECT_EQ(BoxText(refused.body).rfind("Someone else changed this record since you opened it.", 0), 0u)
        << BoxText(refused.body);
    EXPECT_EQ(m_root
                  ->QueryValue("SELECT perm_binary FROM login_permissions WHERE login_id=60 AND perm_type_id=?",
                               {type.permType})
                  .AsLong(),
              PERM_MANAGE);
  }
}

// A text holds at most what its column holds, counted in characters: a
// longer one, as a script may post past the form's limit, is refused with
// its field named on every database, never left to the database to fail.
TEST_P(AdminFormsTest, ATextLongerThanItsColumnIsRefusedByName) {
  const std::string tooLong(256, 'x');
  const struct {
    std::string body;
    const char* field;
    const char* label;
  } cases[] = {
      {"MfcISAPICommand=UpdateAdvertiser&AdId=1&AdName=Acme&AdDesc=" + tooLong, "AdDesc", "Description"},
      {"MfcISAPICommand=AddOrder&OrderId=-1&AdId=1&OrderName=" + tooLong, "OrderName", "Name"},
  };
  for (const auto& c : cases) {
    const CHttpAnswer page = Post(c.body);
    ASSERT_EQ(page.status, 200) << c.body << "\n" << page.head;
    EXPECT_EQ(BoxText(page.body),
              std::string("A text is longer than its field holds: at most 255 characters. Refused: ") + c.label + ".");
    EXPECT_EQ(InputValue(page.body, c.field), tooLong);
  }
  EXPECT_TRUE(m_root->QueryValue("SELECT ad_desc FROM advertisers WHERE ad_id=1").IsNull());
  EXPECT_EQ(Count("orders"), 1);

  // 255 characters fit, of two bytes each as well; a campaign's description
  // has no such limit.
  std::string fits;
  for (int i = 0; i < 255; ++i) fits += "%C3%A9";
  EXPECT_EQ(Post("MfcISAPICommand=UpdateAdvertiser&AdId=1&AdName=Acme&AdDesc=" + fits).status, 303);
  EXPECT_EQ(Post("MfcISAPICommand=AddCampaign&CampId=-1&ZoneId=21&OrderId=11&CampTypeId=10&CampImprCount=1"
                 "&CampDesc=" + tooLong)
                .status,
            303);
}

// Numbers in addresses are whole numbers or the request is refused: read by
// their leading digits, "ZoneId=21x" would open, or delete, zone 21. A list
// position beyond the numbers shows the list, past its end.
TEST_P(AdminFormsTest, ANumberInAnAddressIsAWholeNumberOrTheRequestIsRefused) {
  const char* refused[] = {
      "/admin.dll?ModifyZone?ZoneId=21x",          "/admin.dll?ModifyAdvertiser?AdId=abc",
      "/admin.dll?ModifyOrder?OrderId=11%27",      "/admin.dll?ModifyOrder?OrderId=1.5",
      "/admin.dll?DeleteZone?ZoneId=21x",          "/admin.dll?Advertiser?ReturnCodeId=12x",
      "/admin.dll?ShowAdvertiserStat?AdId=1x",     "/admin.dll?ModifyOrder?11x",
      "/admin.dll?Page?Position=2x",
  };
  for (const char* target : refused) EXPECT_EQ(Get(target).status, 400) << target;
  EXPECT_EQ(Count("zones"), 1);

  const struct {
    const char* target;
    const char* shows;
  } shown[] = {
      {"/admin.dll?ModifyZone?ZoneId=+21+", "value=\"top\""},
      {"/admin.dll?ModifyOrder?11", "value=\"Spring\""},
      {"/admin.dll?Advertiser?Position=99999999999", "class=\"list"},
      {"/admin.dll?Advertiser?Position=-99999999999", "Acme"},
  };
  for (const auto& c : shown) {
    const CHttpAnswer page = Get(c.target);
    EXPECT_EQ(page.status, 200) << c.target;
    EXPECT_NE(page.body.find(c.shows), std::string::npos) << c.target;
  }
}

// A list past its end says so once, at the row asked for as it was typed,
// however large: the line that counts the rows from the position is not
// shown beside it.
TEST_P(AdminFormsTest, AListPastItsEndSaysSoOnceAtTheRowTyped) {
  for (int i = 2; i <= 61; ++i) {
    m_root->Execute("INSERT INTO advertisers (ad_id, ad_name, writer_id) VALUES (?, ?, 0)",
                    {i, "Ad " + std::to_string(i)});
  }
  const std::string shown = "<span style=\"display:inline\">From ";
  const std::string note = "<span class=\"past-end\" style=\"display:inline\">The list ends before row ";
  EXPECT_NE(Get("/admin.dll?Advertiser?Position=12").body.find(shown + "12 of 61</span>"), std::string::npos);
  for (const char* typed : {"62", "99999999999"}) {
    const std::string page = Get(std::string("/admin.dll?Advertiser?Position=") + typed).body;
    EXPECT_EQ(page.find(shown), std::string::npos) << typed;
    EXPECT_NE(page.find(note + typed + ":"), std::string::npos) << typed;
  }
}

// Where the ad server has written no statistics yet, the statistics pages
// say so, to every caller: the Administrator, who sees everything, is not
// told that there is nothing here for it to see. Where there are some that
// a caller's rights keep from it, it is told that.
TEST_P(AdminFormsTest, StatisticsNotWrittenYetAreSaidSoToEveryCaller) {
  AddLoginWithSession(7, "reader", {{PERM_TYPE_ADVERTISERS, 1, qvObjectTypeAdvertiser, PERM_READ}});
  const std::string none = "There are no statistics here yet: the ad server writes what it counts every five "
                           "minutes while it serves banners, and at once on Reload server data.";
  // The reader's reports come out empty too; the Administrator's show the
  // object's row, with nothing counted.
  const struct {
    const char* session;
    const char* target;
  } cases[] = {
      {"admin-session", "/admin.dll?SelectObjectType?ObjectTypeId=5"},
      {"admin-session", "/admin.dll?SelectObjectType?ObjectTypeId=3"},
      {"admin-session", "/admin.dll?SelectObjectType?ObjectTypeId=1"},
      {"reader", "/admin.dll?SelectObjectType?ObjectTypeId=5"},
      {"reader", "/admin.dll?ShowAdvertiserStat?AdId=1"},
      {"reader", "/admin.dll?ShowOrderStat?OrderId=11"},
  };
  for (const auto& c : cases) EXPECT_EQ(BoxText(Get(c.target, c.session).body), none) << c.session << " " << c.target;

  m_root->Execute(
      "INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt, stat_page_count) VALUES (11, 3, 1, ?, 5)",
      {CDbValue(CDateTime::FromParts(2026, 12, 1))});
  EXPECT_EQ(BoxText(Get("/admin.dll?SelectObjectType?ObjectTypeId=5").body), "");
  EXPECT_EQ(BoxText(Get("/admin.dll?SelectObjectType?ObjectTypeId=1").body), none) << "no zone has any";
  EXPECT_EQ(BoxText(Get("/admin.dll?SelectObjectType?ObjectTypeId=5", "reader").body).rfind(
                "There are no statistics here for you to see. You see the statistics of advertisers and orders only",
                0),
            0u);
}

// The AdWizard offers a login only the steps whose pages the menu offers
// it: a step it cannot open is not shown.
TEST_P(AdminFormsTest, TheAdWizardOffersOnlyTheStepsTheLoginMayOpen) {
  AddLoginWithSession(7, "adman", {{PERM_TYPE_ADVERTISERS, 1, qvObjectTypeAdvertiser, PERM_MANAGE}});
  // The steps shown in the panel of a page, by their commands.
  const auto offered = [&](const std::string& session) {
    const std::string page = Get("/admin.dll?Advertiser", session + "; AdWizard=On").body;
    const size_t begin = page.find("<ol class=\"steps\"");
    const std::string panel = page.substr(begin, page.find("</ol>", begin) - begin);
    std::vector<std::string> steps;
    for (size_t li = panel.find("<li"); li != std::string::npos; li = panel.find("<li", li + 1)) {
      const std::string item = panel.substr(li, panel.find("</li>", li) - li);
      const size_t href = item.find("href=\"/admin.dll?");
      if (item.compare(0, 10, "<li hidden") == 0 || href == std::string::npos) continue;
      steps.push_back(item.substr(href + 17, item.find('"', href + 17) - href - 17));
    }
    return steps;
  };
  EXPECT_EQ(offered("adman"), (std::vector<std::string>{"AdWizardOn", "Advertiser", "Order", "Banner", "ReInitAllData",
                                                         "AdWizardRetrieve"}));
  EXPECT_EQ(offered("admin-session"),
            (std::vector<std::string>{"AdWizardOn", "Page", "PagePosition", "Zone", "Advertiser", "Order", "Campaign",
                                      "BannerType", "Banner", "BannerWeight", "ReInitAllData", "AdWizardRetrieve"}));
}

// How often an element `name` is opened and closed in `html`, case aside.
std::pair<size_t, size_t> OpenedAndClosed(std::string html, const std::string& name) {
  std::transform(html.begin(), html.end(), html.begin(), [](unsigned char c) { return std::tolower(c); });
  std::pair<size_t, size_t> counts{0, 0};
  for (size_t at = html.find("<" + name); at != std::string::npos; at = html.find("<" + name, at + 1)) {
    const char after = html[at + 1 + name.size()];
    if (after == ' ' || after == '>') ++counts.first;
  }
  for (size_t at = html.find("</" + name + ">"); at != std::string::npos; at = html.find("</" + name + ">", at + 1)) {
    ++counts.second;
  }
  return counts;
}

// Every nested report closes each table, row and cell it opens, the rows
// that hold a nested level and those with none below them alike.
TEST_P(AdminFormsTest, TheNestedStatisticsReportClosesWhatItOpens) {
  m_root->Execute(
      "INSERT INTO orders (order_id, ad_id, order_name, order_paid, order_active, writer_id) VALUES "
      "(12, 1, 'Summer', 0, -1, 0)");
  m_root->Execute(
      "INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, camp_impr_count, "
      "writer_id) VALUES (5, 21, 11, 10, 0, 100, 0)");
  for (const auto& [id, type] : {std::pair{11, 3}, std::pair{5, 2}, std::pair{21, 1}}) {
    m_root->Execute(
        "INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt, stat_page_count) VALUES (?, ?, 1, ?, 7)",
        {id, type, CDbValue(CDateTime::FromParts(2026, 12, 1))});
  }
  for (const char* target : {"/admin.dll?ShowAdvertiserStat?AdId=1", "/admin.dll?ShowOrderStat?OrderId=11",
                             "/admin.dll?ShowOrderStat?OrderId=12", "/admin.dll?ShowZoneStat?ZoneId=21"}) {
    const std::string page = Get(target).body;
    const size_t begin = page.find("<table class=\"list stat-report");
    ASSERT_NE(begin, std::string::npos) << target;
    const std::string report = page.substr(begin, page.find("</main>", begin) - begin);
    EXPECT_NE(report.find("<tr class=\"stat-nested\">"), std::string::npos) << target;
    for (const char* element : {"table", "tr", "td"}) {
      const auto [opened, closed] = OpenedAndClosed(report, element);
      EXPECT_EQ(opened, closed) << target << " " << element << "\n" << report;
    }
  }
}

// A name is the same name whatever the case of its letters, on every
// database: "ärger" is refused beside "Ärger" as "acme" is beside "Acme".
TEST_P(AdminFormsTest, NamesDifferingOnlyInTheCaseOfAnyLetterAreOneName) {
  const struct {
    std::string first;
    std::string second;
    const char* box;
  } cases[] = {
      {"MfcISAPICommand=UpdateAdvertiser&AdId=1&AdName=%C3%84rger",
       "MfcISAPICommand=AddAdvertiser&AdId=-1&AdName=%C3%A4rger", "Another advertiser already has this name."},
      {"MfcISAPICommand=AddOrder&OrderId=-1&AdId=1&OrderName=%CE%A3%CE%9F%CE%A6%CE%99%CE%91",
       "MfcISAPICommand=AddOrder&OrderId=-1&AdId=1&OrderName=%CF%83%CE%BF%CF%86%CE%B9%CE%B1",
       "Another order already has this name."},
      {"MfcISAPICommand=AddUser&LoginId=-2&LoginName=%C3%84rger&LoginPassword=pw",
       "MfcISAPICommand=AddUser&LoginId=-2&LoginName=%C3%A4RGER&LoginPassword=pw",
       "Another user already has this login name."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Post(c.first).status, 303) << c.first;
    const CHttpAnswer second = Post(c.second);
    EXPECT_EQ(second.status, 200) << c.second;
    EXPECT_EQ(BoxText(second.body), c.box) << c.second;
  }
  EXPECT_EQ(m_root->QueryValue("SELECT COUNT(*) FROM advertisers WHERE ad_name=?", {std::string("\u00E4RGER")}).AsInt64(),
            1);
  EXPECT_EQ(Count("logins"), 2);
  // Letters that only look alike stay apart: a name with "ss" is not one
  // with "\u00DF".
  EXPECT_EQ(Post("MfcISAPICommand=AddOrder&OrderId=-1&AdId=1&OrderName=Strasse").status, 303);
  EXPECT_EQ(Post("MfcISAPICommand=AddOrder&OrderId=-1&AdId=1&OrderName=Stra%C3%9Fe").status, 303);
}

// Names and descriptions, like addresses, hold one line: a write refuses a
// control character in them with the field named, and keeps the rest of
// what was typed. Every text, a banner's markup and a password too, is
// UTF-8 without control characters (C1 too) or noncharacters, which no page
// may show; markup may span lines.
TEST_P(AdminFormsTest, AControlCharacterInANameIsRefusedWithTheFieldNamed) {
  const struct {
    std::string body;
    const char* field;
    const char* kept;
    const char* label;
  } cases[] = {
      {"MfcISAPICommand=AddAdvertiser&AdId=-1&AdName=Scan%16ner", "AdName", "Scanner", "Name"},
      {"MfcISAPICommand=UpdateAdvertiser&AdId=1&AdName=Acme&AdDesc=Two%0D%0Alines", "AdDesc", "Twolines",
       "Description"},
      {"MfcISAPICommand=AddOrder&OrderId=-1&AdId=1&OrderName=Tab%09bed", "OrderName", "Tabbed", "Name"},
      {"MfcISAPICommand=AddCampaign&CampId=-1&ZoneId=21&OrderId=11&CampTypeId=10&CampImprCount=1"
       "&CampDesc=Bell%07", "CampDesc", "Bell", "Description"},
      {"MfcISAPICommand=AddZone&ZoneId=-1&PageId=1&PagePositionId=1&ZoneName=Side&ZoneCodeName=si%7Fde",
       "ZoneCodeName", "side", "Code name"},
      {"MfcISAPICommand=AddUser&LoginId=-2&LoginName=ja%00ne&LoginPassword=a%09b", "LoginName", "jane",
       "Login name"},
      // A C1 control character, a noncharacter, bytes that are not UTF-8.
      {"MfcISAPICommand=AddAdvertiser&AdId=-1&AdName=hH%C2%85x", "AdName", "hHx", "Name"},
      {"MfcISAPICommand=AddAdvertiser&AdId=-1&AdName=hH%EF%BF%BFx", "AdName", "hHx", "Name"},
      {"MfcISAPICommand=AddAdvertiser&AdId=-1&AdName=hH%FF%FEx", "AdName", "hHx", "Name"},
      {"MfcISAPICommand=UpdateAdvertiser&AdId=1&AdName=Acme&AdDesc=%C3%28", "AdDesc", "(", "Description"},
      // Line and paragraph separators break a line as a line feed does;
      // the direction controls and the zero-width no-break space turn or
      // hide how a name reads in every list.
      {"MfcISAPICommand=AddAdvertiser&AdId=-1&AdName=Two%E2%80%A8lines", "AdName", "Twolines", "Name"},
      {"MfcISAPICommand=AddOrder&OrderId=-1&AdId=1&OrderName=Two%E2%80%A9parts", "OrderName", "Twoparts", "Name"},
      {"MfcISAPICommand=AddAdvertiser&AdId=-1&AdName=Invoice%E2%80%AEfdp.exe", "AdName", "Invoicefdp.exe", "Name"},
      {"MfcISAPICommand=AddAdvertiser&AdId=-1&AdName=%E2%80%AAleft%E2%80%AC", "AdName", "left", "Name"},
      {"MfcISAPICommand=AddZone&ZoneId=-1&PageId=1&PagePositionId=1&ZoneName=Side&ZoneCodeName=%E2%81%A6si%E2%81%A9de",
       "ZoneCodeName", "side", "Code name"},
      {"MfcISAPICommand=AddUser&LoginId=-2&LoginName=%EF%BB%BFjane&LoginPassword=a", "LoginName", "jane",
       "Login name"},
      {"MfcISAPICommand=UpdateAdvertiser&AdId=1&AdName=Acme&AdDesc=Hid%E2%81%A7den", "AdDesc", "Hidden",
       "Description"},
  };
  const int64_t advertisers = Count("advertisers");
  for (const auto& c : cases) {
    const CHttpAnswer page = Post(c.body);
    ASSERT_EQ(page.status, 200) << c.body << "\n" << page.head;
    EXPECT_EQ(BoxText(page.body), std::string("A name, description or address must not hold line breaks, tabs or "
                                              "other control characters, and no text may hold bytes that are not "
                                              "UTF-8 or characters that a page may not show. Refused: ") +
                                      c.label + ".")
        << c.body;
    EXPECT_EQ(InputValue(page.body, c.field).value_or("(none)"), c.kept) << c.body;
  }
  EXPECT_EQ(Count("advertisers"), advertisers);
  EXPECT_TRUE(m_root->QueryValue("SELECT ad_desc FROM advertisers WHERE ad_id=1").IsNull());
  EXPECT_EQ(Count("orders"), 1);
  EXPECT_EQ(Count("campaigns"), 0);
  EXPECT_EQ(Count("zones"), 1);
  EXPECT_EQ(Count("logins"), 1);

  m_root->Execute(
      "INSERT INTO banner_types (banner_type_id, banner_type_name, banner_type_width, banner_type_height, "
      "writer_id) VALUES (1, 'Full banner', 468, 60, 0)");
  EXPECT_EQ(Post("MfcISAPICommand=AddBanner&BannerId=-1&BannerName=Lines&BannerTypeId=1&BannerFlagId=2"
                 "&BannerHtml=%3Cp%3E%0D%0A%09a%3C%2Fp%3E")
                .status,
            303);
  EXPECT_EQ(m_root->QueryValue("SELECT banner_html FROM banners").AsText(), "<p>\r\n\ta</p>");
  // Markup keeps them: it may be written in a language read from right to
  // left, and a page of it is no list of names.
  EXPECT_EQ(Post("MfcISAPICommand=AddBanner&BannerId=-1&BannerName=Marks&BannerTypeId=1&BannerFlagId=2"
                 "&BannerHtml=%E2%80%AB%D7%A9%D7%9C%D7%95%D7%9D%E2%80%AC%E2%80%A8%EF%BB%BF")
                .status,
            303);
  EXPECT_EQ(m_root->QueryValue("SELECT banner_html FROM banners WHERE banner_name='Marks'").AsText(),
            "\u202B\u05E9\u05DC\u05D5\u05DD\u202C\u2028\uFEFF");
  for (const char* markup : {"%3Cp%3E%C2%9F%3C%2Fp%3E", "%3Cp%3E%FF%3C%2Fp%3E", "%3Cp%3E%07%3C%2Fp%3E"}) {
    const CHttpAnswer page = Post(std::string("MfcISAPICommand=AddBanner&BannerId=-1&BannerName=Bytes&BannerTypeId=1"
                                              "&BannerFlagId=2&BannerHtml=") + markup);
    EXPECT_EQ(page.status, 200) << markup;
    EXPECT_NE(BoxText(page.body).find("Refused: HTML"), std::string::npos) << markup << ": " << BoxText(page.body);
  }
  EXPECT_EQ(Count("banners"), 2);
}

// The text of a textarea named `name` in `page`; nullopt when none.
std::optional<std::string> TextareaText(const std::string& page, const std::string& name) {
  const size_t at = page.find("<textarea id=\"" + name + "\" name=\"" + name + "\"");
  if (at == std::string::npos) return std::nullopt;
  const size_t begin = page.find('>', at) + 1;
  return page.substr(begin, page.find("</textarea>", begin) - begin);
}

// A refused write's page shows every refused field without what was
// refused of it, a textarea as well as a line, so the page is the UTF-8 its
// header says; the box names each reason once, with the fields it refused.
TEST_P(AdminFormsTest, ARefusedTextComesBackCleanedWithEachReasonNamedOnce) {
  m_root->Execute(
      "INSERT INTO banner_types (banner_type_id, banner_type_name, banner_type_width, banner_type_height, "
      "writer_id) VALUES (1, 'Full banner', 468, 60, 0)");
  const std::string control =
      "A name, description or address must not hold line breaks, tabs or other control characters, and no text "
      "may hold bytes that are not UTF-8 or characters that a page may not show.";
  const std::string tooLong = "A text is longer than its field holds: at most 255 characters.";
  const std::string x256(256, 'x');
  const struct {
    std::string body;
    const char* field;
    std::string shown;
    std::string box;
  } cases[] = {
      {"MfcISAPICommand=AddBanner&BannerId=-1&BannerName=Bytes&BannerTypeId=1&BannerFlagId=2"
       "&BannerHtml=%3Cp%3Eab%FF%C2%85c%3C%2Fp%3E",
       "BannerHtml", "&lt;p&gt;abc&lt;/p&gt;", control + " Refused: HTML."},
      {"MfcISAPICommand=AddAdvertiser&AdId=-1&AdName=" + x256 + "%FF", "AdName", x256,
       control + " Refused: Name. " + tooLong + " Refused: Name."},
      // Cleaned, it fits.
      {"MfcISAPICommand=AddAdvertiser&AdId=-1&AdName=" + std::string(255, 'x') + "%C2%85", "AdName",
       std::string(255, 'x'), control + " Refused: Name."},
      {"MfcISAPICommand=AddAdvertiser&AdId=-1&AdName=Scan%16ner&AdDesc=" + x256, "AdDesc", x256,
       control + " Refused: Name. " + tooLong + " Refused: Description."},
      {"MfcISAPICommand=AddBannerType&BannerTypeId=-1&BannerTypeName=Odd&BannerTypeWidth=4%FF6&BannerTypeHeight=60",
       "BannerTypeWidth", "46", "Enter a whole number in every number field. Refused: Width."},
  };
  for (const auto& c : cases) {
    const CHttpAnswer page = Post(c.body);
    ASSERT_EQ(page.status, 200) << c.body << "\n" << page.head;
    EXPECT_EQ(BoxText(page.body), c.box) << c.body;
    const std::optional<std::string> shown =
        c.field == std::string("BannerHtml") ? TextareaText(page.body, c.field) : InputValue(page.body, c.field);
    EXPECT_EQ(shown.value_or("(none)"), c.shown) << c.body;
    EXPECT_TRUE(IsPageText(page.body, TextLines::kMany)) << c.body;
  }
  EXPECT_EQ(Count("banners"), 0);
  EXPECT_EQ(Count("advertisers"), 1);
  EXPECT_EQ(Count("banner_types"), 1);
}

// A password is never written into a page, not even back into the form of
// a write refused for it or for another field: the page may stay in the
// browser's history and caches, and the field shows it to anyone at the
// screen once its type is changed.
TEST_P(AdminFormsTest, ARefusedUserFormNeverShowsThePasswordTyped) {
  const struct {
    std::string body;
    const char* label;
  } cases[] = {
      {"MfcISAPICommand=AddUser&LoginId=-2&LoginName=ja%00ne&LoginPassword=Correct-Horse", "Login name"},
      {"MfcISAPICommand=AddUser&LoginId=-2&LoginName=jane&LoginPassword=Correct-Horse%FF", "Password"},
  };
  for (const auto& c : cases) {
    const CHttpAnswer page = Post(c.body);
    ASSERT_EQ(page.status, 200) << c.body << "\n" << page.head;
    EXPECT_NE(BoxText(page.body).find(std::string("Refused: ") + c.label + "."), std::string::npos)
        << BoxText(page.body);
    EXPECT_EQ(page.body.find("Correct-Horse"), std::string::npos) << c.body;
    EXPECT_EQ(InputValue(page.body, "LoginPassword").value_or("(none)"), "") << c.body;
  }
  EXPECT_EQ(Count("logins"), 1);
}

INSTANTIATE_TEST_SUITE_P(Db, AdminFormsTest, ::testing::Values(::velmora::testing::TestDbProvider()),
                         ::velmora::testing::TestDbProviderParamName);
INSTANTIATE_TEST_SUITE_P(Db, BannerFitFormsTest, ::testing::Values(::velmora::testing::TestDbProvider()),
                         ::velmora::testing::TestDbProviderParamName);

}  // namespace
}  // namespace velmora::admin_testing
