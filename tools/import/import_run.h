// The import run, the one command of the import tool: asks for the source
// file (a database of the 1.0 schema) and the target file, confirms, copies the tables in their
// fixed order (and, when asked, the statistics) and reports the end. The
// whole run happens on the caller's thread; the only progress shown is the
// status pane's text, and failures go to the hourly log.
//
// A run that names the same file twice is refused before anything is
// opened: the copiers would empty the tables they are about to read.
#ifndef VELMORA_TOOLS_IMPORT_IMPORT_RUN_H_
#define VELMORA_TOOLS_IMPORT_IMPORT_RUN_H_

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tools/import/import_ui.h"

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
};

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
  CImportOutcome Copy(const std::string& sourcePath, const std::string& targetPath);

  IImportUi* m_pUi;
  CRegistry* m_pRegistry;
};

}  // namespace velmora

#endif  // VELMORA_TOOLS_IMPORT_IMPORT_RUN_H_
