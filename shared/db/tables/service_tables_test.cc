// The service's recordset classes read the real schema and procedures.
#include "shared/db/tables/service_tables.h"

#include <gtest/gtest.h>

#include "shared/db/db_test_support.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

class ServiceTablesTest : public testing::CDbTest {
 protected:
  // The base set-up runs first, then m_conn is connected, so every test starts with m_conn already
  // connected.
  void SetUp() override {
    CDbTest::SetUp();
    Connect(&m_conn);
  }
  // Both scripts are needed: the tables for the inserts, and the procedures the tests call by
  // name, such as get_campaigns.
  std::vector<std::string> InitialScripts() const override { return {"schema", "procedures"}; }

  // ASSERT_TRUE inside a void helper returns only from Run, not from the test, so a failed
  // statement is reported with its SQL and the test carries on.
  void Run(const std::string& sql, const CDbParams& args) {
    ASSERT_TRUE(m_conn.Execute(sql, args, nullptr)) << sql;
  }

  CAdoConnection m_conn;
};

TEST_P(ServiceTablesTest, LongTextsArriveCutWithTheirStatusAndWholeByName) {
  // 300 characters, past the 254 the bound copy keeps.
  const std::string html(300, 'h');
  // One past the 254 kept, to show that a text without a status is cut silently.
  const std::string name(255, 'n');
  // 253 ASCII bytes, then a two-byte character that the cut would split.
  const std::string url = std::string(253, 'u') + "\xC3\xA9" + "z";
  // banner_image_url is NULL and change_dt is left out, so both come back empty: an empty string
  // and a null CDateTime.
  Run("INSERT INTO banners (banner_type_id, banner_flag_id, banner_name, banner_image_url, "
      "banner_redir_url, banner_html, write_dt) VALUES (1, 3, ?, NULL, ?, ?, ?)",
      {name, url, html, CDateTime::FromParts(2026, 5, 7, 8, 5, 9)});
  Run("INSERT INTO banners (banner_type_id, banner_flag_id, banner_name, banner_html) "
      "VALUES (1, 0, 'short', 'markup')",
      {});

  CBanners banners(&m_conn);
  // Open positions on the first row and fills the record before returning.
  ASSERT_TRUE(banners.Open("SELECT * FROM banners ORDER BY banner_id ASC"));
  ASSERT_FALSE(banners.IsEOF());
  EXPECT_EQ(banners.banner_flag_id, 3);
  EXPECT_EQ(banners.banner_name, std::string(254, 'n'));
  EXPECT_EQ(banners.banner_image_url, "");
  // 253, not 255: the cut drops the whole two-byte character rather than split it.
  EXPECT_EQ(banners.banner_redir_url, std::string(253, 'u'));
  EXPECT_EQ(banners.banner_html, std::string(254, 'h'));
  EXPECT_EQ(banners.banner_html_status, kFieldTruncated);
  EXPECT_EQ(banners.write_dt, CDateTime::FromParts(2026, 5, 7, 8, 5, 9));
  EXPECT_TRUE(banners.change_dt.IsNull());
  CDbValue whole;
  // The whole value is fetched by column name from the current row, past the cut of the bound
  // copy.
  ASSERT_TRUE(banners.GetFieldValue("banner_html", &whole));
  EXPECT_EQ(whole.AsText(), html);

  ASSERT_TRUE(banners.MoveNext());  // every move refills the record
  EXPECT_EQ(banners.banner_name, "short");
  EXPECT_EQ(banners.banner_html, "markup");
  EXPECT_EQ(banners.banner_html_status, kFieldOk);
  // Moving past the last row still succeeds and leaves IsEOF true.
  ASSERT_TRUE(banners.MoveNext());
  EXPECT_TRUE(banners.IsEOF());
}

TEST_P(ServiceTablesTest, CampaignsFromTheProcedureWithNullStatuses) {
  Run("INSERT INTO orders (order_id, ad_id, order_name, order_paid, order_active) "
      "VALUES (1, 1, 'order', -1, -1)",
      {});
  const std::string desc(10000, 'd');
  // Only the start date and time are given, so the other optional columns stay NULL.
  Run("INSERT INTO campaigns (zone_id, order_id, camp_type_id, camp_sub_zones_active, "
      "camp_from_dt, camp_from_tm, camp_weekday, camp_impr_count, camp_desc) "
      "VALUES (4, 1, 10, -1, ?, ?, ?, 1000, ?)",
      {CDateTime::FromParts(2026, 1, 2), CDateTime::FromParts(1899, 12, 30, 9, 30, 0), 62, desc});
  Run("INSERT INTO campaigns (zone_id, order_id, camp_type_id, camp_sub_zones_active, "
      "camp_impr_count, camp_priority) VALUES (5, 1, 40, 0, 25, 3)",
      {});

  CCampaigns campaigns(&m_conn);
  // adCmdUnknown leaves it to the provider to tell that the text is a procedure name rather than a
  // query.
  ASSERT_TRUE(campaigns.Open("get_campaigns", nullptr, adOpenForwardOnly, adLockReadOnly,
                             adCmdUnknown));
  ASSERT_FALSE(campaigns.IsEOF());
  EXPECT_EQ(campaigns.zone_id, 4);
  EXPECT_EQ(campaigns.camp_type_id, 10);
  EXPECT_EQ(campaigns.camp_sub_zones_active, -1);
  EXPECT_EQ(campaigns.camp_from_dt_status, kFieldOk);
  EXPECT_EQ(campaigns.camp_from_dt, CDateTime::FromParts(2026, 1, 2));
  EXPECT_EQ(campaigns.camp_from_tm, CDateTime::FromParts(1899, 12, 30, 9, 30, 0));
  EXPECT_EQ(campaigns.camp_to_dt_status, kFieldNull);
  EXPECT_EQ(campaigns.camp_to_tm_status, kFieldNull);
  EXPECT_EQ(campaigns.camp_weekday, 62);
  EXPECT_EQ(campaigns.camp_weekday_status, kFieldOk);
  EXPECT_EQ(campaigns.camp_client_max_count_status, kFieldNull);
  EXPECT_EQ(campaigns.camp_client_period_count_status, kFieldNull);
  EXPECT_EQ(campaigns.camp_client_period_time_status, kFieldNull);
  EXPECT_EQ(campaigns.camp_priority_status, kFieldNull);
  EXPECT_EQ(campaigns.camp_impr_count, 1000);
  EXPECT_EQ(campaigns.camp_desc_status, kFieldTruncated);
  CDbValue whole;
  ASSERT_TRUE(campaigns.GetFieldValue("camp_desc", &whole));
  // Compares sizes only, 10000 characters, instead of the whole text.
  EXPECT_EQ(whole.AsText().size(), desc.size());
  EXPECT_EQ(campaigns.viewed_today, 0.0);

  ASSERT_TRUE(campaigns.MoveNext());
  EXPECT_EQ(campaigns.camp_type_id, 40);
  EXPECT_EQ(campaigns.camp_priority, 3);
  EXPECT_EQ(campaigns.camp_priority_status, kFieldOk);
  // A NULL text reads as empty with kFieldNull, not kFieldTruncated.
  EXPECT_EQ(campaigns.camp_desc_status, kFieldNull);
  EXPECT_EQ(campaigns.camp_desc, "");
}

TEST_P(ServiceTablesTest, ExtraColumnsAreIgnoredAndMissingOnesCloseTheRecordset) {
  Run("INSERT INTO pages (page_master_id, page_category_id, page_code_name, page_name) "
      "VALUES (NULL, 1, 'home', 'Home'), (1, 1, 'news', 'News')",
      {});
  CPages pages(&m_conn);
  // The extra column past the eight bound ones is not an error.
  ASSERT_TRUE(pages.Open("SELECT *, 99 AS extra FROM pages ORDER BY page_id"));
  EXPECT_EQ(pages.page_master_id_status, kFieldNull);
  EXPECT_EQ(pages.page_code_name, "home");
  ASSERT_TRUE(pages.MoveNext());
  EXPECT_EQ(pages.page_master_id, 1);
  EXPECT_EQ(pages.page_master_id_status, kFieldOk);
  pages.Close();

  // Clears lines left by earlier steps, so the count below covers only the failing open.
  TakeLogLines();
  // Two columns against eight bindings: Open fails and leaves the recordset closed and at EOF.
  ASSERT_FALSE(pages.Open("SELECT page_id, page_master_id FROM pages"));
  EXPECT_FALSE(pages.IsOpen());
  EXPECT_TRUE(pages.IsEOF());
  const std::vector<std::string> lines = TakeLogLines();
  ASSERT_EQ(lines.size(), 2u);  // the short result, then IsEOF on a closed recordset
  EXPECT_NE(lines[0].find("[pages]: the result has 2 columns, 8 are bound"), std::string::npos);
}

TEST_P(ServiceTablesTest, WeightsThroughAConnectionOfTheirOwn) {
  Run("INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight, "
      "banner_weight_to_tm) VALUES (7, 3, 12, 5, ?), (7, 3, 11, 1, NULL), (8, 3, 13, 1, NULL)",
      {CDateTime::FromParts(1899, 12, 30, 18, 0, 0)});
  CGetBannerWeights weights;  // no connection: it opens one from the settings
  // A static cursor, so GetRecordCount can report 2; object 8's row is not among them.
  ASSERT_TRUE(weights.Open("get_banner_weights 7, 3", nullptr, adOpenStatic, adLockReadOnly,
                           adCmdUnknown));
  EXPECT_EQ(weights.GetRecordCount(), 2);
  std::vector<int32_t> ids;
  for (; !weights.IsEOF(); weights.MoveNext()) ids.push_back(weights.banner_id);
  // Banner 12 was inserted first, yet the ids come back as 11 then 12, so the order comes from the
  // procedure.
  EXPECT_EQ(ids, (std::vector<int32_t>{11, 12}));
  EXPECT_EQ(weights.GetDefaultSQL(), "[get_banner_weights]");

  CBannerWeights table(&m_conn);
  ASSERT_TRUE(table.Open("SELECT * FROM banner_weights ORDER BY object_id ASC, "
                         "object_type_id ASC, banner_id ASC"));
  EXPECT_EQ(table.banner_id, 11);
  // Ordered by banner_id, banner 11's NULL end time comes first.
  EXPECT_EQ(table.banner_weight_to_tm_status, kFieldNull);
  EXPECT_TRUE(table.banner_weight_to_tm.IsNull());
  ASSERT_TRUE(table.MoveNext());
  EXPECT_EQ(table.banner_weight_to_tm_status, kFieldOk);
  EXPECT_EQ(table.banner_weight_to_tm.GetHour(), 18);
}

// ReadEach stands on each row in turn as a move would (the record filled,
// a cut text whole by name), without the rows held; a result the class
// cannot bind fails even when it has no row.
TEST_P(ServiceTablesTest, ReadEachStandsOnEveryRowInTurn) {
  const std::string html(300, 'h');
  Run("INSERT INTO banners (banner_type_id, banner_flag_id, banner_name, banner_html) "
      "VALUES (1, 3, 'long', ?), (1, 0, 'short', 'markup'), (1, 0, 'third', NULL)",
      {html});
  CBanners banners;
  std::vector<std::string> seen;
  // ReadEach takes the SQL, its arguments, a connection and a callback that runs at each row; a
  // false return from the callback stops the reading.
  ASSERT_TRUE(banners.ReadEach(
      "SELECT * FROM banners WHERE banner_id > ? ORDER BY banner_id ASC", {0}, &m_conn, [&] {
        CDbValue whole;
        EXPECT_TRUE(banners.GetFieldValue("banner_html", &whole));
        seen.push_back(banners.banner_name + ":" + std::to_string(banners.banner_html_status) +
                       ":" + std::to_string(whole.AsText().size()));
        return seen.size() < 2;  // the third row is never read
      }));
  // 4 and 0 are kFieldTruncated and kFieldOk as the status prints. The long row yields its whole
  // 300 characters by name, and the short one yields 6.
  EXPECT_EQ(seen, (std::vector<std::string>{"long:4:300", "short:0:6"}));
  // Stopped by the callback after two rows, ReadEach has already closed the recordset.
  EXPECT_FALSE(banners.IsOpen());

  Run("INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight) VALUES "
      "(7, 3, 12, 5), (7, 3, 11, 1), (8, 3, 13, 1)",
      {});
  CGetBannerWeights weights;  // no connection: it opens one from the settings
  std::vector<int32_t> ids;
  // The procedure name and its arguments are passed apart, and a null connection makes it open its
  // own, as Open does.
  ASSERT_TRUE(weights.ReadEachOfProcedure("get_banner_weights", {7, 3}, nullptr, [&] {
    ids.push_back(weights.banner_id);
    return true;
  }));
  EXPECT_EQ(ids, (std::vector<int32_t>{11, 12}));

  TakeLogLines();
  CPages pages;
  bool called = false;
  EXPECT_FALSE(pages.ReadEach("SELECT page_id, page_master_id FROM pages", {}, &m_conn, [&] {
    called = true;
    return true;
  }));
  EXPECT_FALSE(called);
  // A table that does not exist fails in the provider, which logs an error line of its own.
  EXPECT_FALSE(pages.ReadEach("SELECT * FROM no_such_table", {}, &m_conn, [&] { return true; }));
  const std::vector<std::string> lines = TakeLogLines();
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("[pages]: the result has 2 columns, 8 are bound"), std::string::npos);
  EXPECT_EQ(lines[1].rfind(std::string(ProviderName()) + " Error: ", 0), 0u);
}

// Each TEST_P above runs once per parameter this macro instantiates; ProviderName gives the
// current one.
VELMORA_INSTANTIATE_DB_TEST(ServiceTablesTest);

}  // namespace
}  // namespace velmora
