// The weekly and hourly page capacity pages through the extension's
// dispatch on a real database of each provider: the workers' checks in
// their order (hours out of range refused whole), the forms after each
// command, the lists and the global right they ask for.
#include <gtest/gtest.h>

#include <string>

#include "admin/site/site_test_support.h"
#include "shared/db/db_test_support.h"

namespace velmora::admin_testing {
namespace {

class PageCapacitiesTest : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    AddPageRow(1, "Home", "home");
    AddPageRow(2, "News", "news");
  }
  // "PageId=1" and all seven days 100, with `change` ("&PageCapacityTue=-3")
  // in place of the argument of its name.
  static std::string Week(const std::string& change) {
    std::string query;
    for (const char* day : {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}) {
      const std::string name = std::string("&PageCapacity") + day + "=";
      // The name includes its "=", so only an argument of exactly that name is left out; for
      // example, "&PageCapacityTue=-3" drops just Tuesday's 100.
      if (change.find(name) == std::string::npos) query += name + "100";
    }
    // PageId falls back to 1 unless the change names a page, so Week("&PageId=4711") sends seven
    // 100s for a page that has no row.
    if (change.find("&PageId=") == std::string::npos) query += "&PageId=1";
    // Taking substr(1) drops the leading "&". Week("&PageCapacityTue=-3") gives
    // "PageCapacitySun=100&PageCapacityMon=100&PageCapacityWed=100&...&PageCapacitySat=100&PageId=1&PageCapacityTue=-3".
    return query.substr(1) + change;
  }
  int64_t Rows(const char* table) {
    return m_root->QueryValue(std::string("SELECT COUNT(*) FROM ") + table).AsInt64();
  }
};

// The steps share one database, so their order matters. An update with a negative Sunday reports
// -46 before looking for the row; an add for page 4711 reports -38 ahead of its negative Sunday;
// negative Tuesday and Saturday together report -48, the first from Sunday; Wednesday 0 is
// accepted; and the repeat add reports -53 ahead of its negative Sunday.
TEST_P(PageCapacitiesTest, WeeklyChecksInOrder) {
  const struct {
    std::string query;
    int32_t code;
  } steps[] = {
      {"UpdatePageCapacity?" + Week("&PageCapacitySun=-1"), RC_PAGE_CAPACITY_SUN_NEGATIVE},  // before the row
      {"UpdatePageCapacity?" + Week(""), RC_PAGE_CAPACITY_NOT_FOUND},
      {"AddPageCapacity?" + Week("&PageId=4711&PageCapacitySun=-1"), RC_PAGE_MISSING},
      {"AddPageCapacity?" + Week("&PageCapacitySun=-1"), -46},
      {"AddPageCapacity?" + Week("&PageCapacityMon=-1"), -47},
      {"AddPageCapacity?" + Week("&PageCapacityTue=-1&PageCapacitySat=-1"), -48},
      {"AddPageCapacity?" + Week("&PageCapacityWed=-1"), -49},
      {"AddPageCapacity?" + Week("&PageCapacityThu=-1"), -50},
      {"AddPageCapacity?" + Week("&PageCapacityFri=-1"), -51},
      {"AddPageCapacity?" + Week("&PageCapacitySat=-1"), -52},
      {"AddPageCapacity?" + Week("&PageCapacityWed=0"), RC_PAGE_CAPACITY_ADDED},
      {"AddPageCapacity?" + Week("&PageCapacitySun=-1"), RC_PAGE_CAPACITY_EXISTS},  // before the days
      {"UpdatePageCapacity?" + Week("&PageId=4711"), RC_PAGE_MISSING},
      {"UpdatePageCapacity?" + Week("&PageId=2"), RC_PAGE_CAPACITY_NOT_FOUND},
      {"UpdatePageCapacity?" + Week("&PageCapacitySat=7"), RC_PAGE_CAPACITY_UPDATED},
      {"DeletePageCapacity?PageId=2", RC_PAGE_CAPACITY_NOT_FOUND},
      {"ModifyPageCapacity?PageId=2", RC_PAGE_CAPACITY_NOT_FOUND},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(Box(Get(step.query, m_manager)->body), Expected(step.code)) << step.query;
  }
  EXPECT_EQ(Rows("page_capacities"), 1);
  // The add stored Wednesday as 0. The update sent all seven days, so it rewrote Wednesday to 100
  // and Saturday to 7.
  EXPECT_EQ(m_root->QueryValue("SELECT page_capacity_wed FROM page_capacities WHERE page_id=1").AsLong(), 100);
  EXPECT_EQ(m_root->QueryValue("SELECT page_capacity_sat FROM page_capacities WHERE page_id=1").AsLong(), 7);
  // The update stamps change_dt from the fixture's clock, which makes the time exact enough to
  // compare.
  EXPECT_EQ(m_root->QueryValue("SELECT change_dt FROM page_capacities WHERE page_id=1").AsDate(), m_clock.Now());

  // The form after each command: the loaded row, the posted values after a
  // failure, the empty update form of a page without row.
  std::string page = Get("ModifyPageCapacity?PageId=1", m_manager)->body;
  // ModifyPageCapacity for page 1 renders the update form with page 1 picked, and the same page
  // lists the stored row with Saturday's 7.
  for (const char* piece : {"name=\"MfcISAPICommand\" value=\"UpdatePageCapacity\"", "id=\"PageIdTitle\">1<",
                            "<OPTION VALUE=1 SELECTED>Home</OPTION>", "name=\"PageCapacitySat\" value=\"7\"",
                            "<td class=\"day\">7</td>"}) {
    EXPECT_TRUE(Has(page, piece)) << piece;
  }
  // The failed update returns the update form filled from the request, not from the database.
  page = Get("UpdatePageCapacity?" + Week("&PageCapacityFri=-9"), m_manager)->body;
  EXPECT_TRUE(Has(page, "value=\"UpdatePageCapacity\""));
  EXPECT_TRUE(Has(page, "name=\"PageCapacityFri\" value=\"-9\"")) << "a refused value shows as typed";
  page = Get("ModifyPageCapacity?PageId=2", m_manager)->body;
  // Page 2 has no row, so the form shows the record's defaults: -1 as its id, and every day blank
  // because -1 stands for a value not given.
  EXPECT_TRUE(Has(page, "id=\"PageIdTitle\">-1<"));
  EXPECT_TRUE(Has(page, "name=\"PageCapacitySun\" value=\"\""));

  EXPECT_EQ(Box(Get("DeletePageCapacity?PageId=1", m_manager)->body), Expected(RC_PAGE_CAPACITY_DELETED));
  EXPECT_EQ(Rows("page_capacities"), 0);
  // Once the only row is deleted, the list page holds no list table.
  EXPECT_FALSE(Has(Get("PageCapacity", m_manager)->body, "<table class=\"list page-capacities\">"))
      << "an empty table gives no list";
}

// The steps share state and end with three rows: page 1 hour 0 at capacity 0, page 1 hour 23 at
// 41, and page 2 hour 5 at 50. Order shows in each step: page 4711 reports -38 ahead of its bad
// hour and capacity; hour 24 reports -55 ahead of capacity -1; and the second add at hour 0 with
// -5 reports -56 ahead of -57, so existence is checked last.
TEST_P(PageCapacitiesTest, HourlyChecksInOrderAndRefusesHoursOutOfRangeWhole) {
  const struct {
    std::string query;
    int32_t code;
  } steps[] = {
      {"AddPageCapacityDay?PageId=4711&PageCapacityHour=99&PageCapacity=-1", RC_PAGE_MISSING},
      {"AddPageCapacityDay?PageId=1&PageCapacityHour=-1&PageCapacity=5", RC_PAGE_CAPACITY_HOUR_INVALID},
      {"AddPageCapacityDay?PageId=1&PageCapacityHour=24&PageCapacity=-1", RC_PAGE_CAPACITY_HOUR_INVALID},
      // 256 is not hour 0, nor 511 hour 255.
      {"AddPageCapacityDay?PageId=1&PageCapacityHour=256&PageCapacity=5", RC_PAGE_CAPACITY_HOUR_INVALID},
      {"AddPageCapacityDay?PageId=1&PageCapacityHour=511&PageCapacity=5", RC_PAGE_CAPACITY_HOUR_INVALID},
      {"AddPageCapacityDay?PageId=1&PageCapacityHour=0&PageCapacity=-1", RC_PAGE_CAPACITY_NEGATIVE},
      {"AddPageCapacityDay?PageId=1&PageCapacityHour=0&PageCapacity=0", RC_PAGE_CAPACITY_DAY_ADDED},
      {"AddPageCapacityDay?PageId=1&PageCapacityHour=0&PageCapacity=-5", RC_PAGE_CAPACITY_NEGATIVE},  // first
      {"AddPageCapacityDay?PageId=1&PageCapacityHour=0&PageCapacity=0", RC_PAGE_CAPACITY_DAY_EXISTS},
      {"AddPageCapacityDay?PageId=1&PageCapacityHour=23&PageCapacity=40", RC_PAGE_CAPACITY_DAY_ADDED},
      {"AddPageCapacityDay?PageId=2&PageCapacityHour=5&PageCapacity=50", RC_PAGE_CAPACITY_DAY_ADDED},
      {"UpdatePageCapacityDay?PageId=1&PageCapacityHour=256&PageCapacity=9", RC_PAGE_CAPACITY_HOUR_INVALID},
      {"UpdatePageCapacityDay?PageId=1&PageCapacityHour=5&PageCapacity=9", RC_PAGE_CAPACITY_DAY_NOT_FOUND},
      {"UpdatePageCapacityDay?PageId=1&PageCapacityHour=23&PageCapacity=-9", RC_PAGE_CAPACITY_NEGATIVE},
      {"UpdatePageCapacityDay?PageId=1&PageCapacityHour=23&PageCapacity=41", RC_PAGE_CAPACITY_DAY_UPDATED},
      {"DeletePageCapacityDay?PageId=1", RC_PAGE_CAPACITY_DAY_NOT_FOUND},
      {"DeletePageCapacityDay?PageId=1&PageCapacityHour=256", RC_PAGE_CAPACITY_DAY_NOT_FOUND},
      {"ModifyPageCapacityDay?PageId=1&PageCapacityHour=256", RC_PAGE_CAPACITY_DAY_NOT_FOUND},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(Box(Get(step.query, m_manager)->body), Expected(step.code)) << step.query;
  }
  EXPECT_EQ(Rows("page_capacities_day"), 3);
  // Hours 256 and 511 would become 0 and 255 if cut to a byte; refusing them whole keeps the hour
  // 0 row at 0.
  EXPECT_EQ(m_root->QueryValue("SELECT page_capacity FROM page_capacities_day WHERE page_id=1 AND "
                               "page_capacity_hour=0")
                .AsLong(),
            0)
      << "hour 256 changed nothing";
  EXPECT_EQ(m_root->QueryValue("SELECT page_capacity FROM page_capacities_day WHERE page_id=1 AND "
                               "page_capacity_hour=23")
                .AsLong(),
            41);

  // The list: pages from the highest id, hours ascending; the update form
  // titled page, hour; a missing row's empty form titled -1, 255.
  std::string page = Get("ModifyPageCapacityDay?PageId=1&PageCapacityHour=23", m_manager)->body;
  EXPECT_TRUE(Has(page, "id=\"PageCapacityDayIdTitle\">1, 23<"));
  EXPECT_TRUE(Has(page, "name=\"PageCapacity\" value=\"41\""));
  // The list order is page 2 first as the highest id, then page 1's hours ascending, so the
  // capacities appear as 50, 0, 41.
  EXPECT_LT(page.find("<td class=\"capacity\">50</td>"), page.find("<td class=\"capacity\">0</td>"));
  EXPECT_LT(page.find("<td class=\"capacity\">0</td>"), page.find("<td class=\"capacity\">41</td>"));
  // The delete link carries both parts of the key, the page and the hour.
  EXPECT_TRUE(Has(page, "href=\"/admin.dll?DeletePageCapacityDay?PageId=1&PageCapacityHour=23\""));
  page = Get("ModifyPageCapacityDay?PageId=1", m_manager)->body;
  // Without an hour the load fails and the record is reset, so the title shows -1 and
  // kNoCapacityHour even though PageId=1 was sent.
  EXPECT_TRUE(Has(page, "id=\"PageCapacityDayIdTitle\">-1, 255<"));
  EXPECT_TRUE(Has(page, "name=\"PageCapacityHour\" value=\"\""));
  // A failed add keeps the hour as typed, whole.
  page = Get("AddPageCapacityDay?PageId=1&PageCapacityHour=256&PageCapacity=5", m_manager)->body;
  EXPECT_TRUE(Has(page, "name=\"PageCapacityHour\" value=\"256\""));

  // Deleting the hour 0 row leaves two rows: page 1 hour 23 and page 2 hour 5.
  EXPECT_EQ(Box(Get("DeletePageCapacityDay?PageId=1&PageCapacityHour=0", m_manager)->body),
            Expected(RC_PAGE_CAPACITY_DAY_DELETED));
  EXPECT_EQ(Rows("page_capacities_day"), 2);
}

TEST_P(PageCapacitiesTest, EveryCommandAsksForTheGlobalRight) {
  // The rows are written directly through m_root, because the logins under test may not create
  // them through the commands.
  m_root->Execute(
      "INSERT INTO page_capacities (page_id, page_capacity_sun, page_capacity_mon, page_capacity_tue, "
      "page_capacity_wed, page_capacity_thu, page_capacity_fri, page_capacity_sat, writer_id) VALUES "
      "(1, 1, 2, 3, 4, 5, 6, 7, 0)");
  m_root->Execute(
      "INSERT INTO page_capacities_day (page_id, page_capacity_hour, page_capacity, writer_id) VALUES (1, 3, 33, 0)");
  // Manage rights on every page but no global row; a global read right.
  const int32_t pagesId = AddLogin("pages", "pw");
  Grant(pagesId, PERM_TYPE_PAGES, -1, qvObjectTypePage, PERM_MANAGE);
  AddLogin("reader", "pw", PERM_READ);
  const std::string pages = SessionOf("pages");
  const std::string reader = SessionOf("reader");
  for (const char* query : {"PageCapacity", "ModifyPageCapacity?PageId=1", "DeletePageCapacity?PageId=1",
                            "PageCapacityDay", "ModifyPageCapacityDay?PageId=1&PageCapacityHour=3",
                            "AddPageCapacityDay?PageId=2&PageCapacityHour=3&PageCapacity=3"}) {
    // Rights on pages do not count for capacities: even a page manager is refused the lists and
    // the show commands.
    EXPECT_EQ(Box(Get(query, pages)->body), Expected(RC_NO_PERMISSION)) << query;
  }
  for (const char* query : {"DeletePageCapacity?PageId=1", "DeletePageCapacityDay?PageId=1&PageCapacityHour=3",
                            "AddPageCapacityDay?PageId=2&PageCapacityHour=3&PageCapacity=3"}) {
    // A global read right is refused every write, including the add for page 2, which has no row.
    EXPECT_EQ(Box(Get(query, reader)->body), Expected(RC_NO_PERMISSION)) << query;
  }
  // The two seeded rows are all that remain; no refused command wrote or deleted anything.
  EXPECT_EQ(Rows("page_capacities") + Rows("page_capacities_day"), 2);
  // Read only: the list without links, no form.
  for (const char* query : {"PageCapacity", "ModifyPageCapacityDay?PageId=1&PageCapacityHour=3"}) {
    // With read only access, the list and show pages render without an error box and without a
    // form, and their links are hidden.
    const std::string page = Get(query, reader)->body;
    EXPECT_EQ(Box(page), "") << query;
    EXPECT_TRUE(Has(page, "<div class=\"links\" style=\"display:none\">")) << query;
    EXPECT_TRUE(Has(page, "Read only")) << query;
    EXPECT_FALSE(Has(page, "<form class=\"record page-capacity")) << query;
  }
}

VELMORA_INSTANTIATE_DB_TEST(PageCapacitiesTest);

}  // namespace
}  // namespace velmora::admin_testing
