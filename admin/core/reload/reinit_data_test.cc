// The reload of the service's data on a real database of each provider: the
// rebuilt pages_tree and campaign_zones, and the command's page, outcome and
// calls of the service, with an RPC server in this process standing for the
// service.
#include "admin/core/reload/reinit_data.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "admin/core/reload/derived_tables_rebuild.h"
#include "admin/core/testing/command_test_support.h"
#include "shared/db/derived_tables.h"
#include "shared/db/derived_tables_test_support.h"

namespace velmora {
namespace {

using admin_testing::CAdminCommandTest;
using admin_testing::CRowSet;
using admin_testing::kAdminSessionCookie;

constexpr uint16_t kOpnumReInitAllData = 34;
constexpr uint16_t kOpnumServerTest = 36;

class ReInitDataTest : public CAdminCommandTest {
 protected:
  // A connection of the test's own on the root's database.
  std::unique_ptr<CAdoConnection> Connect() {
    auto connection = std::make_unique<CAdoConnection>();
    EXPECT_TRUE(connection->SetProvider(m_root->Provider()));
    EXPECT_TRUE(connection->Open(m_root->ConnectionString()));
    return connection;
  }

  // Rows that no rebuild writes, so a test sees whether a table was replaced.
  void AddStaleRows() {
    m_root->Execute("INSERT INTO pages_tree (page_master_id, page_id) VALUES (42, 42)");
    m_root->Execute("INSERT INTO campaign_zones (camp_id, zone_id, camp_zone_locked) VALUES (42, 42, 0)");
  }

  // Makes every insert of a row with `column` = `value` into `table` fail.
  void RefuseInsert(const std::string& table, const std::string& column, int value) {
    const std::string condition = "NEW." + column + " = " + std::to_string(value);
    if (m_root->Provider() == "PostgreSQL") {
      m_root->Execute(
          "CREATE OR REPLACE FUNCTION refuse_row() RETURNS trigger LANGUAGE plpgsql AS "
          "$$ BEGIN RAISE EXCEPTION 'refused'; END $$");
      m_root->Execute("CREATE TRIGGER refuse_insert BEFORE INSERT ON " + table +
                      " FOR EACH ROW WHEN (" + condition + ") EXECUTE FUNCTION refuse_row()");
    } else {
      m_root->Execute("CREATE TRIGGER refuse_insert BEFORE INSERT ON " + table + " WHEN " +
                      condition + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
  }

  // Pages 1 (top), 2 (below 1), 3 (below 2); zone 10 on page 1; campaigns 1
  // (sub-zones) and 2 on it.
  void AddSmallSite() {
    AddPage(1, CDbValue());
    AddPage(2, 1);
    AddPage(3, 2);
    AddPagePosition(4);
    AddZone(10, 1, 4, -1);
    AddZone(11, 3, 4, -1);
    AddCampaign(1, 10, -1);
    AddCampaign(2, 10, 0);
  }
};

// The rows of each site are the shared table's (RebuildCasesTest below);
// here what the rebuild adds: the table replaced whole, (0, 0), the marks.
TEST_P(ReInitDataTest, RebuildsReplaceTheirTablesAndMarkTheirProgress) {
  AddStaleRows();
  AddSmallSite();
  for (int32_t campId = 101; campId <= 121; ++campId) AddCampaign(campId, 11, 0);

  auto connection = Connect();
  int pageMarks = 0;
  ASSERT_TRUE(RebuildPagesTree(connection.get(), [&] { ++pageMarks; }));
  EXPECT_EQ(pageMarks, 3) << "one mark per page";
  EXPECT_EQ(Rows("SELECT page_master_id, page_id FROM pages_tree"),
            (CRowSet{{0, 0}, {1, 1}, {2, 2}, {1, 2}, {3, 3}, {2, 3}, {1, 3}}));

  int campaignMarks = 0;
  ASSERT_TRUE(RebuildCampaignZones(connection.get(), [&] { ++campaignMarks; }));
  EXPECT_EQ(campaignMarks, 2) << "one mark per ten of the 23 campaigns";
  CRowSet expected = {{1, 10}, {1, 11}, {2, 10}};
  for (int32_t campId = 101; campId <= 121; ++campId) expected.emplace(campId, 11);
  EXPECT_EQ(Rows("SELECT camp_id, zone_id FROM campaign_zones"), expected);
  EXPECT_EQ(Rows("SELECT camp_zone_locked, COUNT(*) FROM campaign_zones GROUP BY camp_zone_locked"),
            (CRowSet{{-1, static_cast<int32_t>(expected.size())}}));
}

TEST_P(ReInitDataTest, AdministratorGetsTheWholeReloadAsItRuns) {
  StartService();
  AddSmallSite();
  const auto page = Run("ReInitAllData", kAdminSessionCookie);

  EXPECT_TRUE(page->headerSent);
  EXPECT_EQ(page->status, "200 OK");
  EXPECT_EQ(page->Header("Pragma").value_or(""), "No-cache");
  EXPECT_EQ(page->Header("Content-Type").value_or(""), "text/html; charset=utf-8");
  const std::string& body = page->body;
  EXPECT_NE(body.find("<title>Remote Administration - Reload server data</title>"), std::string::npos);
  EXPECT_EQ(body.find("class=\"result"), std::string::npos) << "the outcome stands in the progress text";
  const std::string t = FormatProgressTime(m_clock.Now());
  ASSERT_FALSE(t.empty());
  const std::string progress =
      "<h1 class=\"titlebar\">&nbsp;Reinit server data&nbsp;</h1>"
      "<p class=\"progress\">" + t + " Start reinitializing server data<br>" +
      t + " Renitializing pages tree ###<br>" +
      t + " Renitializing campaign zones <br>" +
      t + " Renitializing all data (it may take several minutes, wait please)<br>" +
      t + " Renitializing server data successfully finished<br>" +
      t + " Elapsed time: 00:00:00<br></p>";
  EXPECT_NE(body.find(progress), std::string::npos) << body;
  EXPECT_EQ(body.rfind("</html>\n"), body.size() - 8);

  EXPECT_EQ(CalledOpnums(), (std::vector<uint16_t>{kOpnumServerTest, kOpnumReInitAllData}));
  EXPECT_EQ(Rows("SELECT page_master_id, page_id FROM pages_tree"),
            (CRowSet{{0, 0}, {1, 1}, {2, 2}, {1, 2}, {3, 3}, {2, 3}, {1, 3}}));
  EXPECT_EQ(Rows("SELECT camp_id, zone_id FROM campaign_zones"),
            (CRowSet{{1, 10}, {1, 11}, {2, 10}}));
}

TEST_P(ReInitDataTest, CallerWithoutTheRightChangesNothingButTheServiceIsTested) {
  StartService();
  AddStaleRows();
  AddSmallSite();
  const auto page = Run("ReInitAllData");

  EXPECT_NE(page->body.find("You do not have the right to do this."), std::string::npos);
  EXPECT_EQ(page->body.find("reinitializing"), std::string::npos);
  EXPECT_EQ(page->body.rfind("</html>\n"), page->body.size() - 8);
  EXPECT_EQ(CalledOpnums(), (std::vector<uint16_t>{kOpnumServerTest}));
  EXPECT_EQ(Rows("SELECT page_master_id, page_id FROM pages_tree"), (CRowSet{{42, 42}}));
  EXPECT_EQ(Rows("SELECT camp_id, zone_id FROM campaign_zones"), (CRowSet{{42, 42}}));
}

// A failed rebuild rolls its table back and stops the run before the
// service reloads from it.
TEST_P(ReInitDataTest, FailedRebuildKeepsItsTableAndSkipsTheReload) {
  const struct {
    const char* table;
    const char* column;
    int value;
    const char* message;
    CRowSet pagesTree;
  } cases[] = {
      {"pages_tree", "page_id", 3, "Rebuilding the pages tree failed.", {{42, 42}}},
      {"campaign_zones", "camp_id", 2, "Rebuilding the campaign zones failed.",
       {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {3, 3}, {2, 3}, {1, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    TearDown();
    SetUp();
    StartService();
    AddStaleRows();
    AddSmallSite();
    RefuseInsert(c.table, c.column, c.value);

    const auto page = Run("ReInitAllData", kAdminSessionCookie);
    const std::string t = FormatProgressTime(m_clock.Now());
    EXPECT_NE(page->body.find(t + " " + c.message + "<br></p>"), std::string::npos) << page->body;
    EXPECT_EQ(page->body.find("Renitializing all data"), std::string::npos);
    EXPECT_EQ(page->body.rfind("</html>\n"), page->body.size() - 8);
    EXPECT_EQ(CalledOpnums(), (std::vector<uint16_t>{kOpnumServerTest}));
    EXPECT_EQ(Rows("SELECT page_master_id, page_id FROM pages_tree"), c.pagesTree);
    EXPECT_EQ(Rows("SELECT camp_id, zone_id FROM campaign_zones"), (CRowSet{{42, 42}}));
  }
}

// A service that does not answer the test is not asked to reload: the page
// says so after the rebuilds, and never that a reload goes on.
TEST_P(ReInitDataTest, ServiceThatDoesNotAnswerEndsTheRunAfterTheRebuilds) {
  AddSmallSite();
  const auto page = Run("ReInitAllData", kAdminSessionCookie);
  const std::string t = FormatProgressTime(m_clock.Now());
  EXPECT_NE(page->body.find("Renitializing campaign zones <br>" + t +
                            " The ad server does not answer (it is stopped, or busy with another reload): it "
                            "was not asked to reload its data.<br></p>"),
            std::string::npos)
      << page->body;
  EXPECT_EQ(page->body.find("wait please"), std::string::npos);
  EXPECT_EQ(page->body.find("successfully finished"), std::string::npos);
  EXPECT_EQ(Rows("SELECT camp_id, zone_id FROM campaign_zones"),
            (CRowSet{{1, 10}, {1, 11}, {2, 10}}));
}

// A service whose model in service was loaded at a known time, or not yet
// whole (`loadedAt` none).
class CLoadedService : public CRecordingHandler {
 public:
  explicit CLoadedService(RpcString loadedAt) : m_loadedAt(std::move(loadedAt)) {}
  int32_t RpcGetModelLoad(RpcString* pbstrLoadedAt, int32_t* plLoadMilliseconds) override {
    if (m_loadedAt.has_value()) {
      *pbstrLoadedAt = m_loadedAt;
      *plLoadMilliseconds = 4250;
    }
    return 0;
  }

 private:
  RpcString m_loadedAt;
};

// The start page tells an operator who may reload when the data in
// service was loaded and how long it took, or that the service does not
// answer; a caller who may not reload reads none of it.
TEST_P(ReInitDataTest, StartPageSaysWhenTheDataInServiceWasLoaded) {
  const std::string loadedAt = FormatProgressTime(CDateTime::FromParts(2026, 5, 4, 13, 2, 3));
  const struct {
    const char* name;
    std::optional<RpcString> service;  // none: no service at all
    std::string cookie;
    std::string note;  // "" for none
  } cases[] = {
      {"loaded", RpcString("2026-05-04 13:02:03"), kAdminSessionCookie,
       "<p class=\"model-load\">The ad server's data in service was loaded at " + loadedAt +
           ", in 4.2 seconds.</p>"},
      {"not loaded whole", RpcString(), kAdminSessionCookie, "has not read its data whole"},
      {"no service", std::nullopt, kAdminSessionCookie,
       "<p class=\"model-load\">The ad server does not answer.</p>"},
      {"no right", RpcString("2026-05-04 13:02:03"), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<CLoadedService> handler;
    std::optional<CVelmoraRpcServer> server;
    if (c.service.has_value()) {
      handler.emplace(*c.service);
      server.emplace(&*handler, [](const std::string&) {});
      ASSERT_EQ(server->RpcServerStartup(), 0);
    }
    const auto page = Run("", c.cookie);
    EXPECT_NE(page->body.find("</html>"), std::string::npos);
    if (c.note.empty()) {
      EXPECT_EQ(page->body.find("model-load"), std::string::npos) << page->body;
    } else {
      EXPECT_NE(page->body.find(c.note), std::string::npos) << page->body;
    }
  }
}

// The shared table of sites (shared/db/derived_tables_test_support.h), rebuilt.
class RebuildCasesTest : public testing::CDerivedTablesTest {};

TEST_P(RebuildCasesTest, EachSiteGivesItsRows) {
  for (const testing::CDerivedTablesCase& site : testing::DerivedTablesCases()) {
    SCOPED_TRACE(site.name);
    InsertSite(site);
    ASSERT_TRUE(RebuildPagesTree(&m_connection, [] {}));
    ASSERT_TRUE(RebuildCampaignZones(&m_connection, [] {}));
    ExpectDerivedRows(site);
  }
}

// The rebuild writes many rows to a statement and a thousand campaigns to a
// pair of them; on a site past those bounds (sparse campaign ids, chains,
// cycles and missing masters and zones) it writes exactly the rows that the
// walk of each page and each campaign in turn writes.
TEST_P(RebuildCasesTest, LargeSiteGivesTheRowsOfTheWalkOfEveryObject) {
  testing::CDerivedTablesCase site{"large", {}, {}, {}, {}, {}};
  for (int32_t page = 1; page <= 400; ++page) {
    int32_t master = page % 5 == 1 ? -1 : page - 1;  // chains of five
    if (page % 50 == 0) master = 100000 + page;      // a master that is gone
    if (page % 97 == 0) master = page + 2;           // a cycle of three
    site.pages.push_back({page, master});
    site.zones.push_back({page, page, page % 3 + 1, static_cast<int16_t>(page % 2 == 0 ? -1 : 0)});
  }
  for (int32_t k = 0; k < 1500; ++k) {
    site.campaigns.push_back({2 * k + 1, k * 37 % 420 + 1,  // past 400: a zone that is gone
                              static_cast<int16_t>(k % 3 == 0 ? 0 : -1)});
  }
  InsertSite(site);
  const auto Rows = [this] {
    return std::pair{
        testing::ReadIdPairs(&m_connection, "SELECT page_master_id, page_id FROM pages_tree"),
        testing::ReadIdPairs(&m_connection, "SELECT camp_id, zone_id FROM campaign_zones")};
  };
  ASSERT_TRUE(m_connection.BeginTrans());  // one commit for the many rows
  for (const testing::CSitePage& page : site.pages) {
    ASSERT_TRUE(AddPageTreeRows(&m_connection, page.id, page.masterId));
  }
  for (const testing::CSiteCampaign& campaign : site.campaigns) {
    ASSERT_TRUE(AddCampaignZones(&m_connection, campaign.id, campaign.zoneId, campaign.subZonesActive,
                                 kCampZoneLocked));
  }
  ASSERT_TRUE(m_connection.CommitTrans());
  auto walked = Rows();
  walked.first.insert({0, 0});  // the rebuild's own row
  ASSERT_GT(walked.first.size(), 1000u);
  ASSERT_GT(walked.second.size(), 1500u);

  ASSERT_TRUE(RebuildPagesTree(&m_connection, [] {}));
  ASSERT_TRUE(RebuildCampaignZones(&m_connection, [] {}));
  const auto rebuilt = Rows();
  EXPECT_EQ(rebuilt.first, walked.first);
  EXPECT_EQ(rebuilt.second, walked.second);
}

TEST(ReInitDataText, ElapsedTimeCountsHoursPastADay) {
  const struct {
    long long seconds;
    const char* text;
  } cases[] = {{0, "00:00:00"}, {3725, "01:02:05"}, {90061, "25:01:01"}, {-5, "00:00:00"}};
  for (const auto& c : cases) EXPECT_EQ(FormatElapsedTime(c.seconds), c.text) << c.seconds;
}

VELMORA_INSTANTIATE_DB_TEST(ReInitDataTest);
VELMORA_INSTANTIATE_DB_TEST(RebuildCasesTest);

}  // namespace
}  // namespace velmora
