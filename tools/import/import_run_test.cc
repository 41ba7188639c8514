// The import run: its dialogs and messages in order, the ways it ends with
// nothing done, and the settings it reads.
#include "tools/import/import_run.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/registry/registry.h"
#include "tools/import/import_test_support.h"
#include "tools/test_support/setup_test_support.h"

namespace velmora {
namespace {

using testing::CImportTest;
using testing::CRows;
using testing::CScriptedImportUi;

using ImportRunTest = CImportTest;

std::string Filters(const CFileDialogRequest& request) {
  std::string text;
  for (const CFileFilter& filter : request.filters) {
    text += filter.name + "|" + filter.pattern + "|";
  }
  return text + request.defaultExtension;
}

TEST_F(ImportRunTest, AsksForBothFilesConfirmsCopiesAndReportsTheEnd) {
  CScriptedImportUi ui = Ui();
  const CImportOutcome outcome = RunImport(&ui);
  EXPECT_EQ(outcome.state, CImportOutcome::State::kFinished);

  EXPECT_EQ(ui.events, (std::vector<std::string>{
                           "file Import from file",
                           "file Import to file",
                           "message Start import from file \"" + OldPath() + "\" to file \"" +
                               NewPath() + "\".",
                           "wait on",
                           std::string("message ") + kImportStatisticsText,
                           "wait off",
                           "message Import finished.",
                       }));
  ASSERT_EQ(ui.fileDialogs.size(), 2u);
  EXPECT_EQ(Filters(ui.fileDialogs[0]), "Database files 1.0 (*.db)|*.db|All files (*.*)|*.*|db");
  EXPECT_EQ(Filters(ui.fileDialogs[1]),
            "Database files 1.1 or higher (*.db)|*.db|All files (*.*)|*.*|db");
  ASSERT_EQ(ui.messages.size(), 3u);
  EXPECT_EQ(ui.messages[0].buttons, CMessageButtons::kYesNoCancel);
  EXPECT_EQ(ui.messages[0].icon, CMessageIcon::kQuestion);
  EXPECT_TRUE(ui.messages[1].defaultIsNo);
  EXPECT_EQ(ui.messages[1].buttons, CMessageButtons::kYesNoCancel);
  EXPECT_EQ(ui.messages[2].icon, CMessageIcon::kInformation);
  EXPECT_EQ(ui.statusTexts.front(), "Importing table advertisers \\");
  EXPECT_EQ(ui.statusTexts.back(), "Ready");
}

// Cancelled dialogs and an unconfirmed import open nothing, write nothing
// and log nothing.
TEST_F(ImportRunTest, EndsWithNothingDoneUnlessConfirmed) {
  const struct {
    const char* name;
    bool source;
    bool target;
    CMessageAnswer confirm;
    size_t events;
  } cases[] = {
      {"source dialog cancelled", false, true, CMessageAnswer::kYes, 1},
      {"target dialog cancelled", true, false, CMessageAnswer::kYes, 2},
      {"No at the confirmation", true, true, CMessageAnswer::kNo, 3},
      {"Cancel at the confirmation", true, true, CMessageAnswer::kCancel, 3},
  };
  const std::string before = FileBytes(NewPath());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CScriptedImportUi ui = Ui();
    ui.sourcePath = c.source ? OldPath() : "";
    ui.targetPath = c.target ? NewPath() : "";
    ui.confirmAnswer = c.confirm;
    EXPECT_EQ(RunImport(&ui).state, CImportOutcome::State::kCancelled);
    EXPECT_EQ(ui.events.size(), c.events);
    EXPECT_TRUE(ui.statusTexts.empty());
    EXPECT_EQ(FileBytes(NewPath()), before);
    EXPECT_TRUE(LogLines(LogDir()).empty());
  }
}

// The copiers would empty the very tables they read: the same file under
// any name is refused before it is opened.
TEST_F(ImportRunTest, RefusesToImportAFileIntoItself) {
  const std::string link = Root() + "/link.db";
  std::filesystem::create_symlink(OldPath(), link);
  const std::string before = FileBytes(OldPath());
  for (const std::string& target : {OldPath(), link, Root() + "/./old.db"}) {
    SCOPED_TRACE(target);
    CScriptedImportUi ui = Ui();
    ui.targetPath = target;
    EXPECT_EQ(RunImport(&ui).state, CImportOutcome::State::kRefusedSameFile);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].kind, CMessageRequest::Kind::kSameFile);
    EXPECT_EQ(ui.messages[0].icon, CMessageIcon::kError);
    EXPECT_NE(ui.messages[0].text.find(OldPath()), std::string::npos);
    EXPECT_TRUE(ui.statusTexts.empty());
    EXPECT_EQ(FileBytes(OldPath()), before);
  }
}

// A file that is no database fails each copier that needs it; the run
// still ends as usual.
TEST_F(ImportRunTest, ASourceThatIsNoDatabaseFailsEveryCopierAndTheRunEnds) {
  const std::string text = Root() + "/notes.db";
  Exec(NewPath(), "INSERT INTO campaign_zones VALUES (9, 9, 0)");
  FILE* file = fopen(text.c_str(), "w");
  ASSERT_NE(file, nullptr);
  fputs("these are notes, not a database; they are long enough to have a header\n", file);
  fclose(file);
  CScriptedImportUi ui = Ui();
  ui.sourcePath = text;
  const CImportOutcome outcome = RunImport(&ui);
  EXPECT_EQ(outcome.state, CImportOutcome::State::kFinished);
  EXPECT_EQ(outcome.failedTables.size(), 14u);
  EXPECT_EQ(ui.statusTexts.back(), "Ready");
  EXPECT_EQ(ui.messages.back().text.rfind("Import finished.\n\nNot imported (each table left as it was; the log "
                                          "says why): advertisers banner_types ",
                                          0),
            0u)
      << ui.messages.back().text;
  EXPECT_EQ(TableRows(NewPath(), "campaign_zones"), (CRows{{"9", "9", "0"}}));
}

// Without a log folder the closing message says why: for a file that did
// not open, what the open met, not what each table then met.
TEST_F(ImportRunTest, WithoutALogTheClosingMessageNamesWhyAFileDidNotOpen) {
  const std::string notes = Root() + "/notes.db";
  std::ofstream(notes) << "these are notes, not a database; they are long enough to have a header\n";
  std::filesystem::remove_all(LogDir());
  for (const bool sourceIsNotes : {true, false}) {
    SCOPED_TRACE(sourceIsNotes ? "source" : "target");
    CScriptedImportUi ui = Ui();
    (sourceIsNotes ? ui.sourcePath : ui.targetPath) = notes;

    RunImport(&ui);

    const std::string& text = ui.messages.back().text;
    EXPECT_NE(text.find("\nadvertisers: " + notes + ": SQLite Error: 26 Msg: file is not a database"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\ncampaign_zones: " + notes + ": SQLite Error: 26"), std::string::npos) << text;
    EXPECT_EQ(text.find("not open"), std::string::npos) << text;
  }
}

// The closing message names the tables left as they were and counts the
// skipped rows by table; without a log folder it says why each table failed
// and why each row was skipped.
TEST_F(ImportRunTest, TheClosingMessageCountsTheSkippedRowsAndSaysWhyWithoutALog) {
  Exec(OldPath(),
       "UPDATE banner_types SET banner_type_width = 70000 WHERE banner_type_id = 2;"
       "UPDATE banners SET banner_flag_id = -1 WHERE banner_id = 1;"
       "UPDATE banners SET banner_flag_id = 300 WHERE banner_id = 2;"
       "DROP TABLE zones");
  const std::string counts =
      "Rows skipped for a value that does not fit, or with a row they belong to: banner_types 1, banners 2, "
      "banner_weights 3.\n";
  CScriptedImportUi ui = Ui();
  const CImportOutcome outcome = RunImport(&ui);
  EXPECT_EQ(outcome.skippedRows.size(), 6u);
  EXPECT_EQ(ui.messages.back().text, "Import finished.\n\nNot imported (each table left as it was; the log says "
                                     "why): zones.\n\n" + counts + "The log in " + LogDir() + " names each of them.");

  std::filesystem::remove_all(LogDir());
  CScriptedImportUi again = Ui();
  RunImport(&again);
  EXPECT_EQ(again.messages.back().text,
            "Import finished.\n\nNot imported (each table left as it was). There is no log folder " + LogDir() +
                " to say why, so here it is:\nzones: SQLite Error: 1 Msg: SQL logic error Description: no such "
                "table: zones\n\n" + counts + "There is no log folder " + LogDir() + " to name them in:\n" +
                "banner_types row banner_type_id=2 skipped: banner_type_width \"70000\" is out of range\n"
                "banners row banner_id=1 skipped: banner_flag_id \"-1\" is out of range\n"
                "banners row banner_id=2 skipped: its banner_types row banner_type_id=2 was skipped "
                "(banner_type_width \"70000\" is out of range)\n"
                "banner_weights row object_id=1, object_type_id=2, banner_id=1 skipped: its banners row banner_id=1 "
                "was skipped (banner_flag_id \"-1\" is out of range)\n"
                "banner_weights row object_id=1, object_type_id=2, banner_id=2 skipped: its banners row banner_id=2 "
                "was skipped (its banner_types row banner_type_id=2 was skipped (banner_type_width \"70000\" is out "
                "of range))\n"
                "banner_weights row object_id=1, object_type_id=3, banner_id=1 skipped: its banners row banner_id=1 "
                "was skipped (banner_flag_id \"-1\" is out of range)");
}

// Run as root, Drumlet writes nothing through a link the log folder's owner
// put under the name of the hour's file. The reasons then reach no log,
// and the closing message says so and gives them itself.
TEST_F(ImportRunTest, WhenTheLogRefusesItsHourFileTheClosingMessageGivesTheReasons) {
  if (geteuid() != 0) GTEST_SKIP() << "only root's log lines refuse another account's links";
  Exec(OldPath(), "UPDATE banner_types SET banner_type_width = 70000 WHERE banner_type_id = 2; DROP TABLE zones");
  const passwd* other = getpwnam("nobody");
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(chown(LogDir().c_str(), other->pw_uid, other->pw_gid), 0);
  const std::string secret = Root() + "/shadow";
  std::ofstream(secret) << "root's own\n";
  for (const std::string& hour : HourLogPaths(LogDir())) std::filesystem::create_symlink(secret, hour);
  CScriptedImportUi ui = Ui();

  RunImport(&ui);

  EXPECT_EQ(FileBytes(secret), "root's own\n");
  const std::string& text = ui.messages.back().text;
  EXPECT_NE(text.find("Not imported (each table left as it was). The log file of this hour in " + LogDir() +
                      " could not be written to say why, so here it is:\nzones: SQLite Error: 1"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("The log file of this hour in " + LogDir() +
                      " could not be written to name them, so here they are:\nbanner_types row banner_type_id=2 "
                      "skipped: banner_type_width \"70000\" is out of range\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("names each of them"), std::string::npos) << text;
}

// A row that belongs to a skipped row goes with it, named with that row's
// reason: nothing imported points at a row that was not.
TEST_F(ImportRunTest, SkipsTheRowsThatBelongToASkippedRow) {
  Exec(OldPath(), "UPDATE advertisers SET write_dt = 'no date' WHERE ad_id = 1");
  CScriptedImportUi ui = Ui();
  const CImportOutcome outcome = RunImport(&ui);
  ASSERT_EQ(outcome.skippedRows.size(), 8u);
  const std::string advertiser = outcome.skippedRows[0].reason;
  const std::string why = advertiser.substr(advertiser.find("skipped: ") + 9);
  const std::string order = "orders row order_id=1 skipped: its advertisers row ad_id=1 was skipped (" + why + ")";
  const std::string campaign = "campaigns row camp_id=1 skipped: its orders row order_id=1 was skipped (its "
                               "advertisers row ad_id=1 was skipped (" + why + "))";
  EXPECT_EQ(outcome.skippedRows[1].reason, order);
  EXPECT_EQ(outcome.skippedRows[4].reason,
            "banner_weights row object_id=1, object_type_id=3, banner_id=1 skipped: " +
                campaign.substr(campaign.find("its ")));
  EXPECT_EQ(outcome.skippedRows[5].reason, campaign);
  EXPECT_EQ(outcome.skippedRows[6].reason.rfind("campaign_zones row camp_id=1, zone_id=1, camp_zone_locked=-1 "
                                                "skipped: its campaigns row camp_id=1 was skipped (", 0),
            0u);
  EXPECT_NE(ui.messages.back().text.find(": advertisers 1, orders 1, banner_weights 3, campaigns 1, "
                                         "campaign_zones 2.\n"),
            std::string::npos)
      << ui.messages.back().text;
  const std::vector<std::string> logged = LogLines(LogDir());
  EXPECT_NE(std::find(logged.begin(), logged.end(), order + "\r"), logged.end());
  EXPECT_EQ(Query(NewPath(), "SELECT COUNT(*) FROM orders WHERE ad_id NOT IN (SELECT ad_id FROM advertisers)"),
            (CRows{{"0"}}));
  EXPECT_EQ(Query(NewPath(), "SELECT COUNT(*) FROM campaign_zones WHERE camp_id NOT IN (SELECT camp_id FROM "
                             "campaigns)"),
            (CRows{{"0"}}));
  EXPECT_EQ(Query(NewPath(), "SELECT camp_id FROM campaigns"), (CRows{{"2"}}));
}

// A page whose masters do not lead to a top page is left out, and so is
// what hangs on it: its zones, their campaigns and what those own.
TEST_F(ImportRunTest, LeavesOutTheZonesOfAPageLeftOutWithTheirCampaigns) {
  // The sample's page 5 names a master the file does not hold.
  Exec(OldPath(), "UPDATE zones SET page_id = 5 WHERE zone_id = 1");
  CScriptedImportUi ui = Ui();

  const CImportOutcome outcome = RunImport(&ui);

  const std::string page = "its pages row page_id=5 was skipped (its page_master_id 99 does not lead to a top page)";
  const std::string zone = "its zones row zone_id=1 was skipped (" + page + ")";
  const std::string campaign = "its campaigns row camp_id=1 was skipped (" + zone + ")";
  std::vector<std::string> reasons;
  for (const CSkippedRow& row : outcome.skippedRows) reasons.push_back(row.reason);
  EXPECT_EQ(reasons, (std::vector<std::string>{
                         "banner_weights row object_id=1, object_type_id=2, banner_id=1 skipped: " + campaign,
                         "banner_weights row object_id=1, object_type_id=2, banner_id=2 skipped: " + campaign,
                         "zones row zone_id=1 skipped: " + page,
                         "campaigns row camp_id=1 skipped: " + zone,
                         "campaign_zones row camp_id=1, zone_id=1, camp_zone_locked=-1 skipped: " + campaign,
                         "campaign_zones row camp_id=1, zone_id=2, camp_zone_locked=0 skipped: " + campaign,
                     }));
  EXPECT_EQ(LogLines(LogDir()).size(), reasons.size());
  EXPECT_NE(ui.messages.back().text.find(": banner_weights 2, zones 1, campaigns 1, campaign_zones 2.\n"),
            std::string::npos)
      << ui.messages.back().text;
  EXPECT_EQ(Query(NewPath(), "SELECT zone_id FROM zones ORDER BY 1"), (CRows{{"2"}, {"3"}}));
  EXPECT_EQ(Query(NewPath(), "SELECT camp_id FROM campaigns"), (CRows{{"2"}}));
}

// A banner weight names its order or campaign by object id and type. It
// goes with a skipped owner too, though the campaigns are copied after the
// weights.
TEST_F(ImportRunTest, SkipsTheBannerWeightsOfASkippedOrderOrCampaign) {
  const std::string campaign = "its campaigns row camp_id=1 was skipped (";
  const std::string order = "its orders row order_id=1 was skipped (order_paid \"abc\" is not a number)";
  const std::string ofCampaign = "banner_weights row object_id=1, object_type_id=2, banner_id=";
  const std::string ofOrder = "banner_weights row object_id=1, object_type_id=3, banner_id=1 skipped: ";
  const struct {
    const char* name;
    const char* oldSql;
    std::string why;  // the campaign's reason
    std::vector<std::string> skipped;
    CRows kept;  // object_id, object_type_id
  } cases[] = {
      {"a campaign with a bad value", "UPDATE campaigns SET camp_from_dt = '15.01.2003' WHERE camp_id = 1",
       "camp_from_dt \"15.01.2003\" is not a date)", {}, {{"1", "3"}}},
      {"a campaign of a skipped zone", "UPDATE zones SET zone_master_zones_active = 70000 WHERE zone_id = 1",
       "its zones row zone_id=1 was skipped (zone_master_zones_active \"70000\" is out of range))", {},
       {{"1", "3"}}},
      {"an order with a bad value, and its campaign", "UPDATE orders SET order_paid = 'abc' WHERE order_id = 1",
       order + ")", {ofOrder + order}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Exec(OldPath(), c.oldSql);
    CScriptedImportUi ui = Ui();
    const CImportOutcome outcome = RunImport(&ui);

    std::vector<std::string> expected = {ofCampaign + "1 skipped: " + campaign + c.why,
                                         ofCampaign + "2 skipped: " + campaign + c.why};
    expected.insert(expected.end(), c.skipped.begin(), c.skipped.end());
    std::vector<std::string> weights;
    for (const CSkippedRow& row : outcome.skippedRows) {
      if (row.table == "banner_weights") weights.push_back(row.reason);
    }
    EXPECT_EQ(weights, expected);
    const std::vector<std::string> logged = LogLines(LogDir());
    for (const std::string& line : expected) {
      EXPECT_NE(std::find(logged.begin(), logged.end(), line + "\r"), logged.end()) << line;
    }
    EXPECT_NE(ui.messages.back().text.find("banner_weights " + std::to_string(expected.size())), std::string::npos)
        << ui.messages.back().text;
    EXPECT_EQ(Query(NewPath(), "SELECT object_id, object_type_id FROM banner_weights ORDER BY 1, 2"), c.kept);
  }
}

// A weight may belong to any kind of object; whichever kind was left out,
// its weights are left out with it and named, whether the object's table is
// copied before the weights (advertisers, banners) or after them (zones,
// pages).
TEST_F(ImportRunTest, SkipsTheBannerWeightsOfEveryKindOfObjectLeftOut) {
  const struct {
    const char* name;
    const char* weight;  // object_id, object_type_id of a weight for banner 1
    const char* leaveOut;
    const char* owner;  // the start of the reason
  } cases[] = {
      {"a zone left out with its page", "1, 1", "UPDATE zones SET page_id = 5 WHERE zone_id = 1",
       "its zones row zone_id=1 was skipped (its pages row page_id=5 was skipped"},
      {"a page left out", "3, 6", "UPDATE pages SET page_master_id = 99 WHERE page_id = 3",
       "its pages row page_id=3 was skipped (its page_master_id 99"},
      {"an advertiser with a bad value", "2, 5", "UPDATE advertisers SET write_dt = 'no date' WHERE ad_id = 2",
       "its advertisers row ad_id=2 was skipped (write_dt"},
      {"a banner with a bad value", "2, 4", "UPDATE banners SET banner_flag_id = 300 WHERE banner_id = 2",
       "its banners row banner_id=2 was skipped (banner_flag_id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Exec(OldPath(), std::string("INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight, "
                                "writer_id, write_dt) VALUES (") +
                        c.weight + ", 1, 4, 1, '2003-01-16 10:05:00');" + c.leaveOut);
    CScriptedImportUi ui = Ui();
    const CImportOutcome outcome = RunImport(&ui);

    const std::string skipped = std::string("banner_weights row object_id=") +
                                std::string(c.weight).replace(std::string(c.weight).find(", "), 2, ", object_type_id=") +
                                ", banner_id=1 skipped: " + c.owner;
    const auto named = std::find_if(outcome.skippedRows.begin(), outcome.skippedRows.end(),
                                    [&](const CSkippedRow& row) { return row.reason.rfind(skipped, 0) == 0; });
    ASSERT_NE(named, outcome.skippedRows.end()) << skipped;
    const std::vector<std::string> logged = LogLines(LogDir());
    EXPECT_NE(std::find(logged.begin(), logged.end(), named->reason + "\r"), logged.end());
    EXPECT_EQ(Query(NewPath(), std::string("SELECT COUNT(*) FROM banner_weights WHERE object_id || ', ' || "
                                           "object_type_id = '") + c.weight + "'"),
              (CRows{{"0"}}));
  }
}

// The old file is only read: its bytes stay as they were, its journal mode
// included, and an empty file does not become a database.
TEST_F(ImportRunTest, LeavesTheSourceFileAsItWas) {
  Exec(OldPath(), "PRAGMA journal_mode = DELETE");
  const std::string empty = Root() + "/empty.db";
  std::ofstream{empty};
  for (const std::string& source : {OldPath(), empty}) {
    SCOPED_TRACE(source);
    const std::string before = FileBytes(source);
    CScriptedImportUi ui = Ui();
    ui.sourcePath = source;
    ui.statisticsAnswer = CMessageAnswer::kYes;
    EXPECT_EQ(RunImport(&ui).state, CImportOutcome::State::kFinished);
    EXPECT_EQ(FileBytes(source), before);
    EXPECT_FALSE(std::filesystem::exists(source + "-wal"));
  }
}

// Sets the file's immutable flag for the life of the object: even root may
// then not write it, as on read-only media.
class CImmutableFile {
 public:
  explicit CImmutableFile(const std::string& path) : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    int flags = 0;
    m_set = m_fd >= 0 && ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= FS_IMMUTABLE_FL) != 0 &&
            ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ~CImmutableFile() {
    int flags = 0;
    if (m_set && ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
    }
    if (m_fd >= 0) close(m_fd);
  }
  CImmutableFile(const CImmutableFile&) = delete;
  CImmutableFile& operator=(const CImmutableFile&) = delete;
  bool IsSet() const { return m_set; }

 private:
  int m_fd;
  bool m_set = false;
};

TEST_F(ImportRunTest, ImportsASourceNobodyMayWrite) {
  const CRows advertisers = TableRows(OldPath(), "advertisers");
  // An old file keeps the rollback journal, which reading alone never changes.
  Exec(OldPath(), "PRAGMA journal_mode = DELETE");
  CImportOutcome outcome;
  {
    CImmutableFile immutable(OldPath());
    if (!immutable.IsSet()) GTEST_SKIP() << "the file system keeps no immutable flag, or we may not set it";
    CScriptedImportUi ui = Ui();
    ui.statisticsAnswer = CMessageAnswer::kYes;
    outcome = RunImport(&ui);
  }
  EXPECT_TRUE(outcome.failedTables.empty()) << ::testing::PrintToString(outcome.failedTables);
  EXPECT_TRUE(LogLines(LogDir()).empty()) << ::testing::PrintToString(LogLines(LogDir()));
  EXPECT_EQ(TableRows(NewPath(), "advertisers"), advertisers);
}

// Rows committed to an old file in write-ahead-log mode that still sit in
// its "-wal", and the file and its journal copied as they were into a
// folder nobody may write (the immutable flag stops root too).
class SourceWithJournalTest : public CImportTest {
 protected:
  void SetUp() override {
    CImportTest::SetUp();
    m_media = Root() + "/media";
    std::filesystem::create_directories(m_media);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(OldPath().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                           "INSERT INTO advertisers (ad_id, ad_name, writer_id, write_dt) "
                           "VALUES (77, 'Only in the journal', 1, '2003-01-15 00:00:00')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Copied while the writer still holds the file: its close would move
    // the rows into the file.
    for (const char* suffix : {"", "-wal"}) {
      std::filesystem::copy_file(OldPath() + suffix, SourcePath() + suffix);
    }
    sqlite3_close(db);
  }

  std::string SourcePath() const { return m_media + "/old.db"; }
  CImportOutcome ImportFromMedia() {
    CImmutableFile immutable(m_media);
    if (!immutable.IsSet()) return {};
    CScriptedImportUi ui = Ui();
    ui.sourcePath = SourcePath();
    return RunImport(&ui);
  }

  std::string m_media;
};

TEST_F(SourceWithJournalTest, ReadsTheRowsTheJournalHoldsWhereNobodyMayWrite) {
  const std::string file = FileBytes(SourcePath());
  const std::string journal = FileBytes(SourcePath() + "-wal");

  const CImportOutcome outcome = ImportFromMedia();

  if (outcome.state == CImportOutcome::State::kCancelled) GTEST_SKIP() << "no immutable flag here";
  EXPECT_TRUE(outcome.failedTables.empty()) << ::testing::PrintToString(outcome.failedTables);
  EXPECT_EQ(Query(NewPath(), "SELECT ad_name FROM advertisers WHERE ad_id = 77"), (CRows{{"Only in the journal"}}));
  EXPECT_EQ(FileBytes(SourcePath()), file);
  EXPECT_EQ(FileBytes(SourcePath() + "-wal"), journal);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(m_media)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"old.db", "old.db-wal"}));
}

TEST_F(SourceWithJournalTest, SaysSoWhenTheJournalCannotBeRead) {
  // Something stands where the journal belongs that cannot be read as one.
  std::filesystem::remove(SourcePath() + "-wal");
  std::filesystem::create_directory(SourcePath() + "-wal");
  const CRows advertisers = TableRows(NewPath(), "advertisers");

  const CImportOutcome outcome = ImportFromMedia();

  if (outcome.state == CImportOutcome::State::kCancelled) GTEST_SKIP() << "no immutable flag here";
  EXPECT_EQ(outcome.failedTables.size(), 14u) << ::testing::PrintToString(outcome.failedTables);
  EXPECT_EQ(TableRows(NewPath(), "advertisers"), advertisers);
  const std::vector<std::string> logged = LogLines(LogDir());
  ASSERT_FALSE(logged.empty());
  EXPECT_NE(logged.front().find(SourcePath() + "-wal cannot be copied"), std::string::npos) << logged.front();
}

class ImportSettingsTest : public CImportTest {
 protected:
  CRegistry Registry() { return CRegistry::ForMachineRoot(); }
};

// A first installation takes the absence of the keys for "never set up".
TEST_F(ImportSettingsTest, ReadingTheSettingsCreatesNoKey) {
  CScriptedImportUi ui = Ui();
  RunImport(&ui);
  CRegistry registry = Registry();
  EXPECT_EQ(registry.KeyExists(RegHive::kLocalMachine, "SOFTWARE\\Quorvel\\Velmora\\Connection"),
            RegStatus::kNotFound);
  EXPECT_EQ(registry.KeyExists(RegHive::kLocalMachine, "SOFTWARE\\Quorvel\\Velmora\\Parameters"),
            RegStatus::kNotFound);
}

TEST_F(ImportSettingsTest, TheLogGoesWhereTheSettingsSayAtEveryRun) {
  CRegistry registry = Registry();
  const std::string logDir = Root() + "/elsewhere";
  std::filesystem::create_directories(logDir);
  ASSERT_EQ(registry.WriteString(RegHive::kLocalMachine, "SOFTWARE\\Quorvel\\Velmora\\Parameters",
                                 "LogDir", logDir),
            RegStatus::kOk);
  Exec(OldPath(), "DROP TABLE zones");
  CScriptedImportUi ui = Ui();
  RunImport(&ui);
  EXPECT_EQ(LogLines(logDir).size(), 1u);
  EXPECT_TRUE(LogLines(LogDir()).empty());
}

}  // namespace
}  // namespace velmora
