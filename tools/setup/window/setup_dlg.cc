/*
 * Builds the settings dialog over a CSetupDialogModel and moves values between the two. Most
 * handlers follow one order: ReadControls copies every control into the model, the model acts, and
 * LoadControls writes the model back into the controls. The web mode (a new site or a virtual
 * directory) lives in the model, and ShowMode draws it. Install, Exit and closing the window each
 * ask the model first and end through EndWith.
 */
#include "tools/setup/window/setup_dlg.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/utils.h>

#include <cstdlib>

#include "platform/web/web_service.h"
#include "tools/installation/service_helpers.h"

namespace velmora {
namespace {

// Edit applies this to every text entry, so each holds at most 255 characters.
constexpr int kMaxChars = 255;

// The model keeps UTF-8 std::string, so non-ASCII paths survive the round trip through these two
// helpers.
wxString Wx(const std::string& text) { return wxString::FromUTF8(text); }
std::string Utf8(const wxString& text) { return text.utf8_string(); }

// 320 pixels wide; -1 keeps the default height.
wxTextCtrl* Edit(wxWindow* parent, int id) {
  auto* edit = new wxTextCtrl(parent, id, "", wxDefaultPosition, wxSize(320, -1));
  edit->SetMaxLength(kMaxChars);
  return edit;
}

// A label above a row of controls.
void AddRow(wxWindow* parent, wxSizer* sizer, const char* label, std::initializer_list<wxWindow*> controls) {
  sizer->Add(new wxStaticText(parent, wxID_ANY, label), 0, wxLEFT | wxRIGHT | wxTOP, 4);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  bool first = true;
  for (wxWindow* control : controls) {
    // Only the first control stretches. For {edit, Browse} the edit takes the row's spare width
    // and Browse sits 4 pixels to its right at its own size.
    row->Add(control, first ? 1 : 0, wxALIGN_CENTER_VERTICAL | wxLEFT, first ? 0 : 4);
    first = false;
  }
  sizer->Add(row, 0, wxEXPAND | wxALL, 4);
}

// Selects the first entry that begins with `text`, as the dialog loads a list.
void SelectByPrefix(wxChoice* choice, const std::string& text) {
  // rfind(text, 0) == 0 is a begins-with test. "SQLite" selects an entry "SQLite ...", and an
  // empty text matches entry 0 of any non-empty list.
  for (unsigned i = 0; i < choice->GetCount(); ++i) {
    if (Utf8(choice->GetString(i)).rfind(text, 0) == 0) {
      choice->SetSelection(static_cast<int>(i));
      return;
    }
  }
  // With no match, the selection is cleared rather than left at its previous entry.
  choice->SetSelection(wxNOT_FOUND);
}

}  // namespace

// The model must already be initialised and must outlive the dialog. In the new-site mode the IP
// entry gets focus with its text selected, so typing replaces the whole proposed value.
CSetupDlg::CSetupDlg(wxWindow* parent, CSetupDialogModel* model)
    : wxDialog(parent, wxID_ANY, kSetupTitle, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxMINIMIZE_BOX),
      m_pModel(model),
      m_ui(std::make_unique<CWxSetupDialogUi>(this)) {
  // BuildControls must run first because LoadControls uses the control pointers. LoadControls then
  // sets the radio buttons that the focus choice below reads.
  BuildControls();
  LoadControls();
  if (m_pVirtualDirectory->GetValue()) {
    m_pSiteChoice->SetFocus();
  } else {
    m_pNewIPAddress->SetFocus();
    m_pNewIPAddress->SelectAll();
  }
}

void CSetupDlg::BuildControls() {
  auto* registryBox = new wxStaticBoxSizer(wxVERTICAL, this, "Registry entries");
  wxWindow* box = registryBox->GetStaticBox();

  // Controls inside a static box are parented to the box window, not to the dialog.
  auto* database = new wxStaticBoxSizer(wxVERTICAL, box, "Database");
  wxWindow* dbBox = database->GetStaticBox();
  m_pConnectionString = Edit(dbBox, IDC_CONNECTION_STRING);
  auto* browseDatabase = new wxButton(dbBox, IDC_BROWSE_DATABASE, "Browse...");
  AddRow(dbBox, database, "Database connection string:", {m_pConnectionString, browseDatabase});
  m_pProvider = new wxChoice(dbBox, IDC_PROVIDER);
  AddRow(dbBox, database, "Database provider:", {m_pProvider});
  registryBox->Add(database, 0, wxEXPAND | wxALL, 4);

  auto* web = new wxStaticBoxSizer(wxVERTICAL, box, "Web settings");
  wxWindow* webBox = web->GetStaticBox();
  // wxRB_GROUP starts a group, so the two radio buttons exclude each other.
  m_pNewWebSite = new wxRadioButton(webBox, IDC_NEW_WEB_SITE, Wx(m_pModel->NewWebSiteLabel()), wxDefaultPosition,
                                    wxDefaultSize, wxRB_GROUP);
  m_pVirtualDirectory = new wxRadioButton(webBox, IDC_VIRTUAL_DIRECTORY, Wx(m_pModel->VirtualDirectoryLabel()));
  web->Add(m_pNewWebSite, 0, wxALL, 4);
  web->Add(m_pVirtualDirectory, 0, wxALL, 4);
  auto* addressRow = new wxBoxSizer(wxHORIZONTAL);
  // The IP entry and the site list share one column; ShowMode keeps exactly one of them visible.
  auto* ipColumn = new wxBoxSizer(wxVERTICAL);
  ipColumn->Add(new wxStaticText(webBox, wxID_ANY, "IP Address:"), 0, wxBOTTOM, 4);
  m_pNewIPAddress = Edit(webBox, IDC_NEW_IP_ADDRESS);
  m_pSiteChoice = new wxChoice(webBox, IDC_SITE_CHOICE);
  // The site list is filled only once, from the model's entries at build time.
  for (const std::string& entry : m_pModel->SiteEntries()) m_pSiteChoice->Append(Wx(entry));
  ipColumn->Add(m_pNewIPAddress, 0, wxEXPAND);
  ipColumn->Add(m_pSiteChoice, 0, wxEXPAND);
  addressRow->Add(ipColumn, 1, wxEXPAND | wxRIGHT, 8);
  auto* portColumn = new wxBoxSizer(wxVERTICAL);
  portColumn->Add(new wxStaticText(webBox, wxID_ANY, "TCP Port:"), 0, wxBOTTOM, 4);
  m_pTCPPort = Edit(webBox, IDC_TCP_PORT);
  portColumn->Add(m_pTCPPort, 0, wxEXPAND);
  addressRow->Add(portColumn, 0, wxEXPAND);
  web->Add(addressRow, 0, wxEXPAND | wxALL, 4);
  m_pWWWAddress = Edit(webBox, IDC_WWW_ADDRESS);
  AddRow(webBox, web, "WWW Address:", {m_pWWWAddress});
  m_pWWWDir = Edit(webBox, IDC_WWW_DIR);
  AddRow(webBox, web, "WWW Directory:", {m_pWWWDir, new wxButton(webBox, IDC_BROWSE_WWW_DIR, "Browse...")});
  registryBox->Add(web, 0, wxEXPAND | wxALL, 4);

  m_pLogDir = Edit(box, IDC_LOG_DIR);
  AddRow(box, registryBox, "Log directory:", {m_pLogDir, new wxButton(box, IDC_BROWSE_LOG_DIR, "Browse...")});
  auto* logRow = new wxBoxSizer(wxHORIZONTAL);
  m_pLogEnabled = new wxCheckBox(box, IDC_LOG_ENABLED, "Log enabled");
  logRow->Add(m_pLogEnabled, 1, wxALIGN_CENTER_VERTICAL);
  auto* writeToRegistry = new wxButton(box, IDC_WRITE_TO_REGISTRY, "Write to registry");
  logRow->Add(writeToRegistry, 0);
  registryBox->Add(logRow, 0, wxEXPAND | wxALL, 4);

  auto* buttons = new wxBoxSizer(wxVERTICAL);
  m_pInstall = new wxButton(this, wxID_OK, "Install");
  m_pInstall->SetDefault();
  buttons->Add(m_pInstall, 0, wxEXPAND | wxBOTTOM, 4);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Exit"), 0, wxEXPAND | wxBOTTOM, 4);
  buttons->Add(new wxButton(this, wxID_HELP, "Help"), 0, wxEXPAND | wxBOTTOM, 4);
  // The about box's entry, which a dialog of this platform has no system
  // menu for.
  buttons->Add(new wxButton(this, wxID_ABOUT, kSetupAboutLabel), 0, wxEXPAND);

  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(registryBox, 1, wxEXPAND | wxALL, 8);
  top->Add(buttons, 0, wxALL, 8);

  auto* services = new wxStaticBoxSizer(wxHORIZONTAL, this, "Stop services during installation process");
  wxWindow* servicesBox = services->GetStaticBox();
  auto* stops = new wxBoxSizer(wxVERTICAL);
  m_pStopW3svc = new wxCheckBox(servicesBox, IDC_STOP_W3SVC, "World Wide Web Publishing Service");
  m_pStopVelmora = new wxCheckBox(servicesBox, IDC_STOP_VELMORA, "Velmora Advertising Service");
  stops->Add(m_pStopW3svc, 0, wxALL, 4);
  stops->Add(m_pStopVelmora, 0, wxALL, 4);
  services->Add(stops, 1, wxEXPAND);
  auto* restarts = new wxBoxSizer(wxVERTICAL);
  auto* restartW3svc = new wxButton(this, IDC_RESTART_W3SVC, "Restart W3SVC");
  auto* restartVelmora = new wxButton(this, IDC_RESTART_VELMORA, "Restart Velmora");
  restarts->Add(restartW3svc, 0, wxEXPAND | wxBOTTOM, 4);
  restarts->Add(restartVelmora, 0, wxEXPAND);

  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  bottom->Add(services, 1, wxEXPAND | wxRIGHT, 8);
  bottom->Add(restarts, 0, wxALIGN_CENTER_VERTICAL);

  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(top, 1, wxEXPAND);
  all->Add(bottom, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizerAndFit(all);

  // The provider list holds only the model's provider string, selected at index 0, so
  // SelectByPrefix in LoadControls finds it.
  m_pProvider->Append(Wx(m_pModel->m_strProvider));
  m_pProvider->SetSelection(0);

  // A start without a command line offers the maintenance functions only;
  // the first install offers the installation only.
  m_pInstall->Enable(m_pModel->InstallEnabled());
  // The connection string, its Browse button, both restart buttons and Write to registry all share
  // this one flag.
  const bool maintenance = m_pModel->MaintenanceEnabled();
  m_pConnectionString->Enable(maintenance);
  browseDatabase->Enable(maintenance);
  restartW3svc->Enable(maintenance);
  restartVelmora->Enable(maintenance);
  writeToRegistry->Enable(maintenance);

  // Binding wxID_OK and wxID_CANCEL to the dialog's own handlers replaces the default ending, so a
  // failed check keeps the dialog open.
  Bind(wxEVT_BUTTON, &CSetupDlg::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, &CSetupDlg::OnCancel, this, wxID_CANCEL);
  Bind(wxEVT_BUTTON, &CSetupDlg::OnHelp, this, wxID_HELP);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MakeSetupAboutDlg(this)->ShowModal(); }, wxID_ABOUT);
  Bind(wxEVT_BUTTON, &CSetupDlg::OnBrowseDatabase, this, IDC_BROWSE_DATABASE);
  Bind(wxEVT_BUTTON, &CSetupDlg::OnBrowseWWWDir, this, IDC_BROWSE_WWW_DIR);
  Bind(wxEVT_BUTTON, &CSetupDlg::OnBrowseLogDir, this, IDC_BROWSE_LOG_DIR);
  Bind(wxEVT_CHECKBOX, &CSetupDlg::OnLogEnabled, this, IDC_LOG_ENABLED);
  Bind(wxEVT_BUTTON, &CSetupDlg::OnWriteToRegistry, this, IDC_WRITE_TO_REGISTRY);
  Bind(wxEVT_BUTTON, &CSetupDlg::OnRestartW3svc, this, IDC_RESTART_W3SVC);
  Bind(wxEVT_BUTTON, &CSetupDlg::OnRestartVelmora, this, IDC_RESTART_VELMORA);
  Bind(wxEVT_CHOICE, &CSetupDlg::OnSiteSelected, this, IDC_SITE_CHOICE);
  Bind(wxEVT_TEXT, &CSetupDlg::OnNewIPAddressEdited, this, IDC_NEW_IP_ADDRESS);
  Bind(wxEVT_RADIOBUTTON, &CSetupDlg::OnNewWebSite, this, IDC_NEW_WEB_SITE);
  Bind(wxEVT_RADIOBUTTON, &CSetupDlg::OnVirtualDirectory, this, IDC_VIRTUAL_DIRECTORY);
  Bind(wxEVT_CLOSE_WINDOW, &CSetupDlg::OnClose, this);
}

// In the virtual-directory mode the port is read-only and the site list takes the IP entry's
// place; the new-site mode is the reverse. Layout() is needed because showing and hiding controls
// changes the sizes.
void CSetupDlg::ShowMode() {
  const bool virtualDir = m_pModel->IsVirtualDir();
  m_pTCPPort->SetEditable(!virtualDir);
  m_pNewIPAddress->Show(!virtualDir);
  m_pSiteChoice->Show(virtualDir);
  m_pVirtualDirectory->SetValue(virtualDir);
  m_pNewWebSite->SetValue(!virtualDir);
  Layout();
}

// A site is copied only while one is selected, so no selection keeps the model's earlier value.
// The port goes through strtol in base 10: "8080" gives 8080, "80x" gives 80, and "" or "abc"
// gives 0.
void CSetupDlg::ReadControls() {
  CSetupDialogModel& m = *m_pModel;
  m.m_strConnectionString = Utf8(m_pConnectionString->GetValue());
  m.m_strProvider = Utf8(m_pProvider->GetStringSelection());
  m.m_strWWWAddress = Utf8(m_pWWWAddress->GetValue());
  if (m_pSiteChoice->GetSelection() != wxNOT_FOUND) m.m_strSiteChoice = Utf8(m_pSiteChoice->GetStringSelection());
  m.m_strLogDir = Utf8(m_pLogDir->GetValue());
  m.m_strWWWDir = Utf8(m_pWWWDir->GetValue());
  m.m_nTCPPort = static_cast<int32_t>(std::strtol(Utf8(m_pTCPPort->GetValue()).c_str(), nullptr, 10));
  m.m_strNewIPAddress = Utf8(m_pNewIPAddress->GetValue());
  m.m_bLogEnabled = m_pLogEnabled->GetValue();
  m.m_bStopW3svc = m_pStopW3svc->GetValue();
  m.m_bStopVelmora = m_pStopVelmora->GetValue();
}

// ChangeValue, unlike SetValue, raises no wxEVT_TEXT. m_bLoading also makes OnNewIPAddressEdited
// ignore text events during the load. A port of 0 shows as "0".
void CSetupDlg::LoadControls() {
  const CSetupDialogModel& m = *m_pModel;
  m_bLoading = true;
  m_pConnectionString->ChangeValue(Wx(m.m_strConnectionString));
  SelectByPrefix(m_pProvider, m.m_strProvider);
  m_pWWWAddress->ChangeValue(Wx(m.m_strWWWAddress));
  SelectByPrefix(m_pSiteChoice, m.m_strSiteChoice);
  m_pLogDir->ChangeValue(Wx(m.m_strLogDir));
  m_pWWWDir->ChangeValue(Wx(m.m_strWWWDir));
  m_pTCPPort->ChangeValue(wxString::Format("%d", m.m_nTCPPort));
  m_pNewIPAddress->ChangeValue(Wx(m.m_strNewIPAddress));
  m_pLogEnabled->SetValue(m.m_bLogEnabled);
  m_pStopW3svc->SetValue(m.m_bStopW3svc);
  m_pStopVelmora->SetValue(m.m_bStopVelmora);
  ShowMode();
  m_bLoading = false;
}

// Handles both a modal run and a dialog shown with Show(), the same way the finish dialog does.
void CSetupDlg::EndWith(int code) {
  if (IsModal()) {
    EndModal(code);
  } else {
    SetReturnCode(code);
    Hide();
  }
}

// The controls are read first, so the model checks what is on screen. When Install fails, for
// example with no IP address, the dialog stays open with the entries as typed.
void CSetupDlg::OnOK(wxCommandEvent&) {
  ReadControls();
  if (m_pModel->Install(*m_ui)) EndWith(wxID_OK);
}

void CSetupDlg::OnCancel(wxCommandEvent&) {
  // The dialog ends only when the model's confirmation agrees.
  if (m_pModel->ConfirmExit(*m_ui)) EndWith(wxID_CANCEL);
}

void CSetupDlg::OnClose(wxCloseEvent& event) {
  // A close that cannot be vetoed ends the dialog without asking.
  if (event.CanVeto() && !m_pModel->ConfirmExit(*m_ui)) {
    event.Veto();
    return;
  }
  EndWith(wxID_CANCEL);
}

void CSetupDlg::OnHelp(wxCommandEvent&) {
  m_ui->ShowInformation(
      "Check the proposed settings, choose a new web site or a virtual directory on an existing web site, "
      "and press Install. README.md, beside setup.sh in the package, describes every setting.");
}

void CSetupDlg::OnBrowseDatabase(wxCommandEvent&) {
  // The controls are read first so that LoadControls afterwards writes back the other fields'
  // unsaved edits instead of wiping them. The current connection string is offered as the file
  // name, with the *.db filter (index 0) preselected.
  ReadControls();
  wxFileDialog dialog(this, "Open Database File", "", Wx(m_pModel->m_strConnectionString),
                      "Database files (*.db)|*.db|All Files (*.*)|*.*", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  dialog.SetFilterIndex(0);
  // On cancel nothing changes and nothing is reloaded.
  if (dialog.ShowModal() != wxID_OK) return;
  m_pModel->m_strConnectionString = Utf8(dialog.GetPath());
  LoadControls();
}

void CSetupDlg::OnBrowseWWWDir(wxCommandEvent&) {
  // The chooser starts at the entered directory. The reload also runs after a cancel, when it just
  // writes back the values that were read.
  ReadControls();
  wxDirDialog dialog(this, wxDirSelectorPromptStr, Wx(m_pModel->m_strWWWDir), wxDD_DEFAULT_STYLE | wxDD_NEW_DIR_BUTTON);
  if (dialog.ShowModal() == wxID_OK) m_pModel->m_strWWWDir = Utf8(dialog.GetPath());
  LoadControls();
}

void CSetupDlg::OnBrowseLogDir(wxCommandEvent&) {
  ReadControls();
  wxDirDialog dialog(this, wxDirSelectorPromptStr, Wx(m_pModel->m_strLogDir), wxDD_DEFAULT_STYLE | wxDD_NEW_DIR_BUTTON);
  if (dialog.ShowModal() == wxID_OK) m_pModel->m_strLogDir = Utf8(dialog.GetPath());
  LoadControls();
}

// Only the checkbox is stored; other edits stay unread until the next ReadControls.
void CSetupDlg::OnLogEnabled(wxCommandEvent&) { m_pModel->m_bLogEnabled = m_pLogEnabled->GetValue(); }

void CSetupDlg::OnWriteToRegistry(wxCommandEvent&) {
  ReadControls();
  // wxBusyCursor shows the wait cursor until it goes out of scope at the end of the handler.
  wxBusyCursor wait;
  m_pModel->WriteToRegistry(*m_ui);
}

void CSetupDlg::OnRestartW3svc(wxCommandEvent&) {
  wxBusyCursor wait;
  m_pModel->RestartService(kWebServiceName, *m_ui);
}

void CSetupDlg::OnRestartVelmora(wxCommandEvent&) {
  wxBusyCursor wait;
  m_pModel->RestartService(kVelmoraServiceName, *m_ui);
}

// SiteSelected may change other fields, so the dialog reloads after it. Without a selection,
// nothing is passed to the model.
void CSetupDlg::OnSiteSelected(wxCommandEvent&) {
  ReadControls();
  if (m_pSiteChoice->GetSelection() == wxNOT_FOUND) return;
  m_pModel->SiteSelected(Utf8(m_pSiteChoice->GetStringSelection()), *m_ui);
  LoadControls();
}

void CSetupDlg::OnNewIPAddressEdited(wxCommandEvent&) {
  if (m_bLoading) return;
  ReadControls();
  m_pModel->NewIPAddressEdited(m_pModel->m_strNewIPAddress);
  // Only the address follows: the edit being typed in keeps its cursor.
  m_pWWWAddress->ChangeValue(Wx(m_pModel->m_strWWWAddress));
}

void CSetupDlg::OnNewWebSite(wxCommandEvent&) {
  // Clicking the radio button that is already selected returns here, so the mode and entries are
  // not reset.
  if (!m_pModel->IsVirtualDir()) return;
  ReadControls();
  m_pModel->SwitchMode(false);
  LoadControls();
  m_pNewIPAddress->SetFocus();
  m_pNewIPAddress->SelectAll();
}

void CSetupDlg::OnVirtualDirectory(wxCommandEvent&) {
  // This mirrors OnNewWebSite for the virtual-directory mode.
  if (m_pModel->IsVirtualDir()) return;
  ReadControls();
  m_pModel->SwitchMode(true);
  LoadControls();
  m_pSiteChoice->SetFocus();
}

}  // namespace velmora
