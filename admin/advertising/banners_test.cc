// The banner pages through the extension's dispatch on a real database of
// each provider: the workers' checks in their order, NULL addresses and long
// markup, the flag picker keeping a banner's flag, the list's escaped and
// cut markup and its rights, the sandboxed preview, and the banner page
// with its weights and daily statistics.
#include <gtest/gtest.h>

#include <string>

#include "admin/advertising/advertising_test_support.h"
#include "shared/db/db_test_support.h"

namespace velmora::admin_testing {
namespace {

// Fixture on AdvertisingTest that adds two banner types, writes banners and orders straight
// through the root connection (bypassing the command workers and their checks), and reads single
// columns back by banner name.
class BannersTest : public AdvertisingTest {
 protected:
  void SetUp() override {
    AdvertisingTest::SetUp();
    // Types 1 and 2 exist in every test; no row is ever inserted for type 4711, which Gamma names
    // later, so a banner with that type has no type row.
    m_root->Execute(
        "INSERT INTO banner_types (banner_type_id, banner_type_name, banner_type_width, banner_type_height, "
        "writer_id) VALUES (1, 'Full banner', 468, 60, 0), (2, 'Skyscraper', 120, 600, 0)");
  }
  // The defaults give flag 2, type 1, short markup and writer 0, so a test names only what it
  // varies.
  void AddBannerRow(int32_t id, const std::string& name, int flag = 2, const std::string& html = "<b>x</b>",
                    int type = 1) {
    m_root->Execute(
        "INSERT INTO banners (banner_id, banner_type_id, banner_flag_id, banner_name, banner_html, writer_id) "
        "VALUES (?, ?, ?, ?, ?, 0)",
        {id, type, flag, name, html});
  }
  // Advertiser 1 "Acme" and its order 11 "Spring".
  void AddAcmeWithOrderSpring() {
    m_root->Execute("INSERT INTO advertisers (ad_id, ad_name, writer_id) VALUES (1, 'Acme', 0)");
    // The order belongs to advertiser 1; later tests weight banners on order 11 and grant rights
    // on it or on advertiser 1.
    m_root->Execute("INSERT INTO orders (order_id, ad_id, order_name, order_paid, order_active, writer_id) "
                    "VALUES (11, 1, 'Spring', 0, -1, 0)");
  }
  // The column name is pasted into the statement text while the banner name is bound as a value,
  // so only fixed column names from these tests belong here.
  CDbValue Column(const std::string& banner, const std::string& column) {
    return m_root->QueryValue("SELECT " + column + " FROM banners WHERE banner_name=?", {banner});
  }
  // Gives the number the add worker assigned, which the later requests need in their arguments.
  int32_t BannerId(const std::string& name) { return Column(name, "banner_id").AsLong(); }
};

// Each case goes to UpdateBanner for the missing banner 4711 and to AddBanner, and expects the
// code of the first check that fails: empty name, taken name, type, flag, then markup.
TEST_P(BannersTest, WorkersCheckInOrderOnAddAndUpdate) {
  AddBannerRow(7, "Taken");
  // Names compare without case ("TAKEN" finds "Taken"), and blanks alone count as empty. Both an
  // absent type and the unknown type 77 are missing. Flag 9 fails, while the markup case sends no
  // BannerFlagId at all and still gets past the flag check.
  const struct {
    const char* arguments;
    int32_t code;
  } cases[] = {
      // Each line breaks the check it names and every later one.
      {"BannerName=~&BannerTypeId=-1&BannerFlagId=9", RC_BANNER_NAME_EMPTY},
      {"BannerName=%20%20&BannerTypeId=-1&BannerFlagId=9", RC_BANNER_NAME_EMPTY},
      {"BannerName=TAKEN&BannerTypeId=-1&BannerFlagId=9", RC_BANNER_NAME_EXISTS},
      {"BannerName=New&BannerFlagId=9", RC_BANNER_TYPE_MISSING},
      {"BannerName=New&BannerTypeId=77&BannerFlagId=9", RC_BANNER_TYPE_MISSING},
      {"BannerName=New&BannerTypeId=1&BannerFlagId=9", RC_BANNER_FLAG_MISSING},
      {"BannerName=New&BannerTypeId=1&BannerHtml=", RC_BANNER_HTML_EMPTY},
      {"BannerName=%20x&BannerTypeId=1&BannerFlagId=3&BannerHtml=%3Cb%3E", RC_BANNER_ADDED},
  };
  for (const auto& c : cases) {
    // The update checks before it looks for the row.
    const int32_t updated = c.code == RC_BANNER_ADDED ? RC_BANNER_NOT_FOUND : c.code;
    // The update runs before the add in each round. In the last case " x" is not stored yet, so
    // the update gets past the name check and answers RC_BANNER_NOT_FOUND; after the add, the same
    // update would answer RC_BANNER_NAME_EXISTS.
    EXPECT_EQ(Box(Get(std::string("UpdateBanner?BannerId=4711&") + c.arguments, m_manager)->body), Expected(updated))
        << c.arguments;
    EXPECT_EQ(Box(Get(std::string("AddBanner?") + c.arguments, m_manager)->body), Expected(c.code)) << c.arguments;
  }
  // The name keeps its leading blank when stored, although a name of blanks alone counts as empty.
  EXPECT_EQ(Column(" x", "banner_flag_id").AsLong(), 3) << "a name with a blank and flag 3 are taken as posted";
  // Keeping its own name passes; taking another's does not.
  EXPECT_EQ(Box(Get("UpdateBanner?BannerId=7&BannerName=taken&BannerTypeId=2&BannerHtml=y", m_manager)->body),
            Expected(RC_BANNER_UPDATED));
  // " x" now belongs to the banner just added, so banner 7 may not take it, in any case.
  EXPECT_EQ(Box(Get("UpdateBanner?BannerId=7&BannerName=%20x&BannerTypeId=2&BannerHtml=y", m_manager)->body),
            Expected(RC_BANNER_NAME_EXISTS));
  // A missing row and the id -1 both answer not found, for delete and show alike.
  EXPECT_EQ(Box(Get("DeleteBanner?BannerId=4711", m_manager)->body), Expected(RC_BANNER_NOT_FOUND));
  EXPECT_EQ(Box(Get("ModifyBanner?BannerId=-1", m_manager)->body), Expected(RC_BANNER_NOT_FOUND));
}

// A post with empty address fields and 5997 bytes of non-ASCII markup, followed by a direct load,
// two updates and a delete.
TEST_P(BannersTest, AddressesAreNullWhenEmptyAndMarkupTravelsWhole) {
  // Replacing the first 12 bytes with a 9-byte prefix leaves 6000 - 12 + 9 = 5997 bytes, and the
  // stored markup must match them byte for byte.
  std::string html(6000, 'x');
  html.replace(0, 12, "<p>\xC3\xA9t\xC3\xA9 ");
  std::string encoded;
  // Every byte, letters included, becomes %XX with upper-case hex digits ('x' is %78), so 5997
  // bytes travel as 17991 characters in the body and no raw byte reaches the form decoder.
  for (const unsigned char c : html) {
    static const char* hex = "0123456789ABCDEF";
    encoded += std::string("%") + hex[c >> 4] + hex[c & 15];
  }
  ASSERT_EQ(Box(Shown(Post("MfcISAPICommand=AddBanner&BannerId=-1&BannerName=Long&BannerTypeId=1&BannerFlagId=0"
                           "&BannerImageUrl=&BannerRedirUrl=&BannerHtml=" + encoded,
                           m_manager),
                      m_manager)
                    ->body),
            Expected(RC_BANNER_ADDED));
  // Empty addresses are stored as NULL, not as empty text.
  EXPECT_TRUE(Column("Long", "banner_image_url").IsNull());
  EXPECT_TRUE(Column("Long", "banner_redir_url").IsNull());
  // An add leaves change_dt NULL; only the update below sets it.
  EXPECT_TRUE(Column("Long", "change_dt").IsNull());
  EXPECT_EQ(Column("Long", "banner_html").AsText(), html);
  // The writer is the login that posted, not the 0 the fixture's own rows use.
  EXPECT_EQ(Column("Long", "writer_id").AsLong(), m_managerId);
  const int32_t id = BannerId("Long");

  // A command context for calling the worker directly; it is released before the page requests
  // that follow.
  auto command = Begin(m_manager);
  CBannerRecord loaded;
  loaded.m_lBannerId = id;
  // Success is 0, and the NULL image address comes back as an empty string.
  ASSERT_EQ(m_banners->DbLoadBanner(command->Request(), &loaded), 0);
  EXPECT_EQ(loaded.m_strBannerHtml, html);
  EXPECT_EQ(loaded.m_strBannerImageUrl, "");
  EXPECT_EQ(loaded.m_lBannerFlagId, 0);
  // A missing row leaves the record as it was.
  CBannerRecord missing;
  missing.m_strBannerName = "kept";
  EXPECT_EQ(m_banners->DbLoadBanner(command->Request(), &missing), RC_BANNER_NOT_FOUND);
  EXPECT_EQ(missing.m_strBannerName, "kept");
  command.reset();

  const std::string id_text = std::to_string(id);
  // An update that sends both addresses stores them and stamps change_dt with the test clock.
  ASSERT_EQ(Box(Get("UpdateBanner?BannerId=" + id_text +
                        "&BannerName=Long&BannerTypeId=1&BannerImageUrl=/i.gif&BannerRedirUrl=http://t/&BannerHtml=h",
                    m_manager)
                    ->body),
            Expected(RC_BANNER_UPDATED));
  EXPECT_EQ(Column("Long", "banner_redir_url").AsText(), "http://t/");
  EXPECT_EQ(Column("Long", "change_dt").AsDate(), m_clock.Now());
  // The same update without the address arguments stores NULL again.
  ASSERT_EQ(Box(Get("UpdateBanner?BannerId=" + id_text + "&BannerName=Long&BannerTypeId=1&BannerHtml=h", m_manager)
                    ->body),
            Expected(RC_BANNER_UPDATED));
  EXPECT_TRUE(Column("Long", "banner_image_url").IsNull()) << "an update that empties an address clears it";
  EXPECT_TRUE(Column("Long", "banner_redir_url").IsNull());

  // A deleted banner takes its weights on orders and campaigns with it, and
  // leaves its statistics and the weights of other banners.
  m_root->Execute("INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight, writer_id) "
                  "VALUES (1, 3, ?, 5, 0), (2, 2, ?, 5, 0), (1, 3, ?, 5, 0)",
                  {id, id, id + 1});
  // One statistics row for the banner, which the delete must leave in place.
  m_root->Execute("INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt) VALUES (?, 4, 1, ?)",
                  {id, CDbValue(m_clock.Now())});
  // Of the three weight rows, two name the deleted banner and go with it; the one on id + 1 stays,
  // so one row is left.
  EXPECT_EQ(Box(Get("DeleteBanner?BannerId=" + id_text, m_manager)->body), Expected(RC_BANNER_DELETED));
  EXPECT_EQ(m_root->QueryValue("SELECT COUNT(*) FROM banner_weights WHERE banner_id=?", {id}).AsLong(), 0);
  EXPECT_EQ(m_root->QueryValue("SELECT COUNT(*) FROM banner_weights").AsLong(), 1);
  EXPECT_EQ(m_root->QueryValue("SELECT COUNT(*) FROM stats WHERE object_id=?", {id}).AsLong(), 1);
}

// The new-banner form offers only None (0) and Clicks (2), with 2 preselected, and starts the type
// picker on a blank -1 option.
TEST_P(BannersTest, TheFlagPickerKeepsEveryBannersFlag) {
  auto page = Get("Banner", m_manager)->body;
  EXPECT_NE(page.find("<SELECT NAME=BannerFlagId SIZE=1><OPTION VALUE=0>None</OPTION>"
                      "<OPTION VALUE=2 SELECTED>Clicks</OPTION></SELECT>"),
            std::string::npos);
  EXPECT_NE(page.find("<OPTION VALUE=-1 SELECTED> </OPTION><OPTION VALUE=1>Full banner</OPTION>"), std::string::npos);
  // An unsaved banner shows (AutoNumber) in place of its number and keeps the preview link hidden.
  EXPECT_NE(page.find("id=\"BannerIdTitle\">(AutoNumber)<"), std::string::npos);
  EXPECT_NE(page.find("class=\"preview\" style=\"display:none\""), std::string::npos);

  // A banner that counts image loads and clicks is offered its own flag,
  // selected, so that saving the form unchanged keeps it.
  AddBannerRow(9, "Tracked", 3);
  // Flag 3 is offered only because the banner has it: flag 1 never appears, and 2 loses its
  // default selection.
  page = Get("ModifyBanner?BannerId=9", m_manager)->body;
  EXPECT_NE(page.find("<OPTION VALUE=3 SELECTED>Image loads and clicks</OPTION>"), std::string::npos);
  EXPECT_EQ(page.find("<OPTION VALUE=1>"), std::string::npos);
  EXPECT_EQ(page.find("<OPTION VALUE=2 SELECTED>"), std::string::npos);
  // A stored banner's preview link is shown and carries its number.
  EXPECT_NE(page.find("<a class=\"preview\" style=\"display:inline\" href=\"/admin.dll?PreviewBanner?BannerId=9\""),
            std::string::npos);
  // Sending flag 3 back unchanged is accepted and stored, so this flag survives a save.
  ASSERT_EQ(Box(Get("UpdateBanner?BannerId=9&BannerName=Tracked&BannerTypeId=1&BannerFlagId=3&BannerHtml=z",
                    m_manager)
                    ->body),
            Expected(RC_BANNER_UPDATED));
  EXPECT_EQ(Column("Tracked", "banner_flag_id").AsLong(), 3);

  // No banner type: no type picker at all.
  m_root->Execute("DELETE FROM banner_types");
  // With no type rows at all, the type field is left out of the page instead of shown empty.
  page = Get("ModifyBanner?BannerId=9", m_manager)->body;
  EXPECT_EQ(page.find("NAME=BannerTypeId"), std::string::npos);
}

// The list escapes markup and cuts it, skips banners whose type row is missing, sorts by name, and
// narrows the rows and links to what the caller's rights reach.
TEST_P(BannersTest, TheListEscapesAndCutsTheMarkupAndFollowsTheRights) {
  // Alpha's markup is 11 bytes of tags followed by 300 m's.
  const std::string markup = "<b>bold</b>" + std::string(300, 'm');
  AddBannerRow(1, "Alpha", 2, markup);
  AddBannerRow(2, "Beta", 2, "<script>alert(1)</script>", 2);
  AddBannerRow(3, "Gamma", 2, "g", 4711);  // no type row: never listed
  auto command = Begin(m_manager);
  const std::string list = m_banners->GetBannerList(command->Request(), 1);
  // The escaped tags take 7 + 4 + 8 = 19 characters, so a cut at 255 escaped characters leaves 236
  // m's; a cut on the raw text would have left 244. These entities have no semicolons.
  const std::string shown = "&ltb&gtbold&lt/b&gt" + std::string(255 - 19, 'm');
  EXPECT_NE(list.find("<code>" + shown + "</code>"), std::string::npos);
  EXPECT_EQ(list.find("<script>"), std::string::npos);
  EXPECT_EQ(list.find("Gamma"), std::string::npos);
  EXPECT_LT(list.find(">Alpha<"), list.find(">Beta<"));
  EXPECT_NE(list.find("href=\"/admin.dll?ModifyBannerType?BannerTypeId=2\""), std::string::npos);
  EXPECT_NE(list.find("href=\"/admin.dll?DeleteBanner?BannerId=1\""), std::string::npos);
  // Past the last row: the frame, which says so and leads back.
  const std::string past = m_banners->GetBannerList(command->Request(), 3);
  EXPECT_EQ(past.find("class=\"name\""), std::string::npos);
  EXPECT_NE(past.find("<span class=\"past-end\" style=\"display:inline\">"), std::string::npos);
  EXPECT_NE(past.find("href=\"/admin.dll?Banner?Position=1\">Previous"), std::string::npos);
  command.reset();

  // A reader of order 11, which weights Alpha: Alpha alone, with a read
  // link, and the type as plain text.
  AddAcmeWithOrderSpring();
  // Alpha is weighted on order 11 and Beta on order 12, which has no row; the reader is granted
  // order 11 alone.
  m_root->Execute("INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight, writer_id) "
                  "VALUES (11, 3, 1, 5, 0), (12, 3, 2, 5, 0)");
  const int32_t reader = AddLogin("reader", "pw");
  Grant(reader, PERM_TYPE_ORDERS, 11, qvObjectTypeOrder, PERM_READ);
  const std::string session = SessionOf("reader");
  command = Begin(session);
  // The reader sees only the banners weighted on orders it may read, with a visible read link
  // instead of edit rights, and the type name without a link.
  const std::string read = m_banners->GetBannerList(command->Request(), 1);
  EXPECT_NE(read.find(">Alpha<"), std::string::npos);
  EXPECT_EQ(read.find(">Beta<"), std::string::npos);
  EXPECT_NE(read.find("class=\"read\" style=\"display:block\" href=\"/admin.dll?ModifyBanner?BannerId=1\""),
            std::string::npos);
  EXPECT_EQ(read.find("?ModifyBannerType"), std::string::npos);
  command.reset();
  // Reading an allowed banner gives no error box but no form either; writing, and reaching Beta or
  // the add worker, answer RC_NO_PERMISSION.
  auto page = Get("ModifyBanner?BannerId=1", session)->body;
  EXPECT_EQ(Box(page), "");
  EXPECT_EQ(page.find("form class=\"record banner\""), std::string::npos) << "no form for a reader";
  EXPECT_EQ(Box(Get("UpdateBanner?BannerId=1&BannerName=A&BannerTypeId=1&BannerHtml=x", session)->body),
            Expected(RC_NO_PERMISSION));
  EXPECT_EQ(Box(Get("ModifyBanner?BannerId=2", session)->body), Expected(RC_NO_PERMISSION));
  EXPECT_EQ(Box(Get("PreviewBanner?BannerId=2", session)->body), Expected(RC_NO_PERMISSION));
  EXPECT_EQ(Box(Get("AddBanner?BannerName=A&BannerTypeId=1&BannerHtml=x", session)->body),
            Expected(RC_NO_PERMISSION));
}

// A reader of an advertiser whose banners are weighted on campaigns alone
// sees none of them: the page says so, and names the right on pages it
// lacks when it holds none.
TEST_P(BannersTest, AnEmptyBannerPageSaysWhy) {
  // Alpha is weighted only on campaign 31, in zone 21 on page 1, under order 11 of advertiser 1.
  AddBannerRow(1, "Alpha");
  AddAcmeWithOrderSpring();
  m_root->Execute("INSERT INTO pages (page_id, page_category_id, page_code_name, page_name, writer_id) "
                  "VALUES (1, 15, 'home', 'Home', 0), (2, 15, 'news', 'News', 0)");
  m_root->Execute("INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
                  "zone_master_zones_active, writer_id) VALUES (21, 1, 1, 'top', 'Top', 0, 0)");
  m_root->Execute("INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, "
                  "camp_impr_count, writer_id) VALUES (31, 21, 11, 10, 0, 0, 0)");
  m_root->Execute("INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight, writer_id) "
                  "VALUES (31, 2, 1, 5, 0)");
  const int32_t reader = AddLogin("reader", "pw");
  Grant(reader, PERM_TYPE_ADVERTISERS, 1, qvObjectTypeAdvertiser, PERM_READ);
  const std::string session = SessionOf("reader");
  // With no page right at all, the empty page names the missing right.
  EXPECT_EQ(Box(Get("Banner", session)->body), Expected(RC_BANNER_NONE_SHOWN_WITHOUT_PAGES));
  // A right on a page other than the campaign's: nothing to see still.
  Grant(reader, PERM_TYPE_PAGES, 2, qvObjectTypePage, PERM_READ);
  // Page 2 is not the campaign's page, so nothing is shown yet; the message changes because the
  // reader now holds some page right.
  EXPECT_EQ(Box(Get("Banner", session)->body), Expected(RC_BANNER_NONE_SHOWN));
  // With page 1 the page shows Alpha, and no message box.
  Grant(reader, PERM_TYPE_PAGES, 1, qvObjectTypePage, PERM_READ);
  const std::string page = Get("Banner", session)->body;
  EXPECT_EQ(Box(page), "");
  EXPECT_NE(page.find(">Alpha<"), std::string::npos);
  // A manager gets no box even though the list is the same, because the add form is shown.
  EXPECT_EQ(Box(Get("Banner", m_manager)->body), "") << "a manager has the add form";
}

// A banner with no weights names no advertiser, so only its writer and a manager of all
// advertisers may change or delete it; other advertisers' managers may only read it.
TEST_P(BannersTest, ABannerWeightedNowhereIsChangedOnlyByItsWriterOrAManagerOfAllAdvertisers) {
  // Two managers of one advertiser each, and a manager of all advertisers.
  m_root->Execute("INSERT INTO advertisers (ad_id, ad_name, writer_id) VALUES (1, 'Acme', 0), (2, 'Beta', 0)");
  const int32_t acmeId = AddLogin("acme", "pw");
  Grant(acmeId, PERM_TYPE_ADVERTISERS, 1, qvObjectTypeAdvertiser, PERM_MANAGE);
  const int32_t betaId = AddLogin("beta", "pw");
  Grant(betaId, PERM_TYPE_ADVERTISERS, 2, qvObjectTypeAdvertiser, PERM_MANAGE);
  const int32_t allId = AddLogin("all", "pw");
  // Object id -1 grants the right on all advertisers.
  Grant(allId, PERM_TYPE_ADVERTISERS, -1, qvObjectTypeAdvertiser, PERM_MANAGE);
  const std::string acme = SessionOf("acme"), beta = SessionOf("beta"), all = SessionOf("all");

  // Acme's manager writes a draft; Beta's may see it but not change it.
  ASSERT_EQ(Box(Get("AddBanner?BannerName=Draft&BannerTypeId=1&BannerHtml=mine", acme)->body),
            Expected(RC_BANNER_ADDED));
  const std::string id = std::to_string(BannerId("Draft"));
  EXPECT_EQ(Box(Get("UpdateBanner?BannerId=" + id + "&BannerName=Draft&BannerTypeId=1&BannerHtml=defaced", beta)->body),
            Expected(RC_NO_PERMISSION));
  EXPECT_EQ(Box(Get("DeleteBanner?BannerId=" + id, beta)->body), Expected(RC_NO_PERMISSION));
  const std::string seen = Get("ModifyBanner?BannerId=" + id, beta)->body;
  EXPECT_EQ(Box(seen), "");
  EXPECT_EQ(seen.find("form class=\"record banner\""), std::string::npos) << "read, without a form";
  auto command = Begin(beta);
  // Beta's manager gets no delete link for the draft in the list.
  EXPECT_EQ(m_banners->GetBannerList(command->Request(), 1).find("?DeleteBanner?BannerId=" + id), std::string::npos);
  command.reset();
  // The refused update left the stored markup as its writer wrote it.
  EXPECT_EQ(Column("Draft", "banner_html").AsText(), "mine");

  // Its writer and a manager of all advertisers change it.
  EXPECT_EQ(Box(Get("UpdateBanner?BannerId=" + id + "&BannerName=Draft&BannerTypeId=1&BannerHtml=v2", acme)->body),
            Expected(RC_BANNER_UPDATED));
  // The manager of all advertisers changes a banner it did not write.
  EXPECT_EQ(Box(Get("UpdateBanner?BannerId=" + id + "&BannerName=Draft&BannerTypeId=1&BannerHtml=v3", all)->body),
            Expected(RC_BANNER_UPDATED));
  EXPECT_EQ(Column("Draft", "banner_html").AsText(), "v3");
  EXPECT_EQ(Box(Get("DeleteBanner?BannerId=" + id, all)->body), Expected(RC_BANNER_DELETED));
}

// The preview shows the banner's markup inside a sandboxed frame, escaped once as an attribute
// value, and shows neither the form nor the list.
TEST_P(BannersTest, ThePreviewRendersTheMarkupInASandboxedFrame) {
  // The name holds quotes and a tag, so the page's own text around the preview is exercised too.
  AddBannerRow(5, "Script \"<i>\"", 2, "<b>Bold & \"quoted\"</b><script>document.cookie</script>");
  const std::string page = Get("PreviewBanner?BannerId=5", m_manager)->body;
  EXPECT_EQ(Box(page), "");
  // The markup is the frame's document, escaped as its attribute value.
  EXPECT_NE(page.find("sandbox=\"allow-scripts\""), std::string::npos);
  EXPECT_EQ(page.find("allow-same-origin"), std::string::npos);
  // The attribute uses full entities with semicolons, and &quot; for quotes, unlike the list's cut
  // text.
  EXPECT_NE(page.find("srcdoc=\"&lt;b&gt;Bold &amp; &quot;quoted&quot;&lt;/b&gt;&lt;script&gt;document.cookie"
                      "&lt;/script&gt;\""),
            std::string::npos);
  EXPECT_EQ(page.find("<script>document.cookie"), std::string::npos);
  EXPECT_EQ(page.find("form class=\"record banner\""), std::string::npos) << "no form and no list";
  EXPECT_EQ(page.find("section class=\"list banners\""), std::string::npos);
  EXPECT_NE(page.find("name=\"MfcISAPICommand\" value=\"ModifyBanner\""), std::string::npos);

  // A missing banner answers not found, and the frame still echoes the requested number and the
  // default Clicks flag.
  const std::string missing = Get("PreviewBanner?BannerId=4711", m_manager)->body;
  EXPECT_EQ(Box(missing), Expected(RC_BANNER_NOT_FOUND));
  EXPECT_NE(missing.find("id=\"BannerIdTitle\">4711<"), std::string::npos);
  EXPECT_NE(missing.find("<OPTION VALUE=2 SELECTED>Clicks</OPTION>"), std::string::npos);
}

// Weights on order 11 and on campaign 31, plus one day of statistics with 3 clicks, for banner 5
// only.
TEST_P(BannersTest, TheBannerPageShowsItsWeightsAndStatistics) {
  AddBannerRow(5, "Weighted");
  AddBannerRow(6, "Plain");
  AddAcmeWithOrderSpring();
  m_root->Execute("INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
                  "zone_master_zones_active, writer_id) VALUES (21, 1, 1, 'top', 'Top', 0, 0)");
  m_root->Execute("INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, "
                  "camp_impr_count, writer_id) VALUES (31, 21, 11, 10, 0, 0, 0)");
  m_root->Execute("INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight, writer_id) "
                  "VALUES (11, 3, 5, 40, 0), (31, 2, 5, 60, 0)");
  m_root->Execute("INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt, stat_click_count) "
                  "VALUES (5, 4, 1, '2026-05-01', 3)");
  // The code passed as ReturnCodeId is shown in the box as it stands.
  std::string page = Get("ModifyBanner?BannerId=5&ReturnCodeId=34", m_manager)->body;
  EXPECT_EQ(Box(page), Expected(34));
  const size_t form = page.find("form class=\"record banner\"");
  const size_t orders = page.find("<caption>Banner weights: Order</caption>");
  const size_t campaigns = page.find("<caption>Banner weights: Campaign</caption>");
  const size_t stats = page.find("?DeleteStat?ObjectId=5&ObjectTypeId=4");
  const size_t list = page.find("section class=\"list banners\"");
  ASSERT_NE(stats, std::string::npos);
  // The sections follow a fixed order: form, order weights, campaign weights, statistics, list.
  EXPECT_TRUE(form < orders && orders < campaigns && campaigns < stats && stats < list)
      << form << " " << orders << " " << campaigns << " " << stats << " " << list;
  // A campaign weight is labelled with its order name, a dash and its zone name.
  EXPECT_NE(page.find(">Spring - Top</a>"), std::string::npos);

  // Without weights and statistics the list follows the form directly.
  page = Get("ModifyBanner?BannerId=6", m_manager)->body;
  EXPECT_EQ(Box(page), "");
  EXPECT_EQ(page.find("Banner weights:"), std::string::npos);
  EXPECT_LT(page.find("</form>"), page.find("section class=\"list banners\""));
}

}  // namespace

// Runs each test above once for every database the macro instantiates.
VELMORA_INSTANTIATE_DB_TEST(BannersTest);

}  // namespace velmora::admin_testing
