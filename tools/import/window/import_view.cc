/*
 * Each import builds a fresh wizard over the given UI and a machine-root registry that lives only
 * for that call.
 */
#include "tools/import/window/import_view.h"

#include "platform/registry/registry.h"

namespace velmora {

CImportView::CImportView(wxWindow* parent) : wxWindow(parent, wxID_ANY) {}

CImportOutcome CImportView::OnImportWizard(IImportUi* ui) {
  CRegistry registry = CRegistry::ForMachineRoot();
  return CImportWizard(ui, &registry).OnImportWizard();
}

}  // namespace velmora
