// The page pages through the extension's dispatch on a real database of each
// provider: the workers' checks in their order (the refused master cycles
// among them), the rights on the page and on its new master, the
// CreateZones box, the master-page tree picker, the list and the detail
// view with the page's zones and capacities.
#include <gtest/gtest.h>

#include <string>

#include "admin/site/site_test_support.h"
#include "shared/db/db_test_support.h"

namespace velmora::admin_testing {
namespace {

class PagesTest : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    // Home > News > Sport; About at the top. (Rows a test writes take ids
    // the database will not give to the pages the commands add: 900 and
    // above.)
    AddPageRow(901, "Home", "home");
    AddPageRow(902, "News", "news", 901);
    AddPageRow(903, "Sport", "sport", 902);
    AddPageRow(904, "About", "about");
  }
  CDbValue Column(const char* column, int32_t pageId) {
    return m_root->QueryValue(std::string("SELECT ") + column + " FROM pages WHERE page_id=?", {pageId});
  }
  static constexpr const char* kForm = "<form class=\"record page\"";
};

TEST_P(PagesTest, WorkersCheckInOrderAndRefuseAMasterBelowThePage) {
  const struct {
    std::string query;
    int32_t code;
  } steps[] = {
      // Each test in its turn: the later bad values do not count yet.
      {"AddPage?PageName=~&PageCodeName=~&PageMasterId=4711&PageCategoryId=4711", RC_PAGE_NAME_EMPTY},
      {"AddPage?PageName=%20%20&PageCodeName=~", RC_PAGE_NAME_EMPTY},
      {"AddPage?PageName=Fresh&PageCodeName=%20&PageMasterId=4711", RC_PAGE_CODE_NAME_EMPTY},
      {"AddPage?PageName=HOME&PageCodeName=~", RC_PAGE_NAME_EXISTS},
      {"AddPage?PageName=Fresh&PageCodeName=~&PageMasterId=4711", RC_PAGE_CODE_NAME_EMPTY},
      {"AddPage?PageName=Fresh&PageCodeName=News&PageMasterId=4711", RC_PAGE_CODE_NAME_EXISTS},
      {"AddPage?PageName=Fresh&PageCodeName=fresh&PageMasterId=4711&PageCategoryId=4711", RC_PAGE_MASTER_MISSING},
      {"AddPage?PageName=Fresh&PageCodeName=fresh&PageMasterId=903&PageCategoryId=4711", RC_PAGE_CATEGORY_MISSING},
      {"AddPage?PageName=%20x&PageCodeName=blank&PageMasterId=903", RC_PAGE_ADDED},
      // A master that is the page itself, its child or its grandchild
      // would close a cycle; the category is tested after it.
      {"UpdatePage?PageId=901&PageName=Home&PageCodeName=home&PageMasterId=901&PageCategoryId=4711",
       RC_PAGE_MASTER_BELOW_PAGE},
      {"UpdatePage?PageId=901&PageName=Home&PageCodeName=home&PageMasterId=902", RC_PAGE_MASTER_BELOW_PAGE},
      {"UpdatePage?PageId=901&PageName=Home&PageCodeName=home&PageMasterId=903", RC_PAGE_MASTER_BELOW_PAGE},
      {"UpdatePage?PageId=902&PageName=News&PageCodeName=news&PageMasterId=903", RC_PAGE_MASTER_BELOW_PAGE},
      // Validation comes before the row: a taken name wins over a missing
      // page.
      {"UpdatePage?PageId=4711&PageName=home&PageCodeName=x", RC_PAGE_NAME_EXISTS},
      {"UpdatePage?PageId=4711&PageName=Ghost&PageCodeName=ghost", RC_PAGE_NOT_FOUND},
      // Its own names are free to keep; a sibling or the top are fine.
      {"UpdatePage?PageId=903&PageName=Sport&PageCodeName=sport&PageMasterId=904&PageCategoryId=14", RC_PAGE_UPDATED},
      {"UpdatePage?PageId=902&PageName=News&PageCodeName=news&PageMasterId=-1", RC_PAGE_UPDATED},
      {"DeletePage?PageId=4711", RC_PAGE_NOT_FOUND},
      {"ModifyPage?PageId=4711", RC_PAGE_NOT_FOUND},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(Box(Get(step.query, m_manager)->body), Expected(step.code)) << step.query;
  }
  EXPECT_EQ(Column("page_master_id", 903).AsLong(), 904);
  EXPECT_EQ(Column("page_category_id", 903).AsLong(), 14);
  EXPECT_EQ(Column("change_dt", 903).AsDate(), m_clock.Now());
  EXPECT_EQ(Column("writer_id", 903).AsLong(), m_managerId);
  EXPECT_TRUE(Column("page_master_id", 902).IsNull()) << "master -1 is stored as NULL";
  EXPECT_TRUE(Column("page_master_id", 901).IsNull()) << "no refused update wrote";
  const CDbValue blank = m_root->QueryValue("SELECT page_id FROM pages WHERE page_code_name='blank'");
  EXPECT_EQ(Column("page_master_id", blank.AsLong()).AsLong(), 903);
  EXPECT_EQ(Column("page_category_id", blank.AsLong()).AsLong(), kDefaultPageCategoryId);
  EXPECT_TRUE(Column("change_dt", blank.AsLong()).IsNull());

  // A page with pages below it, or with zones, stays: its sub-pages would
  // hang below nothing and its zones would still be answered.
  EXPECT_EQ(Box(Get("DeletePage?PageId=904", m_manager)->body), Expected(RC_PAGE_HAS_SUB_PAGES));
  EXPECT_EQ(Column("page_id", 904).AsLong(), 904);
  const std::string deleteBlank = "DeletePage?PageId=" + std::to_string(blank.AsLong());
  AddZoneRow(4700, blank.AsLong(), 1, "Blank - Top", "blank_top");
  EXPECT_EQ(Box(Get(deleteBlank, m_manager)->body), Expected(RC_PAGE_HAS_ZONES));
  m_root->Execute("DELETE FROM zones");
  EXPECT_EQ(Box(Get(deleteBlank, m_manager)->body), Expected(RC_PAGE_DELETED));
  EXPECT_TRUE(Column("page_id", blank.AsLong()).IsNull());
}

TEST_P(PagesTest, RightsOnThePageAndOnItsNewMaster) {
  // Manage rights on News, so on Sport below it, and none on Home or About.
  const int32_t newsId = AddLogin("news", "pw");
  Grant(newsId, PERM_TYPE_PAGES, 902, qvObjectTypePage, PERM_MANAGE);
  const std::string news = SessionOf("news");
  const struct {
    std::string query;
    int32_t code;
  } writes[] = {
      {"AddPage?PageName=N&PageCodeName=n&PageMasterId=902", RC_NO_PERMISSION},
      {"UpdatePage?PageId=904&PageName=About&PageCodeName=about&PageMasterId=902", RC_NO_PERMISSION},
      // Hanging its page below a page it may not change is refused.
      {"UpdatePage?PageId=903&PageName=Sport&PageCodeName=sport&PageMasterId=904", RC_NO_PERMISSION},
      {"DeletePage?PageId=901", RC_NO_PERMISSION},
      {"UpdatePage?PageId=903&PageName=Sports&PageCodeName=sport&PageMasterId=902", RC_PAGE_UPDATED},
      {"UpdatePage?PageId=902&PageName=News&PageCodeName=news&PageMasterId=903", RC_PAGE_MASTER_BELOW_PAGE},
  };
  for (const auto& write : writes) {
    EXPECT_EQ(Box(Get(write.query, news)->body), Expected(write.code)) << write.query;
  }
  EXPECT_EQ(Column("page_master_id", 903).AsLong(), 902);
  EXPECT_EQ(Column("page_name", 903).AsText(), "Sports");

  // The list shows its pages only, with their links; there is no form of a
  // new page; the master picker offers its pages and News' master.
  std::string page = Get("Page", news)->body;
  EXPECT_EQ(Box(page), "");
  EXPECT_FALSE(Has(page, kForm));
  EXPECT_TRUE(Has(page, "<a class=\"modify\" href=\"/admin.dll?ModifyPage?PageId=903\">"));
  EXPECT_FALSE(Has(page, "<td class=\"name\">About</td>"));
  page = Get("ModifyPage?PageId=903", news)->body;
  EXPECT_TRUE(Has(page, kForm));
  EXPECT_TRUE(Has(page, "<OPTION VALUE=901>Home</OPTION><OPTION VALUE=902 SELECTED>+News</OPTION>"
                        "<OPTION VALUE=903>++Sports</OPTION></SELECT>"))
      << page;
  EXPECT_FALSE(Has(page, ">About</OPTION>"));
  EXPECT_EQ(Box(Get("ModifyPage?PageId=904", news)->body), Expected(RC_NO_PERMISSION));

  // Read rights: read links, no form, no write.
  const int32_t readerId = AddLogin("reader", "pw");
  Grant(readerId, PERM_TYPE_PAGES, -1, qvObjectTypePage, PERM_READ);
  const std::string reader = SessionOf("reader");
  page = Get("Page", reader)->body;
  EXPECT_EQ(CountOf(page, "<a class=\"read\" style=\"display:block\" href=\"/admin.dll?ModifyPage?PageId="), 4u);
  EXPECT_FALSE(Has(page, kForm));
  EXPECT_EQ(Box(Get("DeletePage?PageId=904", reader)->body), Expected(RC_NO_PERMISSION));
  AddLogin("stranger", "pw");
  EXPECT_EQ(Box(Get("Page", SessionOf("stranger"))->body), Expected(RC_NO_PERMISSION));
}

TEST_P(PagesTest, UpdateAsksForTheMastersRightsOnlyWhenThePageMoves) {
  // Manage rights on Sport alone, which hangs below News; and on all pages.
  const int32_t sportId = AddLogin("sport", "pw");
  Grant(sportId, PERM_TYPE_PAGES, 903, qvObjectTypePage, PERM_MANAGE);
  const std::string sport = SessionOf("sport");
  const int32_t allId = AddLogin("all", "pw");
  Grant(allId, PERM_TYPE_PAGES, -1, qvObjectTypePage, PERM_MANAGE);
  const std::string all = SessionOf("all");
  const struct {
    const std::string& caller;
    std::string query;
    int32_t code;
    int64_t masterAfter;  // Sport's master afterwards, -1 for none
  } writes[] = {
      // Saved where it hangs: nothing is asked of News.
      {sport, "UpdatePage?PageId=903&PageName=Sports&PageCodeName=sport&PageMasterId=902", RC_PAGE_UPDATED, 902},
      // To the top it would keep its rights from the rows of all pages alone.
      {sport, "UpdatePage?PageId=903&PageName=Sports&PageCodeName=sport&PageMasterId=-1", RC_NO_PERMISSION, 902},
      {sport, "UpdatePage?PageId=903&PageName=Sports&PageCodeName=sport&PageMasterId=904", RC_NO_PERMISSION, 902},
      {all, "UpdatePage?PageId=903&PageName=Sports&PageCodeName=sport&PageMasterId=-1", RC_PAGE_UPDATED, -1},
      // At the top, saved again unchanged by its own manager.
      {sport, "UpdatePage?PageId=903&PageName=Sport&PageCodeName=sport&PageMasterId=-1", RC_PAGE_UPDATED, -1},
  };
  for (const auto& write : writes) {
    EXPECT_EQ(Box(Get(write.query, write.caller)->body), Expected(write.code)) << write.query;
    const CDbValue master = Column("page_master_id", 903);
    EXPECT_EQ(master.IsNull() ? -1 : master.AsInt64(), write.masterAfter) << write.query;
  }
  EXPECT_EQ(Column("page_name", 903).AsText(), "Sport");
}

TEST_P(PagesTest, CreateZonesBoxMakesTheNewPagesZonesAndFollowsThePost) {
  AddPositionRow(1, "Top Banner");
  AddPositionRow(2, "Side", 120, 600);
  const struct {
    std::string query;
    int32_t code;
    bool boxTicked;  // the form that comes back
    int64_t zones;   // zones in the table afterwards
  } cases[] = {
      {"Page", RC_NONE, true, 0},
      {"AddPage?PageName=Shop&PageCodeName=shop&CreateZones=on", RC_PAGE_ADDED, true, 2},
      {"AddPage?PageName=Blog&PageCodeName=blog", RC_PAGE_ADDED, true, 2},
      {"AddPage?PageName=Shop&PageCodeName=x&CreateZones=on", RC_PAGE_NAME_EXISTS, true, 2},
      {"AddPage?PageName=Shop&PageCodeName=x", RC_PAGE_NAME_EXISTS, false, 2},
      {"UpdatePage?PageId=904&PageName=About&PageCodeName=about&CreateZones=on", RC_PAGE_UPDATED, true, 2},
  };
  for (const auto& c : cases) {
    const std::string page = Get(c.query, m_manager)->body;
    EXPECT_EQ(Box(page), c.code == RC_NONE ? "" : Expected(c.code)) << c.query;
    EXPECT_TRUE(Has(page, "name=\"MfcISAPICommand\" value=\"AddPage\"")) << c.query;
    EXPECT_EQ(Has(page, "name=\"CreateZones\" style=\"display:inline\" CHECKED>"), c.boxTicked) << c.query;
    EXPECT_EQ(ZoneCount(), c.zones) << c.query;
  }
  const int32_t shop = m_root->QueryValue("SELECT page_id FROM pages WHERE page_name='Shop'").AsLong();
  EXPECT_EQ(m_root->QueryValue("SELECT zone_name FROM zones WHERE page_id=? AND page_position_id=1", {shop}).AsText(),
            "Shop - Top Banner");
  EXPECT_EQ(m_root->QueryValue("SELECT zone_code_name FROM zones WHERE page_id=? AND page_position_id=2", {shop})
                .AsText(),
            "shop_side");
}

TEST_P(PagesTest, MasterPickerShowsTheTreeAndEveryPageOfACycleOnce) {
  // Pages whose masters close a cycle, as rows written before the check
  // existed may: 5 and 6 are each other's master, 7 hangs below 6.
  AddPageRow(905, "Loop A", "loop_a", 906);
  AddPageRow(906, "Loop B", "loop_b", 905);
  AddPageRow(907, "Loop child", "loop_child", 906);
  const std::string page = Get("ModifyPage?PageId=902", m_manager)->body;
  EXPECT_TRUE(Has(page, "<SELECT NAME=PageMasterId SIZE=1><OPTION VALUE=-1> </OPTION>"
                        "<OPTION VALUE=904>About</OPTION>"
                        "<OPTION VALUE=901 SELECTED>Home</OPTION><OPTION VALUE=902>+News</OPTION>"
                        "<OPTION VALUE=903>++Sport</OPTION>"
                        "<OPTION VALUE=905>Loop A</OPTION><OPTION VALUE=906>+Loop B</OPTION>"
                        "<OPTION VALUE=907>++Loop child</OPTION></SELECT>"))
      << page;
  // Every category by name, no empty choice.
  EXPECT_TRUE(Has(page, "<SELECT NAME=PageCategoryId SIZE=1><OPTION VALUE=1>arts</OPTION>"));
  EXPECT_TRUE(Has(page, "<OPTION VALUE=15 SELECTED>other</OPTION>"));
  // The page pickers of the other forms show the same tree.
  EXPECT_TRUE(Has(Get("Zone", m_manager)->body, "<OPTION VALUE=902>+News</OPTION><OPTION VALUE=903>++Sport</OPTION>"));
}

TEST_P(PagesTest, ListAndDetailViewWithTheZonesAndCapacitiesOfThePage) {
  AddPositionRow(1, "Top");
  AddZoneRow(901, 902, 1, "News - Top", "news_top");
  AddZoneRow(902, 901, 1, "Home - Top", "home_top");
  m_root->Execute(
      "INSERT INTO page_capacities (page_id, page_capacity_sun, page_capacity_mon, page_capacity_tue, "
      "page_capacity_wed, page_capacity_thu, page_capacity_fri, page_capacity_sat, writer_id) VALUES "
      "(902, 70, 71, 72, 73, 74, 75, 76, 0), (901, 10, 11, 12, 13, 14, 15, 16, 0)");
  m_root->Execute(
      "INSERT INTO page_capacities_day (page_id, page_capacity_hour, page_capacity, writer_id) VALUES "
      "(902, 5, 555, 0), (901, 6, 666, 0)");

  auto answer = Get("Page?Position=1", m_manager);
  EXPECT_TRUE(Has(answer->headers, "Set-Cookie: LastStep=Page; path=/;\r\n"));
  EXPECT_TRUE(Has(answer->headers, "Set-Cookie: PagePos=1; path=/;"));
  std::string page = answer->body;
  EXPECT_LT(page.find("<td class=\"name\">Home</td>"), page.find("<td class=\"name\">About</td>")) << "by id";
  EXPECT_TRUE(Has(page, "<td class=\"master\"><a href=\"/admin.dll?ModifyPage?PageId=\"></a></td>"))
      << "a page without master";
  EXPECT_TRUE(Has(page, "<td class=\"master\"><a href=\"/admin.dll?ModifyPage?PageId=901\">Home</a></td>"));
  EXPECT_TRUE(Has(page, "<td class=\"category\">other</td>"));

  page = Get("ModifyPage?PageId=902", m_manager)->body;
  EXPECT_EQ(Box(page), "");
  for (const char* piece : {"name=\"MfcISAPICommand\" value=\"UpdatePage\"", "id=\"PageIdTitle\">902<",
                            "name=\"PageName\" value=\"News\"", "name=\"CreateZones\" style=\"display:none\">",
                            "<td class=\"name\">News - Top</td>", "<td class=\"day\">76</td>",
                            "<td class=\"capacity\">555</td>"}) {
    EXPECT_TRUE(Has(page, piece)) << piece;
  }
  for (const char* other : {"Home - Top", "<td class=\"day\">16</td>", "<td class=\"capacity\">666</td>"}) {
    EXPECT_FALSE(Has(page, other)) << other;
  }
  // The detail lists come before the page list, in order.
  EXPECT_LT(page.find("News - Top"), page.find("<td class=\"day\">76</td>"));
  EXPECT_LT(page.find("<td class=\"day\">76</td>"), page.find("<td class=\"capacity\">555</td>"));
  EXPECT_LT(page.find("<td class=\"capacity\">555</td>"), page.find("<section class=\"list pages\">"));

  // A page that cannot be loaded: its id in the update form, no parts.
  page = Get("ModifyPage?PageId=4711", m_manager)->body;
  EXPECT_TRUE(Has(page, "id=\"PageIdTitle\">4711<"));
  EXPECT_FALSE(Has(page, "<table class=\"list zones\">"));
  EXPECT_FALSE(Has(page, "<table class=\"list page-capacities\">"));

  // Rights on the page alone show its form but neither its zones (they
  // ask for rights on all pages) nor its capacities (global right).
  const int32_t newsId = AddLogin("news", "pw");
  Grant(newsId, PERM_TYPE_PAGES, 902, qvObjectTypePage, PERM_MANAGE);
  page = Get("ModifyPage?PageId=902", SessionOf("news"))->body;
  EXPECT_TRUE(Has(page, kForm));
  EXPECT_FALSE(Has(page, "<table class=\"list zones\">"));
  EXPECT_FALSE(Has(page, "<table class=\"list page-capacities"));
}

VELMORA_INSTANTIATE_DB_TEST(PagesTest);

}  // namespace
}  // namespace velmora::admin_testing
