/*
 * Carries the import's requests to wxWidgets. File requests become open dialogs with the request's
 * filters, message requests become message boxes styled from the request, and progress text goes
 * to the first status pane. The Make methods build dialogs without showing them, so tests can
 * inspect the same dialogs ChooseFile and ShowMessage show.
 */
#include "tools/import/window/wx_import_ui.h"

#include <wx/statusbr.h>
#include <wx/utils.h>

#include <filesystem>

#include "tools/desktop/message_box.h"

namespace velmora {

std::string CompleteDefaultExtension(const std::string& path, const std::string& extension) {
  const std::filesystem::path name(path);
  std::error_code error;
  // Appends only when an extension is asked for, the name has none and no such file exists. With
  // "db", a missing "old" becomes "old.db". A failed existence check counts as no file.
  if (extension.empty() || name.has_extension() || std::filesystem::exists(name, error)) {
    return path;
  }
  return path + "." + extension;
}

std::unique_ptr<wxFileDialog> CWxImportUi::MakeFileDialog(const CFileDialogRequest& request) const {
  wxString wildcard;
  for (const CFileFilter& filter : request.filters) {
    // Filters join as name|pattern pairs separated by "|", e.g. "Database files 1.0
    // (*.db)|*.db|All files (*.*)|*.*".
    if (!wildcard.empty()) wildcard += "|";
    wildcard += wxString::FromUTF8(filter.name) + "|" + wxString::FromUTF8(filter.pattern);
  }
  auto dialog = std::make_unique<wxFileDialog>(m_pFrame, wxString::FromUTF8(request.title), "", "",
                                               wildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  dialog->SetFilterIndex(0);
  return dialog;
}

bool CWxImportUi::ChooseFile(const CFileDialogRequest& request, std::string* path) {
  std::unique_ptr<wxFileDialog> dialog = MakeFileDialog(request);
  if (dialog->ShowModal() != wxID_OK) return false;
  *path = CompleteDefaultExtension(dialog->GetPath().utf8_string(), request.defaultExtension);
  return true;
}

std::unique_ptr<wxMessageDialogBase> CWxImportUi::MakeMessageDialog(
    const CMessageRequest& request) const {
  // Any button set other than kOk gets Yes, No and Cancel.
  long style = request.buttons == CMessageButtons::kOk ? wxOK : wxYES_NO | wxCANCEL;
  if (request.defaultIsNo) style |= wxNO_DEFAULT;
  switch (request.icon) {
    case CMessageIcon::kInformation:
      style |= wxICON_INFORMATION;
      break;
    case CMessageIcon::kQuestion:
      style |= wxICON_QUESTION;
      break;
    case CMessageIcon::kError:
      style |= wxICON_ERROR;
      break;
  }
  return MakeMessageBox(m_pFrame, request.text, kImportAppTitle, style);
}

CMessageAnswer CWxImportUi::ShowMessage(const CMessageRequest& request) {
  switch (MakeMessageDialog(request)->ShowModal()) {
    case wxID_YES:
      return CMessageAnswer::kYes;
    case wxID_NO:
      return CMessageAnswer::kNo;
    case wxID_OK:
      return CMessageAnswer::kOk;
    default:
      // Any other result, such as closing the box, answers Cancel.
      return CMessageAnswer::kCancel;
  }
}

void CWxImportUi::BeginWaitCursor() { wxBeginBusyCursor(); }

void CWxImportUi::EndWaitCursor() { wxEndBusyCursor(); }

void CWxImportUi::SetStatusText(const std::string& text) {
  wxStatusBar* statusBar = m_pFrame->GetStatusBar();
  if (statusBar == nullptr) return;
  statusBar->SetStatusText(wxString::FromUTF8(text), 0);
  statusBar->Update();
}

}  // namespace velmora
