// The table copiers on real database files: the sample inventory of the
// previous schema imported into a database of the current schema made as
// velmora-db makes it.
#include "tools/import/table_copiers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tools/import/import_test_support.h"

namespace velmora {
namespace {

using testing::CImportTest;
using testing::CRows;
using testing::CScriptedImportUi;

// Every table the import writes.
const char* const kImportedTables[] = {
    "advertisers",     "banner_types",        "banners",        "object_types",
    "orders",          "banner_weights",      "pages",          "pages_tree",
    "page_capacities", "page_capacities_day", "page_positions", "zones",
    "campaigns",       "campaign_zones",      "stats",          "stat_details"};

class TableCopiersTest : public CImportTest {
 protected:
  CImportOutcome Import(CMessageAnswer statistics = CMessageAnswer::kNo) {
    CScriptedImportUi ui = Ui();
    ui.statisticsAnswer = statistics;
    return RunImport(&ui);
  }

  // The rows of the old file's `table` that the new file does not hold with
  // the same value in every column (or, `reverse`, the other way round).
  CRows Missing(const std::string& table, bool reverse = false) {
    std::string columns;
    const std::string names = "SELECT name FROM pragma_table_info('" + table + "')";
    for (const auto& row : Query(OldPath(), names)) {
      columns += (columns.empty() ? "" : ", ") + row[0];
    }
    const std::string oldRows = "SELECT " + columns + " FROM old." + table;
    const std::string newRows = "SELECT " + columns + " FROM main." + table;
    return Query(NewPath(), "ATTACH DATABASE '" + OldPath() + "' AS old; " +
                                (reverse ? newRows + " EXCEPT " + oldRows
                                         : oldRows + " EXCEPT " + newRows));
  }

  std::vector<CRows> Snapshot() {
    std::vector<CRows> tables;
    for (const char* table : kImportedTables) tables.push_back(TableRows(NewPath(), table));
    return tables;
  }
};

TEST_F(TableCopiersTest, ImportsEveryRowWithEveryColumnAsItStands) {
  const CImportOutcome outcome = Import(CMessageAnswer::kYes);
  EXPECT_EQ(outcome.state, CImportOutcome::State::kFinished);
  EXPECT_TRUE(outcome.failedTables.empty());

  for (const char* table : kImportedTables) {
    const CRows missing = Missing(table);
    if (std::string(table) == "pages") {
      // The page whose master is missing, and its child, are never reached.
      EXPECT_EQ(missing.size(), 2u);
      EXPECT_EQ(Query(NewPath(), "SELECT page_id FROM pages ORDER BY page_id"),
                (CRows{{"1"}, {"2"}, {"3"}, {"4"}}));
    } else {
      EXPECT_TRUE(missing.empty()) << table << ": " << missing.size() << " rows not imported";
    }
    // The fresh target held no rows of its own but the seed's object types.
    const CRows extra = Missing(table, true);
    if (std::string(table) == "object_types") {
      ASSERT_EQ(extra.size(), 1u);
      EXPECT_EQ(extra[0][1], "All objects");
    } else {
      EXPECT_TRUE(extra.empty()) << table;
    }
  }
}

TEST_F(TableCopiersTest, KeepsNullsQuotesLettersLongTextsAndTheStoredDateForm) {
  Import();
  const struct {
    const char* sql;
    CRows expected;
  } cases[] = {
      {"SELECT ad_name, ad_desc, change_dt FROM advertisers WHERE ad_id IN (1, 2) ORDER BY ad_id",
       {{"Acme", "NULL", "NULL"},
        {"O'Brien & Söhne", "Says 'hello' in \"quotes\"", "2003-03-04 17:45:59"}}},
      {"SELECT ad_name FROM advertisers WHERE ad_id = 5", {{"Žluťoučký kůň"}}},
      {"SELECT length(banner_html), substr(banner_html, 1, 18), banner_redir_url, change_dt "
       "FROM banners WHERE banner_id = 1",
       {{"24052", "<a href=\"{click}\">", "http://acme.example/?a=1&b='2'",
         "2003-01-17 11:30:00"}}},
      {"SELECT banner_image_url, banner_redir_url, banner_html, change_dt FROM banners "
       "WHERE banner_id = 2",
       {{"NULL", "NULL", "NULL", "NULL"}}},
      {"SELECT page_master_id FROM pages WHERE page_id IN (1, 3)", {{"NULL"}, {"NULL"}}},
      {"SELECT camp_from_dt, camp_weekday, camp_client_max_count, camp_priority, camp_desc "
       "FROM campaigns WHERE camp_id = 2",
       {{"NULL", "NULL", "NULL", "NULL", "NULL"}}},
      // Dates and times of day are stored as the current schema stores them.
      {"SELECT typeof(write_dt), write_dt, camp_from_tm FROM campaigns WHERE camp_id = 1",
       {{"text", "2003-01-16 11:00:00", "1899-12-30 06:00:00"}}},
      {"SELECT page_position_width, zone_master_zones_active FROM page_positions, zones "
       "WHERE page_positions.page_position_id = 2 AND zone_id = 2",
       {{"-1", "-1"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Query(NewPath(), c.sql), c.expected) << c.sql;
}

// A time another program wrote with fractions of a second or a "T" is
// stored at whole seconds, the precision the administration's forms read and
// compare it at.
TEST_F(TableCopiersTest, StoresTimesAtWholeSeconds) {
  Exec(OldPath(),
       "UPDATE advertisers SET change_dt = '2003-03-04T17:45:59.750' WHERE ad_id = 2; "
       "UPDATE banners SET change_dt = '2003-01-17T11:30:00.250' WHERE banner_id = 1; "
       "UPDATE campaigns SET write_dt = '2003-01-16 11:00:00.5' WHERE camp_id = 1");
  Import();
  EXPECT_EQ(Query(NewPath(), "SELECT change_dt FROM advertisers WHERE ad_id = 2"), (CRows{{"2003-03-04 17:45:59"}}));
  EXPECT_EQ(Query(NewPath(), "SELECT change_dt FROM banners WHERE banner_id = 1"), (CRows{{"2003-01-17 11:30:00"}}));
  EXPECT_EQ(Query(NewPath(), "SELECT write_dt FROM campaigns WHERE camp_id = 1"), (CRows{{"2003-01-16 11:00:00"}}));
}

TEST_F(TableCopiersTest, WritesEveryPageBeforeThePagesBelowIt) {
  Exec(NewPath(),
       "CREATE TABLE written (n INTEGER PRIMARY KEY, page_id INTEGER);"
       "CREATE TRIGGER page_written AFTER INSERT ON pages BEGIN "
       "INSERT INTO written (page_id) VALUES (NEW.page_id); END");
  Import();
  // Depth first from the top pages: Home, its child News, News's child
  // World (whose id is lower than its master's), then Sport.
  EXPECT_EQ(Query(NewPath(), "SELECT page_id FROM written ORDER BY n"),
            (CRows{{"1"}, {"4"}, {"2"}, {"3"}}));
}

TEST_F(TableCopiersTest, UpdatesTheRowsTheTargetHoldsAndInsertsTheRest) {
  Exec(NewPath(),
       "INSERT INTO advertisers (ad_id, ad_name, ad_desc, writer_id, write_dt) VALUES "
       "(1, 'Old Acme', 'old', 9, '2001-01-01 00:00:00'),"
       "(99, 'Only in the target', NULL, 9, '2001-01-01 00:00:00');"
       "INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight, "
       "writer_id, write_dt) VALUES (1, 2, 1, 99, 9, '2001-01-01 00:00:00');"
       "INSERT INTO pages_tree VALUES (7, 7);"
       "INSERT INTO campaign_zones VALUES (9, 9, 0)");
  Import();
  EXPECT_EQ(Query(NewPath(), "SELECT ad_id, ad_name, ad_desc, writer_id FROM advertisers "
                             "ORDER BY ad_id"),
            (CRows{{"1", "Acme", "NULL", "1"},
                   {"2", "O'Brien & Söhne", "Says 'hello' in \"quotes\"", "2"},
                   {"5", "Žluťoučký kůň", "Příliš žluťoučký", "1"},
                   {"99", "Only in the target", "NULL", "9"}}));
  EXPECT_EQ(Query(NewPath(), "SELECT banner_weight, banner_weight_to_tm FROM banner_weights "
                             "WHERE object_id = 1 AND object_type_id = 2 AND banner_id = 1"),
            (CRows{{"5", "1899-12-30 18:30:00"}}));
  // The two derived tables are replaced by the source's rows.
  EXPECT_TRUE(Missing("pages_tree", true).empty());
  EXPECT_TRUE(Missing("campaign_zones", true).empty());

  // A second run finds every row by its key and changes nothing.
  const std::vector<CRows> once = Snapshot();
  Import();
  EXPECT_EQ(Snapshot(), once);
}

TEST_F(TableCopiersTest, DerivedTablesAreReplacedOnlyByAHoldingSource) {
  Exec(OldPath(), "DELETE FROM pages_tree; DELETE FROM campaign_zones");
  Exec(NewPath(),
       "INSERT INTO pages_tree VALUES (7, 7); INSERT INTO campaign_zones VALUES (9, 9, 0)");
  Import();
  // An empty pages_tree empties the target's; an empty campaign_zones
  // leaves the target's as it was.
  EXPECT_TRUE(TableRows(NewPath(), "pages_tree").empty());
  EXPECT_EQ(TableRows(NewPath(), "campaign_zones"), (CRows{{"9", "9", "0"}}));
}

// A failure anywhere in one table leaves that table as it was, is logged
// once, and keeps the run going with the other tables.
TEST_F(TableCopiersTest, AFailingTableIsLeftAsItWasAndTheOthersAreImported) {
  const struct {
    const char* name;
    const char* oldSql;  // makes the source fail
    const char* newSql;  // or makes the target refuse
    const char* table;
    const char* logged;
  } cases[] = {
      {"missing source table", "DROP TABLE banner_weights", "", "banner_weights",
       "no such table: banner_weights"},
      {"missing source column", "ALTER TABLE campaigns DROP COLUMN camp_priority", "",
       "campaigns", "camp_priority"},
      {"target refuses the last row", "",
       "INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
       "zone_master_zones_active) VALUES (1, 9, 9, 'kept', 'Kept', 0);"
       "CREATE TRIGGER refuse BEFORE INSERT ON zones WHEN NEW.zone_id = 3 BEGIN "
       "SELECT RAISE(ABORT, 'zone refused'); END",
       "zones", "zone refused"},
      {"target refuses a long text", "",
       "CREATE TRIGGER refuse BEFORE UPDATE OF banner_html ON banners BEGIN "
       "SELECT RAISE(ABORT, 'markup refused'); END",
       "banners", "markup refused"},
      {"target refuses a page below the top", "",
       "CREATE TRIGGER refuse BEFORE INSERT ON pages WHEN NEW.page_id = 2 BEGIN "
       "SELECT RAISE(ABORT, 'page refused'); END",
       "pages", "page refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (*c.oldSql != '\0') Exec(OldPath(), c.oldSql);
    if (*c.newSql != '\0') Exec(NewPath(), c.newSql);
    const CRows before = TableRows(NewPath(), c.table);

    const CImportOutcome outcome = Import();

    EXPECT_EQ(outcome.failedTables, std::vector<std::string>{c.table});
    EXPECT_EQ(TableRows(NewPath(), c.table), before);
    EXPECT_EQ(Query(NewPath(), "SELECT COUNT(*) FROM advertisers"), (CRows{{"3"}}));
    EXPECT_EQ(Query(NewPath(), "SELECT COUNT(*) FROM campaign_zones"), (CRows{{"3"}}));
    const std::vector<std::string> lines = LogLines(LogDir());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" Error: "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
  }
}

// A value its column cannot hold skips that one row, named in the log; the
// rest of its table and every other table are imported.
TEST_F(TableCopiersTest, ABadValueSkipsItsRowAndKeepsTheRest) {
  const struct {
    const char* name;
    const char* oldSql;
    const char* table;
    const char* keyColumn;
    const char* key;     // the key the skipped row has in the source
    const char* reason;  // what the log and the outcome say
  } cases[] = {
      {"an id out of range", "UPDATE advertisers SET ad_id = 3000000000 WHERE ad_id = 2", "advertisers", "ad_id",
       "3000000000", "advertisers row ad_id=3000000000 skipped: ad_id \"3000000000\" is out of range"},
      {"a word in an integer column", "UPDATE orders SET order_paid = 'abc' WHERE order_id = 2", "orders",
       "order_id", "2", "orders row order_id=2 skipped: order_paid \"abc\" is not a number"},
      {"a date in another form", "UPDATE campaigns SET camp_from_dt = '15.01.2003' WHERE camp_id = 1", "campaigns",
       "camp_id", "1", "campaigns row camp_id=1 skipped: camp_from_dt \"15.01.2003\" is not a date"},
      {"a banner flag above a byte", "UPDATE banners SET banner_flag_id = 300 WHERE banner_id = 2", "banners",
       "banner_id", "2", "banners row banner_id=2 skipped: banner_flag_id \"300\" is out of range"},
      {"a width above 16 bits", "UPDATE banner_types SET banner_type_width = 70000 WHERE banner_type_id = 2",
       "banner_types", "banner_type_id", "2",
       "banner_types row banner_type_id=2 skipped: banner_type_width \"70000\" is out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Exec(OldPath(), c.oldSql);
    const std::string count = std::string("SELECT COUNT(*) FROM ") + c.table;
    const std::string sourceRows = Query(OldPath(), count)[0][0];

    const CImportOutcome outcome = Import();

    EXPECT_TRUE(outcome.failedTables.empty()) << ::testing::PrintToString(outcome.failedTables);
    // The rows that belong to it go with it (SkipsTheRowsThatBelongToASkippedRow),
    // banner weights even before the campaign they belong to.
    std::vector<std::string> own;
    size_t skippedCampaignZones = 0;
    for (const CSkippedRow& row : outcome.skippedRows) {
      if (row.reason.find(" was skipped (") == std::string::npos) own.push_back(row.table + ": " + row.reason);
      if (row.table == "campaign_zones") ++skippedCampaignZones;
    }
    EXPECT_EQ(own, std::vector<std::string>{std::string(c.table) + ": " + c.reason});
    EXPECT_EQ(Query(NewPath(), count), (CRows{{std::to_string(std::stoi(sourceRows) - 1)}}));
    EXPECT_EQ(Query(NewPath(), count + " WHERE " + c.keyColumn + " = " + c.key), (CRows{{"0"}}));
    EXPECT_EQ(Query(NewPath(), "SELECT COUNT(*) FROM campaign_zones"),
              (CRows{{std::to_string(3 - skippedCampaignZones)}}));
    const std::vector<std::string> lines = LogLines(LogDir());
    ASSERT_EQ(lines.size(), outcome.skippedRows.size());
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(c.reason) + "\r"), lines.end());
  }
}

TEST_F(TableCopiersTest, StatisticsAreReplacedOnlyWhenAskedFor) {
  const char* const kTargetOwn =
      "INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt) VALUES "
      "(77, 2, 1, '2010-01-01 00:00:00');"
      "INSERT INTO stat_details (zone_id, camp_id, order_id, banner_id, stat_type_id, "
      "stat_detail_dt) VALUES (7, 7, 7, 7, 1, '2010-01-01 00:00:00')";
  for (CMessageAnswer answer : {CMessageAnswer::kNo, CMessageAnswer::kCancel}) {
    TearDown();
    SetUp();
    Exec(NewPath(), kTargetOwn);
    Import(answer);
    EXPECT_EQ(Query(NewPath(), "SELECT object_id FROM stats"), (CRows{{"77"}}));
    EXPECT_EQ(Query(NewPath(), "SELECT zone_id FROM stat_details"), (CRows{{"7"}}));
  }
  Import(CMessageAnswer::kYes);
  EXPECT_EQ(TableRows(NewPath(), "stats"), TableRows(OldPath(), "stats"));
  EXPECT_EQ(TableRows(NewPath(), "stat_details"), TableRows(OldPath(), "stat_details"));
}

TEST_F(TableCopiersTest, AStatisticsCopyThatFailsKeepsTheTargetsRows) {
  Exec(OldPath(), "DROP TABLE stat_details");
  Exec(NewPath(), "INSERT INTO stat_details (zone_id, camp_id, order_id, banner_id, "
                  "stat_type_id, stat_detail_dt) VALUES (7, 7, 7, 7, 1, '2010-01-01 00:00:00')");
  const CImportOutcome outcome = Import(CMessageAnswer::kYes);
  EXPECT_EQ(outcome.failedTables, std::vector<std::string>{"stat_details"});
  EXPECT_EQ(Query(NewPath(), "SELECT zone_id FROM stat_details"), (CRows{{"7"}}));
  EXPECT_EQ(TableRows(NewPath(), "stats"), TableRows(OldPath(), "stats"));
}

TEST_F(TableCopiersTest, ProgressNamesTheTableAndTurnsTheSpinnerEveryRow) {
  CScriptedImportUi ui = Ui();
  RunImport(&ui);
  std::vector<std::string> pagesTree;
  for (const std::string& text : ui.statusTexts) {
    if (text.rfind("Importing table pages_tree ", 0) == 0) pagesTree.push_back(text.substr(27));
  }
  EXPECT_EQ(pagesTree, (std::vector<std::string>{"\\", "-", "/", "|", "\\", "-", "/", "|"}));
  // The prompt for the statistics still sees the last row's text.
  EXPECT_EQ(ui.statusAtStatisticsPrompt, "Importing table campaign_zones /");

  CTableCopiers silent(nullptr);
  EXPECT_TRUE(silent.ShowImportProgress("pages", 1));
}

}  // namespace
}  // namespace velmora
