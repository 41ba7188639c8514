// The import run, the one command of the import tool: asks for the source
// file (a database of the 1.0 schema) and the target file, confirms, copies the tables in their
// fixed order (and, when asked, the statistics) and reports the end. The
// whole run happens on the caller's thread; the only progress shown is the
// status pane's text. Failures go to the hourly log; the closing message
// says which tables were not imported and how many rows of which tables
// were skipped, and, when there is no log folder to take them, why.
//
// A run that names the same file twice is refused before anything is
// opened: the copiers would empty the tables they are about to read.
#ifndef VELMORA_TOOLS_IMPORT_IMPORT_RUN_H_
#define VELMORA_TOOLS_IMPORT_IMPORT_RUN_H_

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tools/import/import_ui.h"
#include "tools/import/table_copiers.h"

namespace velmora {

struct CImportOutcome {
  enum class State {
    kCancelled,        // a dialog was cancelled or the import not confirmed
    kRefusedSameFile,  // source and target are one file
    kFinished,         // every copier ran (some may have failed)
  };
  State state = State::kCancelled;
  bool statisticsRequested = false;  // the statistics prompt was answered Yes
  // The tables whose copier failed, in run order; each left unchanged.
  std::vector<std::string> failedTables;
  // For each of them, in the same order, the first line its copier logged
  // (empty when it logged none).
  std::vector<std::string> failureReasons;
  // The rows skipped in the tables that were imported, in run order.
  std::vector<CSkippedRow> skippedRows;
  // Where the reasons of failed tables and skipped rows went.
  enum class Reasons {
    kLogged,        // into the hourly log
    kNoLogFolder,   // nowhere: the log folder is no directory the writer may write into
    kLogNotWritten  // nowhere: the hour's file could not be opened or written
                    // (say, it is a link another account put there)
  };
  Reasons reasons = Reasons::kNoLogFolder;
};

// The closing message: "Import finished.", then the tables not imported,
// the count of rows skipped in each table and where their reasons are, or,
// when no log took them, why each table failed and the first
// kShownSkipReasons reasons of the skipped rows themselves.
inline constexpr size_t kShownSkipReasons = 20;
std::string ImportFinishedText(const CImportOutcome& outcome, const std::string& logDir);

// The texts of the run's dialogs and message boxes.
CFileDialogRequest SourceFileDialog();
CFileDialogRequest TargetFileDialog();
std::string ConfirmImportText(const std::string& sourcePath, const std::string& targetPath);
extern const char* const kImportStatisticsText;
extern const char* const kImportFinishedText;
extern const char* const kReadyText;

class CImportWizard {
 public:
  // `ui` shows the run; `registry` holds the settings, read at every run.
  // Both must outlive the wizard.
  CImportWizard(IImportUi* ui, CRegistry* registry) : m_pUi(ui), m_pRegistry(registry) {}

  CImportOutcome OnImportWizard();

 private:
  bool ChooseFiles(std::string* sourcePath, std::string* targetPath);
  // *logDir: the log folder the settings name.
  CImportOutcome Copy(const std::string& sourcePath, const std::string& targetPath, std::string* logDir);

  IImportUi* m_pUi;
  CRegistry* m_pRegistry;
};

}  // namespace velmora

#endif  // VELMORA_TOOLS_IMPORT_IMPORT_RUN_H_
