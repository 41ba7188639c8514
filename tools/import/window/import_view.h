// The view: an empty client area that paints nothing. It runs the import
// when the frame passes it the Import Wizard command.
#ifndef VELMORA_TOOLS_IMPORT_WINDOW_IMPORT_VIEW_H_
#define VELMORA_TOOLS_IMPORT_WINDOW_IMPORT_VIEW_H_

#include <wx/window.h>

#include "tools/import/import_run.h"
#include "tools/import/import_ui.h"

namespace velmora {

class CImportView : public wxWindow {
 public:
  explicit CImportView(wxWindow* parent);

  // Runs one import on this thread through `ui`, reading the settings of
  // the machine root at the start of the run.
  CImportOutcome OnImportWizard(IImportUi* ui);
};

}  // namespace velmora

#endif  // VELMORA_TOOLS_IMPORT_WINDOW_IMPORT_VIEW_H_
