#include "tools/import/import_run.h"

#include <filesystem>
#include <functional>
#include <memory>

#include "shared/db/ado_connection.h"
#include "tools/import/import_settings.h"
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
  request.filters = {{filter, "*.db"}, {"All files (*.*)", "*.*"}};
  request.defaultExtension = "db";
  return request;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

std::unique_ptr<CAdoConnection> OpenFile(const std::string& path) {
  auto connection = std::make_unique<CAdoConnection>();
  // A failure is logged by the connection, which then stays closed; every
  // copier that needs it fails in turn and the run still ends normally.
  if (connection->SetProvider(kFileProvider)) connection->Open(path, "", "", -1);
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

CImportOutcome CImportWizard::OnImportWizard() {
  CImportOutcome outcome;
  std::string sourcePath;
  std::string targetPath;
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
  if (m_pUi->ShowMessage(confirm) != CMessageAnswer::kYes) return outcome;

  m_pUi->BeginWaitCursor();
  outcome = Copy(sourcePath, targetPath);
  m_pUi->EndWaitCursor();
  m_pUi->SetStatusText(kReadyText);

  CMessageRequest finished;
  finished.kind = CMessageRequest::Kind::kFinished;
  finished.text = kImportFinishedText;
  m_pUi->ShowMessage(finished);
  return outcome;
}

bool CImportWizard::ChooseFiles(std::string* sourcePath, std::string* targetPath) {
  return m_pUi->ChooseFile(SourceFileDialog(), sourcePath) &&
         m_pUi->ChooseFile(TargetFileDialog(), targetPath);
}

CImportOutcome CImportWizard::Copy(const std::string& sourcePath, const std::string& targetPath) {
  CImportOutcome outcome;
  outcome.state = CImportOutcome::State::kFinished;
  CImportSettings settings;
  ReadConfiguration(*m_pRegistry, &settings);

  std::unique_ptr<CAdoConnection> source = OpenFile(sourcePath);
  std::unique_ptr<CAdoConnection> target = OpenFile(targetPath);
  CAdoConnection* from = source.get();
  CAdoConnection* to = target.get();
  CTableCopiers copiers(m_pUi);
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
    if (!copy()) outcome.failedTables.push_back(table);
  }

  CMessageRequest statistics;
  statistics.kind = CMessageRequest::Kind::kImportStatistics;
  statistics.text = kImportStatisticsText;
  statistics.icon = CMessageIcon::kQuestion;
  statistics.buttons = CMessageButtons::kYesNoCancel;
  statistics.defaultIsNo = true;
  if (m_pUi->ShowMessage(statistics) == CMessageAnswer::kYes) {
    outcome.statisticsRequested = true;
    if (!copiers.ImportStats(sourcePath, to)) outcome.failedTables.push_back("stats");
    if (!copiers.ImportStatDetails(sourcePath, to)) outcome.failedTables.push_back("stat_details");
  }
  source->Close();
  target->Close();
  return outcome;
}

}  // namespace velmora
