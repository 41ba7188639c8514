// The database scripts of db/<provider>/ loaded into a real database: the
// tables and their column order, the stored procedures the service calls, the
// seed rows and the demo inventory. The same tests run on SQLite
// (db_schema_db_test) and on PostgreSQL (db_schema_pg_test).
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "db/schema_test_support.h"
#include "tests/support/db_test_provider.h"

namespace velmora::testing {
namespace {

// `name` is a script of the provider's folder, or a path under db/ such as
// "common/seed.sql".
std::string ReadScript(const std::string& provider, const std::string& name) {
  // Without VELMORA_SOURCE_DIR the path starts at ".", so it then resolves against the working
  // directory of the test process.
  const char* root = std::getenv("VELMORA_SOURCE_DIR");
  // A bare name is looked up in the provider's folder and a name with a slash is taken as it
  // stands under db/; with provider "sqlite", "schema.sql" becomes db/sqlite/schema.sql and
  // "common/seed.sql" becomes db/common/seed.sql.
  const std::string folder = name.find('/') == std::string::npos ? provider + "/" : "";
  std::string path = std::string(root != nullptr ? root : ".") + "/db/" + folder + name;
  // Binary mode reads the bytes unchanged. A file that cannot be opened streams nothing, so the
  // result is an empty string, which Load reports as a missing script.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Rows joined for comparison: columns by "|", rows by " ", NULL as "NULL".
std::string Flatten(const SqlResult& result) {
  // A failed query becomes a text as well, so an EXPECT_EQ against expected rows fails and shows
  // the database error rather than stopping the test.
  if (!result.ok) return "error: " + result.error;
  std::string text;
  for (const SqlRow& row : result.rows) {
    // Example: rows (1, "a") and (2, NULL) flatten to "1|a 2|NULL", and no rows give "", which is
    // how the tests assert emptiness.
    if (!text.empty()) text += ' ';
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) text += '|';
      text += row[c].value_or("NULL");
    }
  }
  return text;
}

// The rows of query `a` that query `b` lacks.
std::string Difference(const std::string& a, const std::string& b) {
  // Both queries must give the same number of columns. EXCEPT compares whole rows as sets, so the
  // tests call this both ways and expect nothing either way to show that two queries hold the same
  // rows.
  return "SELECT * FROM (" + a + ") AS a EXCEPT SELECT * FROM (" + b + ") AS b";
}

// Words are separated by single spaces with none at either end; {"ad_id", "ad_name"} gives "ad_id
// ad_name" and an empty list gives "".
std::string Join(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// The parameter is the database kind (1 PostgreSQL, 2 SQLite).
class SchemaTest : public ::testing::TestWithParam<int> {
 protected:
  // The schema is loaded first because the procedures and the seed rows refer to its tables. An
  // assertion failing here ends the test before its body runs.
  void SetUp() override {
    std::string error;
    // Only parameter 1 opens PostgreSQL; any other value opens SQLite. Several tests count whole
    // tables, so they rely on the database holding only what the three scripts put there.
    m_db = GetParam() == 1 ? OpenFreshPgSchemaTestDb(&error) : OpenFreshSqliteSchemaTestDb(&error);
    ASSERT_NE(m_db, nullptr) << error;
    for (const char* script : {"schema.sql", "procedures.sql", "common/seed.sql"}) {
      ASSERT_TRUE(Load(script, &error)) << script << ": " << error;
    }
  }

  // The script is read from the folder named by the open database's provider, so the same call
  // loads the SQLite or PostgreSQL version. An empty text counts as a failure so that a missing
  // file is not loaded as nothing.
  bool Load(const std::string& script, std::string* error) {
    std::string text = ReadScript(m_db->Provider(), script);
    if (text.empty()) {
      *error = "script missing or empty";
      return false;
    }
    return m_db->ExecScript(text, error);
  }

  // Runs a statement that must succeed.
  void Exec(const std::string& sql, const std::vector<std::string>& params = {}) {
    // A fatal assertion in a helper only leaves the helper: the failure is recorded, but the
    // calling test goes on with its next statement.
    SqlResult result = m_db->Query(sql, params);
    ASSERT_TRUE(result.ok) << sql << ": " << result.error;
  }

  // Errors come back as "error: ..." text instead of rows, so comparing the result to expected
  // rows also catches failed queries.
  std::string Rows(const std::string& sql, const std::vector<std::string>& params = {}) {
    return Flatten(m_db->Query(sql, params));
  }

  // Made anew in each SetUp and owned by the fixture for the length of one test.
  std::unique_ptr<CSchemaTestDb> m_db;
};

TEST_P(SchemaTest, SeedHoldsTheFixedRows) {
  struct Case {
    const char* sql;
    const char* expected;
  };
  // Each query is paired with its flattened result; ORDER BY makes the multi-row results
  // comparable as one string.
  const Case cases[] = {
      {"SELECT camp_type_id FROM campaign_types ORDER BY 1", "10 20 30 35 40 50"},
      {"SELECT banner_flag_id FROM banner_flags ORDER BY 1", "0 1 2 3"},
      {"SELECT object_type_id FROM object_types ORDER BY 1", "0 1 2 3 4 5 6"},
      {"SELECT page_category_name FROM page_categories WHERE page_category_id = 15", "other"},
      {"SELECT perm_type_id FROM permission_types ORDER BY 1", "1 2 3 4"},
      {"SELECT perm_type_id, perm_value FROM permission_values ORDER BY 1, 2",
       "1|14 1|16 2|14 2|16 3|14 3|16 4|14 4|16"},
      {"SELECT login_id, login_name FROM logins", "0|Administrator"},
      {"SELECT login_id, perm_type_id, object_id, object_type_id, perm_binary "
       "FROM login_permissions",
       "0|1|-1|0|14"},
      {"SELECT COUNT(*) FROM language_texts WHERE lang_id = 2 AND lang_text_id BETWEEN 58 AND 75",
       "18"},
  };
  // The query is streamed with each failure so that a mismatch names the case.
  for (const Case& c : cases) EXPECT_EQ(Rows(c.sql), c.expected) << c.sql;

  // The stored password is never a usable one until the creation tool sets it.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM logins WHERE login_password LIKE '!%'"), "1");
}

TEST_P(SchemaTest, EveryReturnCodeHasAnEnglishText) {
  std::vector<int> codes;
  // Codes 1 to 49 give 49 positives; -1 to -115 without -19 add 114 negatives, so 163 codes are
  // checked in all.
  for (int code = 1; code <= 49; ++code) codes.push_back(code);
  for (int code = -1; code >= -115; --code) {
    if (code != -19) codes.push_back(code);  // an unused number
  }
  std::string missing;
  for (int code : codes) {
    std::string count = Rows(
        "SELECT COUNT(*) FROM return_codes WHERE return_code_id = $1 AND lang_id = 2 "
        "AND return_code <> ''",
        {std::to_string(code)});
    // Failing codes are collected rather than asserted one by one, so a single failure lists them
    // all, e.g. "-20 -33 ". A count other than "1" catches a missing text and a repeated one
    // alike.
    if (count != "1") missing += std::to_string(code) + " ";
  }
  EXPECT_EQ(missing, "");
}

// Column order matters beyond this test: GetCampaigns reads viewed_today and viewed by position
// right after the 19 columns of campaigns.
TEST_P(SchemaTest, TablesHoldTheirColumnsInOrder) {
  struct Case {
    const char* table;
    const char* columns;
  };
  const Case cases[] = {
      {"advertisers", "ad_id ad_name ad_desc writer_id write_dt change_dt"},
      {"orders",
       "order_id ad_id order_name order_desc order_paid order_active writer_id write_dt "
       "change_dt"},
      {"campaigns",
       "camp_id zone_id order_id camp_type_id camp_sub_zones_active camp_from_dt camp_to_dt "
       "camp_from_tm camp_to_tm camp_weekday camp_client_max_count camp_client_period_count "
       "camp_client_period_time camp_impr_count camp_priority camp_desc writer_id write_dt "
       "change_dt"},
      {"campaign_zones", "camp_id zone_id camp_zone_locked"},
      {"banners",
       "banner_id banner_type_id banner_flag_id banner_name banner_image_url banner_redir_url "
       "banner_html writer_id write_dt change_dt"},
      {"banner_types",
       "banner_type_id banner_type_name banner_type_width banner_type_height writer_id write_dt "
       "change_dt"},
      {"banner_weights",
       "object_id object_type_id banner_id banner_weight banner_weight_from_dt "
       "banner_weight_to_dt banner_weight_from_tm banner_weight_to_tm writer_id write_dt "
       "change_dt"},
      {"pages",
       "page_id page_master_id page_category_id page_code_name page_name writer_id write_dt "
       "change_dt"},
      {"pages_tree", "page_master_id page_id"},
      {"page_positions",
       "page_position_id page_position_name page_position_width page_position_height writer_id "
       "write_dt change_dt"},
      {"page_categories",
       "page_category_id page_category_order page_category_name page_category_desc writer_id "
       "write_dt change_dt"},
      {"page_capacities",
       "page_id page_capacity_sun page_capacity_mon page_capacity_tue page_capacity_wed "
       "page_capacity_thu page_capacity_fri page_capacity_sat writer_id write_dt change_dt"},
      {"page_capacities_day",
       "page_id page_capacity_hour page_capacity writer_id write_dt change_dt"},
      {"zones",
       "zone_id page_id page_position_id zone_code_name zone_name zone_master_zones_active "
       "writer_id write_dt change_dt"},
      {"stats",
       "object_id object_type_id stat_type_id stat_dt stat_page_count stat_image_count "
       "stat_click_count write_dt"},
      {"stat_details",
       "zone_id camp_id order_id banner_id stat_type_id stat_detail_dt stat_detail_page_count "
       "stat_detail_image_count stat_detail_click_count write_dt"},
      {"stat_flushes", "flush_id write_dt"},
      {"campaign_types", "camp_type_id camp_type_name"},
      {"banner_flags", "banner_flag_id banner_flag_name"},
      {"object_types", "object_type_id object_type_name write_dt"},
      {"logins", "login_id login_name login_password writer_id write_dt change_dt"},
      {"login_sessions", "login_id session_id session_last_access_dt"},
      {"login_devices", "device_key login_id device_made_dt device_proven_dt"},
      {"login_permissions",
       "login_perm_id login_id perm_type_id object_id object_type_id perm_binary writer_id "
       "write_dt change_dt"},
      {"permission_types", "perm_type_id perm_type_name"},
      {"permission_values", "perm_type_id perm_value perm_value_name"},
      {"return_codes", "return_code_id lang_id return_code"},
      {"language_texts", "lang_text_id lang_id lang_text"},
  };
  for (const Case& c : cases) {
    // Columns come in the table's own order, so the comparison fails on a reordering as well as on
    // a missing or extra column.
    EXPECT_EQ(Join(m_db->TableColumns(c.table)), c.columns) << c.table;
  }
}

// Campaigns of every delivery kind with daily rows today and yesterday, plus
// rows that must not count: an hourly row and an order row with the
// campaign's id.
TEST_P(SchemaTest, GetCampaignsCountsDeliveriesAndLeavesOutWhatCannotRun) {
  // Day(n) is used as the date n days from today, with midnight appended to form the time of a
  // daily row.
  const std::string today = m_db->Day(0) + " 00:00:00";
  const std::string yesterday = m_db->Day(-1) + " 00:00:00";
  // Order 1 has order_active -1 and order 2 has 0, so campaign 5 on order 2 must be left out.
  Exec("INSERT INTO orders (order_id, ad_id, order_name, order_paid, order_active) "
       "VALUES (1, 1, 'active', 0, -1), (2, 1, 'inactive', -1, 0)");
  struct Campaign {
    int id;
    int order;
    int type;
    std::string toDay;  // camp_to_dt, "" for NULL
  };
  // Campaigns 5, 6 and 8 must be missing from the result. Campaign 7, whose last day is today,
  // must still be there.
  const Campaign campaigns[] = {
      {1, 1, 10, ""},      {2, 1, 30, ""},    {3, 1, 35, ""},        {4, 1, 50, ""},
      {5, 2, 10, ""},      // order not active
      {6, 1, 20, yesterday},  // ended yesterday
      {7, 1, 40, today},      // ends today
      {8, 99, 10, ""},        // order gone
  };
  // camp_to_dt is bound as $4 only when it is set; otherwise the literal NULL is used, so the
  // parameter list has exactly as many entries as the statement has placeholders.
  for (const Campaign& c : campaigns) {
    std::vector<std::string> params = {std::to_string(c.id), std::to_string(c.order),
                                       std::to_string(c.type)};
    if (!c.toDay.empty()) params.push_back(c.toDay);
    Exec(std::string("INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, "
                     "camp_sub_zones_active, camp_to_dt, camp_impr_count) "
                     "VALUES ($1, 1, $2, $3, 0, ") +
             (c.toDay.empty() ? "NULL" : "$4") + ", 100)",
         params);
  }
  // Column order: object, object type, stat type, time, then page, image and click counts.
  const char* insertStats =
      "INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt, stat_page_count, "
      "stat_image_count, stat_click_count) VALUES ($1, $2, $3, $4, $5, $6, $7)";
  // Each campaign id gets four rows: today's and yesterday's daily rows (stat type 1), an hourly
  // row (stat type 2), and a row for object type 3 that carries the same id.
  for (const char* id : {"1", "2", "3", "5", "6", "7"}) {
    Exec(insertStats, {id, "2", "1", today, "5", "7", "11"});
    Exec(insertStats, {id, "2", "1", yesterday, "100", "200", "300"});
    Exec(insertStats, {id, "2", "2", today, "1000", "1000", "1000"});
    Exec(insertStats, {id, "3", "1", today, "5000", "5000", "5000"});
  }

  // Worked example for campaign 2, which counts clicks: today 11, and overall 11 + 300 = 311. The
  // hourly 1000s and the type-3 5000s must add nothing.
  SqlResult result = m_db->CallProcedure("get_campaigns", {});
  ASSERT_TRUE(result.ok) << result.error;
  // The result carries every campaigns column in table order and then the two counts.
  EXPECT_EQ(Join(result.columns),
            Join(m_db->TableColumns("campaigns")) + " viewed_today viewed");
  // 19 campaigns columns plus two counts make 21, which puts viewed_today at index 19 and viewed
  // at index 20.
  ASSERT_EQ(result.columns.size(), 21u);

  struct Expected {
    const char* id;
    double viewedToday;
    double viewed;
  };
  const Expected expected[] = {
      {"1", 5, 105},  // fixed count: page views
      {"2", 11, 311},  // clicks
      {"3", 7, 207},   // image loads
      {"4", 0, 0},     // no statistics yet
      {"7", 5, 105},   // percentage: page views
  };
  // Rows are checked by position, so the procedure must return the campaigns in camp_id order.
  ASSERT_EQ(result.rows.size(), std::size(expected)) << Flatten(result);
  for (size_t i = 0; i < result.rows.size(); ++i) {
    const SqlRow& row = result.rows[i];
    EXPECT_EQ(row[0].value_or(""), expected[i].id);
    // Values are compared as numbers, so "5" and "5.0" both pass. A NULL turns into -1 and fails
    // the check rather than throwing.
    EXPECT_DOUBLE_EQ(std::stod(row[19].value_or("-1")), expected[i].viewedToday) << row[0].value_or("");
    EXPECT_DOUBLE_EQ(std::stod(row[20].value_or("-1")), expected[i].viewed) << row[0].value_or("");
  }
}

// Zone 9 holds priorities NULL, 5, 10, 10 and 0. The expected order puts the highest first, breaks
// the tie between 3 and 4 by lower id, and places NULL after 0.
TEST_P(SchemaTest, GetZoneCampaignsTriesHigherPriorityFirst) {
  struct Campaign {
    const char* id;
    const char* zone;
    const char* priority;  // "" for NULL
  };
  const Campaign campaigns[] = {
      {"1", "9", ""}, {"2", "9", "5"}, {"3", "9", "10"}, {"4", "9", "10"}, {"5", "9", "0"},
      {"6", "8", "99"},  // another zone
  };
  for (const Campaign& c : campaigns) {
    // NULLIF turns the empty priority into NULL before the cast, so one statement covers both a
    // set priority and a missing one.
    Exec("INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, "
         "camp_impr_count, camp_priority) VALUES ($1, $2, 1, 50, 0, 0, "
         "CAST(NULLIF($3, '') AS INTEGER))",
         {c.id, c.zone, c.priority});
    // Each campaign is also linked to its zone, with camp_zone_locked set to -1.
    Exec("INSERT INTO campaign_zones (camp_id, zone_id, camp_zone_locked) VALUES ($1, $2, -1)",
         {c.id, c.zone});
  }
  EXPECT_EQ(Flatten(m_db->CallProcedure("get_zone_campaigns", {"9"})), "3 4 2 5 1");
  // A zone with no linked campaigns returns no rows, not an error.
  EXPECT_EQ(Flatten(m_db->CallProcedure("get_zone_campaigns", {"7"})), "");
  // Every zone's list at once, zone by zone, each in the same order.
  EXPECT_EQ(Flatten(m_db->CallProcedure("get_all_zone_campaigns", {})), "8|6 9|3 9|4 9|2 9|5 9|1");
}

// Banners come out by banner_id and not in insert order: 7, 3, 5 were inserted and 3, 5, 7 are
// expected.
TEST_P(SchemaTest, GetBannerWeightsListsTheObjectsBannersById) {
  Exec("INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight) VALUES "
       "(5, 2, 7, 10), (5, 2, 3, 20), (5, 2, 5, 30), (5, 3, 1, 40), (6, 2, 2, 50)");
  EXPECT_EQ(Flatten(m_db->CallProcedure("get_banner_weights", {"5", "2"})), "3|20 5|30 7|10");
  // Object type is part of the key: object 5 as type 3 has only banner 1.
  EXPECT_EQ(Flatten(m_db->CallProcedure("get_banner_weights", {"5", "3"})), "1|40");
  EXPECT_EQ(Flatten(m_db->CallProcedure("get_banner_weights", {"9", "2"})), "");

  // A weight whose last day is over is left out; one yet to begin is not.
  Exec("INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight, "
       "banner_weight_from_dt, banner_weight_to_dt) VALUES (8, 3, 1, 1, NULL, $1), "
       "(8, 3, 2, 2, NULL, $2), (8, 3, 3, 3, $3, NULL)",
       {m_db->Day(-1) + " 00:00:00", m_db->Day(0) + " 00:00:00", m_db->Day(1) + " 00:00:00"});
  // Banner 1 is gone because its last day was yesterday. Banner 2 stays through its last day, and
  // banner 3 stays although it has not begun.
  EXPECT_EQ(Flatten(m_db->CallProcedure("get_banner_weights", {"8", "3"})), "2|2 3|3");

  // Every object's list at once, object by object, each as above.
  EXPECT_EQ(Flatten(m_db->CallProcedure("get_all_banner_weights", {})),
            "5|2|3|20 5|2|5|30 5|2|7|10 5|3|1|40 6|2|2|50 8|3|2|2 8|3|3|3");
}

// Each writer adds to its own count of the row of its key and period and
// creates that row when it is missing; another period is another row.
TEST_P(SchemaTest, AddStatWritersAddUpAndCreateRows) {
  struct Case {
    const char* procedure;
    bool detail;
    int countColumn;  // 0 page, 1 image, 2 click
  };
  // The detail writers key on zone, campaign, order and banner, while the others key on object and
  // object type.
  const Case cases[] = {
      {"add_stat_page_count", false, 0},        {"add_stat_image_count", false, 1},
      {"add_stat_click_count", false, 2},       {"add_stat_detail_page_count", true, 0},
      {"add_stat_detail_image_count", true, 1}, {"add_stat_detail_click_count", true, 2},
  };
  const std::string day = m_db->Day(0) + " 00:00:00";
  const std::string hour = m_db->Day(0) + " 13:00:00";
  // Each procedure gets its own key (1 to 6), so the six never write into one another's rows.
  int id = 0;
  for (const Case& c : cases) {
    const std::string key = std::to_string(++id);
    // Plain writers get (key, object type 2, ...) and detail writers (key as zone, 20, 30, 40,
    // ...); both then take stat type, period and count.
    auto call = [&](const char* statType, const std::string& period, const char* count) {
      std::vector<std::string> args = {key, "2"};
      if (c.detail) args = {key, "20", "30", "40"};
      args.insert(args.end(), {statType, period, count});
      SqlResult result = m_db->CallProcedure(c.procedure, args);
      EXPECT_TRUE(result.ok) << c.procedure << ": " << result.error;
    };
    // Two calls on the same day row must add up to 3 + 4 = 7; the hourly call must make a second
    // row holding 5.
    call("1", day, "3");
    call("1", day, "4");
    call("2", hour, "5");

    // Counts sit at character positions 0, 2 and 4; for the click writer (column 2) position 4 is
    // set, giving "0|0|7" and "0|0|5". This works only because every count here is a single digit.
    std::string expectedDay = "0|0|0";
    std::string expectedHour = "0|0|0";
    expectedDay[c.countColumn * 2] = '7';
    expectedHour[c.countColumn * 2] = '5';
    // Requiring write_dt to be set checks that the writer stamps the rows it creates.
    const std::string sql =
        c.detail ? "SELECT stat_detail_page_count, stat_detail_image_count, "
                   "stat_detail_click_count FROM stat_details WHERE zone_id = $1 "
                   "AND camp_id = 20 AND order_id = 30 AND banner_id = 40 AND stat_type_id = $2 "
                   "AND stat_detail_dt = $3 AND write_dt IS NOT NULL"
                 : "SELECT stat_page_count, stat_image_count, stat_click_count FROM stats "
                   "WHERE object_id = $1 AND object_type_id = 2 AND stat_type_id = $2 "
                   "AND stat_dt = $3 AND write_dt IS NOT NULL";
    EXPECT_EQ(Rows(sql, {key, "1", day}), expectedDay) << c.procedure;
    EXPECT_EQ(Rows(sql, {key, "2", hour}), expectedHour) << c.procedure;
  }
  // Three plain writers each made a day row and an hour row, giving 3 × 2 = 6; the detail writers
  // did the same in stat_details.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM stats"), "6");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM stat_details"), "6");
}

TEST_P(SchemaTest, NamesWithQuotesRoundTrip) {
  // The name holds single quotes, double quotes and spaces at once.
  const std::string name = "O'Brien's \"Best\" Tents";
  // The import tool writes texts as literals with the quote doubled.
  Exec("INSERT INTO advertisers (ad_name) VALUES ('O''Brien''s \"Best\" Tents')");
  // The value written through a literal with doubled quotes must match the same name bound as a
  // parameter.
  EXPECT_EQ(Rows("SELECT ad_name FROM advertisers WHERE ad_name = $1", {name}), name);
  Exec("INSERT INTO zones (page_id, page_position_id, zone_code_name, zone_name, "
       "zone_master_zones_active) VALUES (1, 1, 'it''s', $1, -1)",
       {name});
  // The literal 'it''s' must be stored as it's; the result being one row also relies on the
  // scripts putting no zones in.
  EXPECT_EQ(Rows("SELECT zone_code_name, zone_name FROM zones"), "it's|" + name);
}

// The administration checks these names for uniqueness with a plain equality;
// "ACME" must count as taken when "acme" exists, in the check and in the key.
TEST_P(SchemaTest, UniqueNamesIgnoreCase) {
  struct Case {
    const char* table;
    const char* column;
    const char* insert;  // $1 the name under test, $2 a filler unique per row
  };
  const Case cases[] = {
      {"advertisers", "ad_name", "INSERT INTO advertisers (ad_name) VALUES ($1)"},
      {"orders", "order_name",
       "INSERT INTO orders (ad_id, order_name, order_paid, order_active) VALUES (1, $1, 0, -1)"},
      {"banners", "banner_name",
       "INSERT INTO banners (banner_type_id, banner_flag_id, banner_name) VALUES (1, 0, $1)"},
      {"banner_types", "banner_type_name",
       "INSERT INTO banner_types (banner_type_name, banner_type_width, banner_type_height) "
       "VALUES ($1, 1, 1)"},
      {"pages", "page_name",
       "INSERT INTO pages (page_category_id, page_code_name, page_name) VALUES (15, $2, $1)"},
      {"pages", "page_code_name",
       "INSERT INTO pages (page_category_id, page_code_name, page_name) VALUES (15, $1, $2)"},
      {"page_positions", "page_position_name",
       "INSERT INTO page_positions (page_position_name, page_position_width, "
       "page_position_height) VALUES ($1, 1, 1)"},
      {"zones", "zone_name",
       "INSERT INTO zones (page_id, page_position_id, zone_code_name, zone_name, "
       "zone_master_zones_active) VALUES (1, 1, $2, $1, -1)"},
      {"zones", "zone_code_name",
       "INSERT INTO zones (page_id, page_position_id, zone_code_name, zone_name, "
       "zone_master_zones_active) VALUES (1, 1, $1, $2, -1)"},
      {"logins", "login_name", "INSERT INTO logins (login_name) VALUES ($1)"},
  };
  // The counter is shared by every case, so each filler is unique across the whole test and never
  // collides with an earlier row.
  int filler = 0;
  for (const Case& c : cases) {
    auto insert = [&](const char* name) {
      std::vector<std::string> params = {name};
      // The second parameter is passed only when the statement has $2, so the parameter count
      // matches the placeholders.
      if (std::string(c.insert).find("$2") != std::string::npos) {
        params.push_back("filler" + std::to_string(++filler));
      }
      return m_db->Query(c.insert, params);
    };
    // Any letter's case, not only A to Z's.
    for (const auto& [stored, refused, found] : {std::tuple{"acme", "ACME", "Acme"},
                                                 std::tuple{"\u00E4rger", "\u00C4RGER", "\u00C4rger"}}) {
      SqlResult first = insert(stored);
      EXPECT_TRUE(first.ok) << c.table << "." << c.column << ": " << first.error;
      // The uppercase form must be refused by the key, not merely by the check.
      EXPECT_FALSE(insert(refused).ok) << c.table << "." << c.column << " " << refused;
      std::string check = std::string("SELECT COUNT(*) FROM ") + c.table + " WHERE " + c.column +
                          " = $1";
      // The mixed-case lookup with plain = must find exactly the one stored row.
      EXPECT_EQ(Rows(check, {found}), "1") << c.table << "." << c.column << " " << found;
    }
  }
}

// Deleting the row with the highest key must not hand its key out again:
// statistics and permissions still name it.
TEST_P(SchemaTest, IdentityKeysAreNotReused) {
  struct Case {
    const char* table;
    const char* key;
    const char* insert;
  };
  const Case cases[] = {
      {"advertisers", "ad_id", "INSERT INTO advertisers (ad_name) VALUES ('a')"},
      {"orders", "order_id",
       "INSERT INTO orders (ad_id, order_name, order_paid, order_active) VALUES (1, 'o', 0, -1)"},
      {"campaigns", "camp_id",
       "INSERT INTO campaigns (zone_id, order_id, camp_type_id, camp_sub_zones_active, "
       "camp_impr_count) VALUES (1, 1, 50, 0, 0)"},
      {"banners", "banner_id",
       "INSERT INTO banners (banner_type_id, banner_flag_id, banner_name, banner_html) "
       "VALUES (1, 0, 'b', 'x')"},
      {"banner_types", "banner_type_id",
       "INSERT INTO banner_types (banner_type_name, banner_type_width, banner_type_height) "
       "VALUES ('t', 1, 1)"},
      {"pages", "page_id",
       "INSERT INTO pages (page_category_id, page_code_name, page_name) VALUES (15, 'p', 'p')"},
      {"page_positions", "page_position_id",
       "INSERT INTO page_positions (page_position_name, page_position_width, "
       "page_position_height) VALUES ('pp', 1, 1)"},
      {"zones", "zone_id",
       "INSERT INTO zones (page_id, page_position_id, zone_code_name, zone_name, "
       "zone_master_zones_active) VALUES (1, 1, 'z', 'z', -1)"},
      {"logins", "login_id", "INSERT INTO logins (login_name) VALUES ('l')"},
      {"login_permissions", "login_perm_id",
       "INSERT INTO login_permissions (login_id, perm_type_id, object_id, object_type_id, "
       "perm_binary) VALUES (5, 2, -1, 5, 16)"},
  };
  for (const Case& c : cases) {
    // The highest key stands for the row just inserted.
    const std::string maxKey = std::string("SELECT MAX(") + c.key + ") FROM " + c.table;
    Exec(c.insert);
    const std::string first = Rows(maxKey);
    // Deleting that row leaves the old maximum free; a reused key would show up as second equal to
    // first.
    Exec(std::string("DELETE FROM ") + c.table + " WHERE " + c.key + " = $1", {first});
    Exec(c.insert);
    const std::string second = Rows(maxKey);
    // Example: if the first insert got 7, after deleting 7 the next insert must get 8 or more and
    // never 7 again.
    EXPECT_GT(std::stol(second), std::stol(first)) << c.table;
  }
}

// Only SQLite runs the service's own upkeep of campaign_zones and pages_tree,
// whose INSERT ... SELECT may offer pairs that are there already.
TEST_P(SchemaTest, DerivedTablesDropRepeatedPairsOnSqlite) {
  // Any provider other than "sqlite" skips the test.
  if (m_db->Provider() != "sqlite") GTEST_SKIP() << "upkeep statements run on SQLite only";
  Exec("INSERT INTO campaign_zones (camp_id, zone_id, camp_zone_locked) VALUES (1, 1, -1)");
  Exec("INSERT INTO zones (page_id, page_position_id, zone_code_name, zone_name, "
       "zone_master_zones_active) VALUES (1, 1, 'a', 'a', -1), (2, 1, 'b', 'b', -1)");
  // The SELECT offers (1, 1), which already exists, and (1, 2). The statement must still succeed,
  // since Exec asserts it, keeping one (1, 1) and adding (1, 2).
  Exec("INSERT INTO campaign_zones SELECT 1 AS camp_id, z.zone_id, -1 AS camp_zone_locked "
       "FROM zones AS z");
  EXPECT_EQ(Rows("SELECT camp_id, zone_id FROM campaign_zones ORDER BY 2"), "1|1 1|2");
  Exec("INSERT INTO pages_tree (page_master_id, page_id) VALUES (1, 1)");
  // A repeated plain insert must also succeed and leave the table with one row.
  Exec("INSERT INTO pages_tree (page_master_id, page_id) VALUES (1, 1)");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM pages_tree"), "1");
}

// The demo inventory loads and every id it names exists; its derived tables
// are what the administration's reload builds from it.
TEST_P(SchemaTest, DemoInventoryIsConsistent) {
  std::string error;
  // The demo is loaded on top of schema, procedures and seed from SetUp.
  ASSERT_TRUE(Load("common/demo.sql", &error)) << error;
  if (m_db->Provider() == "postgresql") {
    // PostgreSQL does not advance a sequence for rows inserted with explicit ids, so this script
    // moves the sequences past the demo's ids; the inserts at the end of the test depend on it.
    ASSERT_TRUE(Load("demo_sequences.sql", &error)) << error;
  }

  struct Check {
    const char* what;
    const char* sql;  // rows that break the rule
  };
  // Each query selects the rows that break its rule, so any row returned is a failure.
  const Check checks[] = {
      {"order without advertiser",
       "SELECT o.order_id FROM orders o LEFT JOIN advertisers a ON a.ad_id = o.ad_id "
       "WHERE a.ad_id IS NULL"},
      {"campaign without zone, order or type",
       "SELECT c.camp_id FROM campaigns c LEFT JOIN zones z ON z.zone_id = c.zone_id "
       "LEFT JOIN orders o ON o.order_id = c.order_id "
       "LEFT JOIN campaign_types t ON t.camp_type_id = c.camp_type_id "
       "WHERE z.zone_id IS NULL OR o.order_id IS NULL OR t.camp_type_id IS NULL"},
      {"banner without type or flag",
       "SELECT b.banner_id FROM banners b "
       "LEFT JOIN banner_types t ON t.banner_type_id = b.banner_type_id "
       "LEFT JOIN banner_flags f ON f.banner_flag_id = b.banner_flag_id "
       "WHERE t.banner_type_id IS NULL OR f.banner_flag_id IS NULL OR b.banner_html IS NULL"},
      {"weight without banner or owner",
       "SELECT w.object_id, w.banner_id FROM banner_weights w "
       "WHERE NOT EXISTS (SELECT 1 FROM banners b WHERE b.banner_id = w.banner_id) "
       "OR NOT ((w.object_type_id = 3 AND EXISTS (SELECT 1 FROM orders o "
       "WHERE o.order_id = w.object_id)) OR (w.object_type_id = 2 AND EXISTS "
       "(SELECT 1 FROM campaigns c WHERE c.camp_id = w.object_id)))"},
      {"page without master or category",
       "SELECT p.page_id FROM pages p LEFT JOIN pages m ON m.page_id = p.page_master_id "
       "LEFT JOIN page_categories k ON k.page_category_id = p.page_category_id "
       "WHERE (p.page_master_id IS NOT NULL AND m.page_id IS NULL) "
       "OR k.page_category_id IS NULL"},
      {"zone without page or position",
       "SELECT z.zone_id FROM zones z LEFT JOIN pages p ON p.page_id = z.page_id "
       "LEFT JOIN page_positions pp ON pp.page_position_id = z.page_position_id "
       "WHERE p.page_id IS NULL OR pp.page_position_id IS NULL"},
      {"capacity of a missing page",
       "SELECT page_id FROM page_capacities WHERE page_id NOT IN (SELECT page_id FROM pages) "
       "UNION SELECT page_id FROM page_capacities_day "
       "WHERE page_id NOT IN (SELECT page_id FROM pages)"},
      {"hourly capacities that are not a full day",
       "SELECT page_id FROM page_capacities_day GROUP BY page_id "
       "HAVING COUNT(*) <> 24 OR MIN(page_capacity_hour) <> 0 OR MAX(page_capacity_hour) <> 23"},
      {"zone without a campaign",
       "SELECT zone_id FROM zones WHERE zone_id NOT IN (SELECT zone_id FROM campaign_zones)"},
      {"campaign in a zone without a banner of the zone's size",
       "SELECT cz.camp_id, cz.zone_id FROM campaign_zones cz "
       "JOIN campaigns c ON c.camp_id = cz.camp_id JOIN zones z ON z.zone_id = cz.zone_id "
       "JOIN page_positions pp ON pp.page_position_id = z.page_position_id "
       "WHERE NOT EXISTS (SELECT 1 FROM banner_weights w "
       "JOIN banners b ON b.banner_id = w.banner_id "
       "JOIN banner_types t ON t.banner_type_id = b.banner_type_id "
       "WHERE t.banner_type_width = pp.page_position_width "
       "AND t.banner_type_height = pp.page_position_height "
       "AND ((w.object_type_id = 2 AND w.object_id = c.camp_id) "
       "OR (w.object_type_id = 3 AND w.object_id = c.order_id AND NOT EXISTS "
       "(SELECT 1 FROM banner_weights own WHERE own.object_type_id = 2 "
       "AND own.object_id = c.camp_id))))"},
  };
  // The rule's name is printed with each failure.
  for (const Check& check : checks) EXPECT_EQ(Rows(check.sql), "") << check.what;

  // pages_tree: (A, P) for P and each of its masters, (P, P), and (0, 0).
  const std::string closure =
      "WITH RECURSIVE chain (page_master_id, page_id) AS ("
      " SELECT page_id, page_id FROM pages"
      " UNION SELECT p.page_master_id, chain.page_id FROM chain"
      " JOIN pages p ON p.page_id = chain.page_master_id WHERE p.page_master_id IS NOT NULL)"
      " SELECT page_master_id, page_id FROM chain UNION SELECT 0, 0";
  const std::string tree = "SELECT page_master_id, page_id FROM pages_tree";
  // Both differences must be empty, which means pages_tree holds exactly the closure, with nothing
  // missing and nothing extra.
  EXPECT_EQ(Rows(Difference(closure, tree)), "");
  EXPECT_EQ(Rows(Difference(tree, closure)), "");

  // campaign_zones: the campaign's own zone, and with sub-zones on the zones
  // of the same position on its page and the pages below it whose master
  // zones are on.
  const std::string served =
      "SELECT c.camp_id, z.zone_id FROM campaigns c JOIN zones own ON own.zone_id = c.zone_id"
      " JOIN zones z ON z.page_position_id = own.page_position_id"
      " AND z.page_id IN (SELECT page_id FROM pages_tree WHERE page_master_id = own.page_id)"
      " AND (z.zone_id = own.zone_id OR z.zone_master_zones_active <> 0)"
      " WHERE c.camp_sub_zones_active <> 0"
      " UNION SELECT camp_id, zone_id FROM campaigns WHERE camp_sub_zones_active = 0";
  const std::string stored = "SELECT camp_id, zone_id FROM campaign_zones";
  // As with the tree, the two differences together require campaign_zones to match exactly.
  EXPECT_EQ(Rows(Difference(served, stored)), "");
  EXPECT_EQ(Rows(Difference(stored, served)), "");

  // The service can load it: every campaign runs today, and the zones list
  // their campaigns by priority.
  EXPECT_EQ(m_db->CallProcedure("get_campaigns", {}).rows.size(), 11u);
  EXPECT_EQ(Flatten(m_db->CallProcedure("get_zone_campaigns", {"4"})), "1 3 6");
  EXPECT_EQ(Flatten(m_db->CallProcedure("get_zone_campaigns", {"5"})), "5 24");
  EXPECT_EQ(Flatten(m_db->CallProcedure("get_zone_campaigns", {"22"})), "22 23");
  // Rows are banner|weight: campaign 3 uses banner 4 at 70 and banner 6 at 30.
  EXPECT_EQ(Flatten(m_db->CallProcedure("get_banner_weights", {"3", "2"})), "4|70 6|30");

  // New rows of the administration continue after the demo's ids.
  Exec("INSERT INTO advertisers (ad_name) VALUES ('Third')");
  // The new advertiser must get 3, the id right after the demo's own.
  EXPECT_EQ(Rows("SELECT ad_id FROM advertisers WHERE ad_name = 'Third'"), "3");
  Exec("INSERT INTO zones (page_id, page_position_id, zone_code_name, zone_name, "
       "zone_master_zones_active) VALUES (2, 2, 'news_side', 'News - Side', -1)");
  // Likewise the new zone must get 23, after the demo's zone ids.
  EXPECT_EQ(Rows("SELECT zone_id FROM zones WHERE zone_code_name = 'news_side'"), "23");
}

// The suite is instantiated with database-kind parameters, and SetUp opens PostgreSQL or SQLite
// from each one.
VELMORA_INSTANTIATE_DB_TEST(SchemaTest);

}  // namespace
}  // namespace velmora::testing
