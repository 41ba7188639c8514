// The drumlet program's command-line form, run as a separate process on
// real database files.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/process_test_support.h"
#include "tools/import/import_test_support.h"

namespace velmora {
namespace {

using testing::CImportTest;
using testing::CRows;

class DrumletCommandLineTest : public CImportTest {
 protected:
  // Runs the built program with `args` after its path and returns its exit code and both outputs;
  // each call overwrites out.txt and err.txt under Root().
  ProgramResult Drumlet(const std::vector<std::string>& args) {
    std::vector<std::string> argv{DRUMLET_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = Root() + "/out.txt";
    const std::string err = Root() + "/err.txt";
    ProgramResult result;
    // The files are read only after the process has exited, so they hold its whole output.
    result.exitCode = WaitForExit(Spawn(argv, out, err));
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
  }
};

TEST_F(DrumletCommandLineTest, ImportsWithOneProgressLinePerTable) {
  const ProgramResult result = Drumlet({"--from", OldPath(), "--to", NewPath()});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Standard error is a file here, not a terminal, so each table gives just its first status text
  // (the one ending in a backslash), in copy order, followed by "Ready" and the closing text.
  EXPECT_EQ(result.err,
            "Importing table advertisers \\\n"
            "Importing table banner_types \\\n"
            "Importing table banners \\\n"
            "Importing table object_types \\\n"
            "Importing table orders \\\n"
            "Importing table banner_weights \\\n"
            "Importing table pages \\\n"
            "Importing table pages_tree \\\n"
            "Importing table page_capacities \\\n"
            "Importing table page_capacities_day \\\n"
            "Importing table page_positions \\\n"
            "Importing table zones \\\n"
            "Importing table campaigns \\\n"
            "Importing table campaign_zones \\\n"
            "Ready\n"
            "Import finished.\n");
  EXPECT_EQ(Query(NewPath(), "SELECT COUNT(*) FROM campaigns"), (CRows{{"2"}}));
  // Without --stats the statistics prompt is answered No, so no stats rows reach the target.
  EXPECT_TRUE(TableRows(NewPath(), "stats").empty());
}

TEST_F(DrumletCommandLineTest, ReplacesTheStatisticsOnlyWithStats) {
  // A target stats row that the source does not have shows whether the statistics are replaced.
  Exec(NewPath(), "INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt) VALUES "
                  "(77, 2, 1, '2010-01-01 00:00:00')");
  ASSERT_EQ(Drumlet({"--from", OldPath(), "--to", NewPath()}).exitCode, 0);
  // A run without --stats leaves the target's statistics untouched.
  EXPECT_EQ(Query(NewPath(), "SELECT object_id FROM stats"), (CRows{{"77"}}));

  const ProgramResult result = Drumlet({"--stats", "--from", OldPath(), "--to", NewPath()});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // stat_details reports a single waiting text instead of per-row progress.
  EXPECT_NE(result.err.find("Importing table stat_details... wait please\n"), std::string::npos);
  // With --stats the target ends up with exactly the source's rows, so row 77 is gone.
  EXPECT_EQ(TableRows(NewPath(), "stats"), TableRows(OldPath(), "stats"));
  EXPECT_EQ(TableRows(NewPath(), "stat_details"), TableRows(OldPath(), "stat_details"));
}

TEST_F(DrumletCommandLineTest, ExitCodesTellUsageRefusalAndFailedTables) {
  // Without this table in the source only its copier fails, giving the last case exit code 3 while
  // every other table is copied.
  Exec(OldPath(), "DROP TABLE banner_weights");
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* says;  // on standard output for help, else on standard error
  } cases[] = {
      {{"--help"}, 0, "drumlet --from OLD --to NEW [--stats]"},
      {{"--from", OldPath()}, 1, "both --from and --to are needed"},
      {{"--from", OldPath(), "--to", NewPath(), "--force"}, 1, "unknown argument: --force"},
      {{"--from", OldPath(), "--to", Root() + "/missing.db"}, 1, "no such file: "},
      {{"--from", OldPath(), "--to", OldPath()}, 2, "cannot be imported into itself"},
      {{"--from", OldPath(), "--to", NewPath()}, 3,
       "Not imported (each table left as it was; the log says why): banner_weights.\n"},
  };
  for (const auto& c : cases) {
    // The last argument tells the cases apart in a failure message.
    SCOPED_TRACE(c.args.back());
    const ProgramResult result = Drumlet(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode);
    // Only help writes to standard output; every other case, success or not, writes to standard
    // error.
    EXPECT_NE((c.exitCode == 0 ? result.out : result.err).find(c.says), std::string::npos)
        << result.out << result.err;
  }
  // Only the run that got to copy logged: the one failed table's line.
  EXPECT_EQ(LogLines(LogDir()).size(), 1u);
}

// A skipped row makes the import incomplete; without a log folder its
// reason goes to standard error.
TEST_F(DrumletCommandLineTest, ASkippedRowIsNamedOnStandardErrorWithoutALogFolder) {
  // A value too large for the target's column makes that row skipped, not the table failed.
  Exec(OldPath(), "UPDATE advertisers SET ad_id = 3000000000 WHERE ad_id = 2");
  // With no log folder the skip reasons must appear in the closing text on standard error.
  std::filesystem::remove_all(LogDir());

  const ProgramResult result = Drumlet({"--from", OldPath(), "--to", NewPath()});

  EXPECT_EQ(result.exitCode, 3);
  EXPECT_NE(result.err.find("Rows skipped for a value that does not fit, or with a row they belong to: advertisers 1.\n"
                            "There is no log folder " + LogDir() + " to name them in:\n"
                            "advertisers row ad_id=3000000000 skipped: ad_id \"3000000000\" is out of range\n"),
            std::string::npos)
      << result.err;
  // Only the rows that fit are copied; the skipped advertiser is left out.
  EXPECT_EQ(Query(NewPath(), "SELECT COUNT(*) FROM advertisers"), (CRows{{"2"}}));
}

}  // namespace
}  // namespace velmora
