// What the import run needs from whatever shows it: the status pane it
// reports its progress in, the two file dialogs, the message boxes and the
// wait cursor. The window implements it with real dialogs, the command line
// with its arguments and standard error, and tests with scripted answers, so
// one run serves all three.
#ifndef VELMORA_TOOLS_IMPORT_IMPORT_UI_H_
#define VELMORA_TOOLS_IMPORT_IMPORT_UI_H_

#include <string>
#include <vector>

namespace velmora {

// The message pane of the status bar. The copiers set its text for every
// row, so an implementation keeps SetStatusText cheap.
class IImportStatus {
 public:
  virtual ~IImportStatus() = default;
  virtual void SetStatusText(const std::string& text) = 0;
};

struct CFileFilter {
  std::string name;     // "Database files 1.0 (*.db)"
  std::string pattern;  // "*.db"
};

// A file-open dialog for an existing file; the first filter is selected.
struct CFileDialogRequest {
  enum class Role { kSource, kTarget };
  Role role = Role::kSource;
  std::string title;
  std::vector<CFileFilter> filters;
  std::string defaultExtension;  // given to a name typed without one
};

enum class CMessageButtons { kOk, kYesNoCancel };
enum class CMessageIcon { kInformation, kQuestion, kError };
enum class CMessageAnswer { kOk, kYes, kNo, kCancel };

// A message box; its caption is always the application title.
struct CMessageRequest {
  // Which question this is, for fronts that answer without asking.
  enum class Kind { kConfirmImport, kSameFile, kImportStatistics, kFinished };
  Kind kind = Kind::kFinished;
  std::string text;
  CMessageIcon icon = CMessageIcon::kInformation;
  CMessageButtons buttons = CMessageButtons::kOk;
  bool defaultIsNo = false;  // the second button is the default
};

class IImportUi : public IImportStatus {
 public:
  // True with the full path of an existing file; false when cancelled.
  virtual bool ChooseFile(const CFileDialogRequest& request, std::string* path) = 0;
  virtual CMessageAnswer ShowMessage(const CMessageRequest& request) = 0;
  // While the copy runs the program takes no input.
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;
};

}  // namespace velmora

#endif  // VELMORA_TOOLS_IMPORT_IMPORT_UI_H_
