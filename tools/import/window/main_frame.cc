/*
 * Builds the main window and routes its commands. The constructor sets up the menus, toolbar,
 * status bar and view, then binds each handler. Import Wizard runs through the view with the
 * frame's current UI object, which a test may replace before the command. The View items toggle a
 * bar while update-UI events keep their check marks in step. Dropped files retitle the window
 * through the document, and idle events refresh the key indicators.
 */
#include "tools/import/window/main_frame.h"

#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "tools/import/import_run.h"
#include "tools/import/window/import_bitmap.h"

namespace velmora {
namespace {

struct CIndicator {
  wxKeyCode key;
  const char* text;
};
// The order fixes the panes: entry i shows in status field i + 1, after the message pane.
constexpr CIndicator kIndicators[] = {
    {WXK_CAPITAL, "CAP"}, {WXK_NUMLOCK, "NUM"}, {WXK_SCROLL, "SCRL"}};

wxMenuBar* CreateMenus() {
  auto* file = new wxMenu;
  // The third argument is the help text shown in the message pane while the item is highlighted.
  file->Append(ID_IMPORT_WIZARD, "&Import Wizard...", "Import Wizard");
  file->AppendSeparator();
  file->Append(wxID_EXIT, "E&xit", "Quit the application");
  auto* view = new wxMenu;
  view->AppendCheckItem(ID_VIEW_TOOLBAR, "&Toolbar", "Show or hide the toolbar");
  view->AppendCheckItem(ID_VIEW_STATUS_BAR, "&Status Bar", "Show or hide the status bar");
  auto* help = new wxMenu;
  help->Append(wxID_ABOUT, "&About Import...",
               "Display program information, version number and copyright");
  auto* bar = new wxMenuBar;
  bar->Append(file, "&File");
  bar->Append(view, "&View");
  bar->Append(help, "&Help");
  return bar;
}

}  // namespace

CMainFrame::CMainFrame(CImportDoc* document)
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(640, 400)),
      m_pDocument(document),
      m_ui(std::make_unique<CWxImportUi>(this)) {
  SetIcon(MakeImportIcon(32));
  SetMenuBar(CreateMenus());
  CreateBars();
  m_pView = new CImportView(this);
  UpdateTitle();
  DragAcceptFiles(true);

  Bind(wxEVT_MENU, &CMainFrame::OnImportWizard, this, ID_IMPORT_WIZARD);
  // Close goes through the close event, so Exit ends the window the same way as its close box.
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, wxID_EXIT);
  Bind(wxEVT_MENU, &CMainFrame::OnToggleBar, this, ID_VIEW_TOOLBAR);
  Bind(wxEVT_MENU, &CMainFrame::OnToggleBar, this, ID_VIEW_STATUS_BAR);
  Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateToggleBar, this, ID_VIEW_TOOLBAR);
  Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateToggleBar, this, ID_VIEW_STATUS_BAR);
  Bind(wxEVT_DROP_FILES, &CMainFrame::OnDropFiles, this);
  Bind(wxEVT_IDLE, &CMainFrame::OnIdle, this);
}

void CMainFrame::CreateBars() {
  wxToolBar* toolbar = CreateToolBar(wxTB_FLAT | wxTB_HORIZONTAL | wxTB_TOP);
  // Set before the tool is added, matching the 16 by 15 picture drawn for it.
  toolbar->SetToolBitmapSize(wxSize(16, 15));
  toolbar->AddTool(ID_IMPORT_WIZARD, "Import Wizard", MakeImportBitmap(16, 15), "Import Wizard");
  toolbar->SetToolLongHelp(ID_IMPORT_WIZARD, "Import Wizard");
  toolbar->Realize();

  wxStatusBar* statusBar = CreateStatusBar(4);
  // The message pane stretches over what the three 48-pixel indicator panes leave.
  const int widths[] = {-1, 48, 48, 48};
  statusBar->SetStatusWidths(4, widths);
  statusBar->SetStatusText(kReadyText, 0);
  // Menu and toolbar prompts show in the message pane.
  SetStatusBarPane(0);
}

void CMainFrame::UpdateTitle() {
  SetTitle(wxString::FromUTF8(m_pDocument->GetTitle()) + " - " + kImportAppTitle);
}

CImportOutcome CMainFrame::RunImportWizard() { return m_pView->OnImportWizard(m_ui.get()); }

void CMainFrame::OnImportWizard(wxCommandEvent&) { RunImportWizard(); }

void CMainFrame::OnToggleBar(wxCommandEvent& event) {
  wxWindow* bar = event.GetId() == ID_VIEW_TOOLBAR ? static_cast<wxWindow*>(GetToolBar())
                                                   : static_cast<wxWindow*>(GetStatusBar());
  if (bar == nullptr) return;
  bar->Show(!bar->IsShown());
  // Lays the client area out again so the view takes or gives back the bar's space.
  SendSizeEvent();
}

void CMainFrame::OnUpdateToggleBar(wxUpdateUIEvent& event) {
  wxWindow* bar = event.GetId() == ID_VIEW_TOOLBAR ? static_cast<wxWindow*>(GetToolBar())
                                                   : static_cast<wxWindow*>(GetStatusBar());
  event.Check(bar != nullptr && bar->IsShown());
}

void CMainFrame::OnDropFiles(wxDropFilesEvent& event) {
  // Only the first dropped file counts; one that cannot be read leaves the title as it was.
  if (event.GetNumberOfFiles() > 0 &&
      m_pDocument->OnOpenDocument(event.GetFiles()[0].utf8_string())) {
    UpdateTitle();
  }
}

void CMainFrame::OnIdle(wxIdleEvent& event) {
  // Lets other idle handlers run as well.
  event.Skip();
  wxStatusBar* statusBar = GetStatusBar();
  if (statusBar == nullptr) return;
  // One character per indicator, '1' when on; Caps Lock alone on gives "100".
  std::string states;
  for (const CIndicator& indicator : kIndicators) {
    states += wxGetKeyState(indicator.key) ? '1' : '0';
  }
  // Panes are rewritten only on a change. m_indicators starts empty, so the first idle pass always
  // writes them.
  if (states == m_indicators) return;
  m_indicators = states;
  for (size_t i = 0; i < std::size(kIndicators); ++i) {
    statusBar->SetStatusText(states[i] == '1' ? kIndicators[i].text : "", static_cast<int>(i) + 1);
  }
}

}  // namespace velmora
