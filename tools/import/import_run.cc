/*
 * Runs the import as a wizard over an IImportUi. OnImportWizard asks for both files, refuses a
 * file imported into itself, and asks for confirmation. Copy then opens the two files, runs the
 * table copiers in a fixed order and, if asked, the statistics copiers, recording failed tables,
 * skipped rows and whether the log took every line. ImportFinishedText turns that outcome into the
 * closing message, listing the reasons itself when no log holds them. The window and the command
 * line share this flow by implementing the UI's calls differently.
 */
#include "tools/import/import_run.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "shared/db/ado_connection.h"
#include "shared/log/log_line_copies.h"
#include "shared/settings/configuration.h"
#include "tools/import/table_copiers.h"

namespace velmora {

const char* const kImportStatisticsText =
    "Do you want to import the statistics now?\n\nThis can take a lot of time. More effective "
    "way is to import the data manually by drag and drop from source to target table.";
const char* const kImportFinishedText = "Import finished.";
const char* const kReadyText = "Ready";

namespace {

// The source and the target are both database files.
constexpr const char* kFileProvider = "SQLite";

CFileDialogRequest FileDialog(CFileDialogRequest::Role role, const char* title,
                              const char* filter) {
  CFileDialogRequest request;
  request.role = role;
  request.title = title;
  // Each filter pairs a description with its pattern; the second lets any file be chosen.
  request.filters = {{filter, "*.db"}, {"All files (*.*)", "*.*"}};
  request.defaultExtension = "db";
  return request;
}

bool IsWritableDirectory(const std::string& path) {
  std::error_code error;
  // The folder must exist and be writable by this process.
  return std::filesystem::is_directory(path, error) && access(path.c_str(), W_OK) == 0;
}

// Runs one copier; a failed one is listed in `outcome` with the first line
// it logged, which the closing message shows when no log folder takes it,
// or with `cause` when that is known to be why (a file that did not open).
bool CopyKeepingWhy(const char* table, const std::function<bool()>& copy, CImportOutcome* outcome,
                    const std::string& cause) {
  // Created before the copy runs, so it holds the lines the copier logs.
  CLogLineCopies logged;
  if (copy()) return true;
  outcome->failedTables.push_back(table);
  // A known open failure wins; otherwise the first logged line, or an empty reason, which the
  // closing text shows as the table name alone.
  outcome->failureReasons.push_back(!cause.empty()           ? cause
                                    : logged.Lines().empty() ? std::string()
                                                             : logged.Lines().front());
  return false;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  // A missing file makes equivalent report an error, which counts as not the same; different paths
  // to one file (a link, a relative name) count as the same.
  return std::filesystem::equivalent(a, b, error) && !error;
}

// *why: the path and the first line the open logged, when it failed.
std::unique_ptr<CAdoConnection> OpenFile(const std::string& path, ConnectModeEnum mode, std::string* why) {
  auto connection = std::make_unique<CAdoConnection>();
  // A failure is logged by the connection, which then stays closed; every
  // copier that needs it fails in turn and the run still ends normally.
  CLogLineCopies logged;
  // Open is tried only when the provider and the mode could both be set.
  if (connection->SetProvider(kFileProvider) && connection->SetMode(mode)) connection->Open(path, "", "", -1);
  // Gives, for example, "/tmp/old.db: " followed by the open's first logged line; nothing is set
  // when the open logged nothing.
  if (!connection->IsOpen() && !logged.Lines().empty()) *why = path + ": " + logged.Lines().front();
  return connection;
}

}  // namespace

CFileDialogRequest SourceFileDialog() {
  return FileDialog(CFileDialogRequest::Role::kSource, "Import from file",
                    "Database files 1.0 (*.db)");
}

CFileDialogRequest TargetFileDialog() {
  return FileDialog(CFileDialogRequest::Role::kTarget, "Import to file",
                    "Database files 1.1 or higher (*.db)");
}

std::string ConfirmImportText(const std::string& sourcePath, const std::string& targetPath) {
  return "Start import from file \"" + sourcePath + "\" to file \"" + targetPath + "\".";
}

std::string ImportFinishedText(const CImportOutcome& outcome, const std::string& logDir) {
  using Reasons = CImportOutcome::Reasons;
  const bool logged = outcome.reasons == Reasons::kLogged;
  // Both texts end in "to ", so each continues with "say why" or "name them".
  const std::string noLog = outcome.reasons == Reasons::kNoLogFolder
                                ? "There is no log folder " + logDir + " to "
                                : "The log file of this hour in " + logDir + " could not be written to ";
  std::string text = kImportFinishedText;
  if (!outcome.failedTables.empty() && logged) {
    text += "\n\nNot imported (each table left as it was; the log says why):";
    for (const std::string& table : outcome.failedTables) text += " " + table;
    text += ".";
  } else if (!outcome.failedTables.empty()) {
    text += "\n\nNot imported (each table left as it was). " + noLog + "say why, so here it is:";
    for (size_t i = 0; i < outcome.failedTables.size(); ++i) {
      // Guarded because there may be fewer reasons than failed tables.
      const std::string& why = i < outcome.failureReasons.size() ? outcome.failureReasons[i] : std::string();
      text += "\n" + outcome.failedTables[i] + (why.empty() ? std::string() : ": " + why);
    }
  }
  if (outcome.skippedRows.empty()) return text;
  // The counts by table, in the order the tables were met.
  std::vector<std::pair<std::string, size_t>> counts;
  for (const CSkippedRow& row : outcome.skippedRows) {
    // Consecutive rows of one table are counted together: advertisers, advertisers, banners gives
    // "advertisers 2, banners 1".
    if (counts.empty() || counts.back().first != row.table) counts.emplace_back(row.table, 0);
    ++counts.back().second;
  }
  text += "\n\nRows skipped for a value that does not fit, or with a row they belong to:";
  for (size_t i = 0; i < counts.size(); ++i) {
    text += (i == 0 ? " " : ", ") + counts[i].first + " " + std::to_string(counts[i].second);
  }
  text += ".";
  if (logged) return text + "\nThe log in " + logDir + " names each of them.";
  text += "\n" + noLog + (outcome.reasons == Reasons::kNoLogFolder ? "name them in:" : "name them, so here they are:");
  // At most kShownSkipReasons reasons are listed, and the rest are only counted in the line that
  // follows.
  const size_t shown = std::min(outcome.skippedRows.size(), kShownSkipReasons);
  for (size_t i = 0; i < shown; ++i) text += "\n" + outcome.skippedRows[i].reason;
  if (shown < outcome.skippedRows.size()) {
    text += "\n... and " + std::to_string(outcome.skippedRows.size() - shown) + " more.";
  }
  return text;
}

CImportOutcome CImportWizard::OnImportWizard() {
  CImportOutcome outcome;
  std::string sourcePath;
  std::string targetPath;
  // A cancelled file choice returns the outcome as constructed, with nothing copied and no message
  // shown.
  if (!ChooseFiles(&sourcePath, &targetPath)) return outcome;
  if (SameFile(sourcePath, targetPath)) {
    CMessageRequest refusal;
    refusal.kind = CMessageRequest::Kind::kSameFile;
    refusal.text = "The file \"" + sourcePath + "\" cannot be imported into itself. " +
                   "Choose another file to import to.";
    refusal.icon = CMessageIcon::kError;
    m_pUi->ShowMessage(refusal);
    outcome.state = CImportOutcome::State::kRefusedSameFile;
    return outcome;
  }
  CMessageRequest confirm;
  confirm.kind = CMessageRequest::Kind::kConfirmImport;
  confirm.text = ConfirmImportText(sourcePath, targetPath);
  confirm.icon = CMessageIcon::kQuestion;
  confirm.buttons = CMessageButtons::kYesNoCancel;
  // No or Cancel stops before anything is opened.
  if (m_pUi->ShowMessage(confirm) != CMessageAnswer::kYes) return outcome;

  m_pUi->BeginWaitCursor();
  std::string logDir;
  outcome = Copy(sourcePath, targetPath, &logDir);
  m_pUi->EndWaitCursor();
  // The status returns to Ready before the closing message appears.
  m_pUi->SetStatusText(kReadyText);

  CMessageRequest finished;
  finished.kind = CMessageRequest::Kind::kFinished;
  finished.text = ImportFinishedText(outcome, logDir);
  m_pUi->ShowMessage(finished);
  return outcome;
}

bool CImportWizard::ChooseFiles(std::string* sourcePath, std::string* targetPath) {
  return m_pUi->ChooseFile(SourceFileDialog(), sourcePath) &&
         m_pUi->ChooseFile(TargetFileDialog(), targetPath);
}

CImportOutcome CImportWizard::Copy(const std::string& sourcePath, const std::string& targetPath,
                                   std::string* logDir) {
  CImportOutcome outcome;
  outcome.state = CImportOutcome::State::kFinished;
  // Read at every run, so that a change takes effect at the next one.
  CConfiguration settings;
  // The log writer is set up before the files are opened, so open failures are logged where the
  // closing text expects them.
  settings.Read(CSettingsReader(*m_pRegistry));
  settings.ApplyToLogWriter();
  *logDir = settings.m_szLogDir;
  // Every line of the run: whether the log took them all.
  CLogLineCopies runLines;

  // The old file is only read: it may lie on read-only media, and an
  // operator keeps it as it was.
  std::string sourceWhy;
  std::string targetWhy;
  std::unique_ptr<CAdoConnection> source = OpenFile(sourcePath, adModeRead, &sourceWhy);
  std::unique_ptr<CAdoConnection> target = OpenFile(targetPath, adModeUnknown, &targetWhy);
  // Every copier fails on a file that did not open; the open said why.
  const std::string openFailure = !sourceWhy.empty() ? sourceWhy : targetWhy;
  CAdoConnection* from = source.get();
  CAdoConnection* to = target.get();
  CTableCopiers copiers(m_pUi);
  // Tables are copied in this order, one after another, and the per-table progress lines follow
  // it.
  const std::pair<const char*, std::function<bool()>> rowCopiers[] = {
      {"advertisers", [&] { return copiers.ImportAdvertisers(from, to); }},
      {"banner_types", [&] { return copiers.ImportBannerTypes(from, to); }},
      {"banners", [&] { return copiers.ImportBanners(from, to); }},
      {"object_types", [&] { return copiers.ImportObjectTypes(from, to); }},
      {"orders", [&] { return copiers.ImportOrders(from, to); }},
      {"banner_weights", [&] { return copiers.ImportBannerWeights(from, to); }},
      {"pages", [&] { return copiers.ImportPages(from, to, -1); }},
      {"pages_tree", [&] { return copiers.ImportPagesTree(from, to); }},
      {"page_capacities", [&] { return copiers.ImportPageCapacities(from, to); }},
      {"page_capacities_day", [&] { return copiers.ImportPageCapacitiesDay(from, to); }},
      {"page_positions", [&] { return copiers.ImportPagePositions(from, to); }},
      {"zones", [&] { return copiers.ImportZones(from, to); }},
      {"campaigns", [&] { return copiers.ImportCampaigns(from, to); }},
      {"campaign_zones", [&] { return copiers.ImportCampaignZones(from, to); }},
  };
  for (const auto& [table, copy] : rowCopiers) {
    // Each copier runs even after an earlier one has failed.
    const bool copied = CopyKeepingWhy(table, copy, &outcome, openFailure);
    // A table left as it was has no rows skipped.
    std::vector<CSkippedRow> skipped = copiers.TakeSkippedRows();
    if (copied) {
      outcome.skippedRows.insert(outcome.skippedRows.end(), skipped.begin(), skipped.end());
    }
  }

  CMessageRequest statistics;
  statistics.kind = CMessageRequest::Kind::kImportStatistics;
  statistics.text = kImportStatisticsText;
  statistics.icon = CMessageIcon::kQuestion;
  statistics.buttons = CMessageButtons::kYesNoCancel;
  // No is the default answer, since this copy can take long.
  statistics.defaultIsNo = true;
  if (m_pUi->ShowMessage(statistics) == CMessageAnswer::kYes) {
    outcome.statisticsRequested = true;
    // The statistics copiers take the source by path rather than the opened connection, so only
    // the target's open failure is passed as the cause.
    CopyKeepingWhy("stats", [&] { return copiers.ImportStats(sourcePath, to); }, &outcome, targetWhy);
    CopyKeepingWhy("stat_details", [&] { return copiers.ImportStatDetails(sourcePath, to); }, &outcome, targetWhy);
  }
  // Both files are closed before the log is judged; the connections are then freed with their
  // unique_ptrs.
  source->Close();
  target->Close();
  // A missing or unwritable log folder wins; otherwise the log counts as taken only when every
  // line of the run was appended.
  outcome.reasons = !IsWritableDirectory(settings.m_szLogDir) ? CImportOutcome::Reasons::kNoLogFolder
                    : runLines.AllAppended()                   ? CImportOutcome::Reasons::kLogged
                                                               : CImportOutcome::Reasons::kLogNotWritten;
  return outcome;
}

}  // namespace velmora
