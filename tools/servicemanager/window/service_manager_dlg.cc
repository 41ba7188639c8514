/*
 * Draws the service's state picture and acts as the window that CServiceManager reports to. The
 * manager reads the service and calls back EnableButtons, SetStateText, ShowPicture and
 * SetAutoStart, which the dialog applies to its controls. Clicks and the check box are passed on
 * to the manager. A timer every kStateRefreshMs and each activation of the window call
 * RefreshState. The picture is kept in m_picture and drawn only on paint, so ShowPicture just
 * stores the sign and asks for a repaint.
 */
#include "tools/servicemanager/window/service_manager_dlg.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/sizer.h>

#include "tools/desktop/about_dlg.h"

namespace velmora {
namespace {

// Where the state picture is drawn in the client area, and its size.
constexpr int kPictureX = 64;
// With kPictureX and kPictureY, the picture covers client x 64 to 117 and y 32 to 96.
constexpr int kPictureY = 32;
constexpr int kPictureWidth = 53;
constexpr int kPictureHeight = 64;

// A server with the state's sign in a circle at its lower right corner.
void DrawStatePicture(wxDC& dc, CStatePicture picture) {
  // Coordinates are those of the client area. The about bitmap reuses this by shifting the DC
  // origin instead of passing an offset.
  const int x = kPictureX;
  const int y = kPictureY;
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(wxBrush(wxColour(192, 192, 192)));
  dc.DrawRectangle(x + 4, y, 34, 52);
  dc.SetBrush(wxBrush(wxColour(128, 128, 128)));
  // Three slots, 4 high and 8 apart, at y+6, y+14 and y+22.
  for (int slot = 0; slot < 3; ++slot) dc.DrawRectangle(x + 9, y + 6 + slot * 8, 24, 4);
  // The centre is 14 in from the picture's lower right corner: (103, 82) in the client area. The
  // circle of radius 13 spans x 90 to 116 and y 69 to 95, inside the picture.
  const wxPoint centre(x + kPictureWidth - 14, y + kPictureHeight - 14);
  dc.SetBrush(*wxWHITE_BRUSH);
  dc.DrawCircle(centre, 13);
  switch (picture) {
    case CStatePicture::kStopped:
      dc.SetBrush(wxBrush(wxColour(220, 0, 0)));
      // From centre-6 to centre+6, so the 13-pixel square is centred.
      dc.DrawRectangle(centre.x - 6, centre.y - 6, 13, 13);
      break;
    case CStatePicture::kRunning: {
      dc.SetBrush(wxBrush(wxColour(0, 170, 0)));
      // A triangle pointing right, with its flat side 5 left of centre and its tip 7 to the right.
      const wxPoint triangle[] = {{centre.x - 5, centre.y - 7}, {centre.x - 5, centre.y + 7}, {centre.x + 7, centre.y}};
      dc.DrawPolygon(3, triangle);
      break;
    }
    case CStatePicture::kPaused:
      dc.SetBrush(wxBrush(wxColour(230, 160, 0)));
      // Two bars 4 wide, at -6 to -3 and +2 to +5, leaving a gap around the centre.
      dc.DrawRectangle(centre.x - 6, centre.y - 6, 4, 13);
      dc.DrawRectangle(centre.x + 2, centre.y - 6, 4, 13);
      break;
    // The white circle stays empty.
    case CStatePicture::kNone:
      break;
  }
}

}  // namespace

// Draws the running picture into a bitmap of the picture's size. The background is the parent's
// colour, or white without a parent. The origin shift of -64, -32 puts the client-area picture at
// the bitmap's (0, 0). The inner scope ends the wxMemoryDC, releasing the bitmap, before the
// bitmap is handed to CAboutDlg.
std::unique_ptr<wxDialog> MakeServiceManagerAboutDlg(wxWindow* parent) {
  wxBitmap picture(kPictureWidth, kPictureHeight);
  {
    wxMemoryDC dc(picture);
    dc.SetBackground(wxBrush(parent != nullptr ? parent->GetBackgroundColour() : *wxWHITE));
    dc.Clear();
    dc.SetDeviceOrigin(-kPictureX, -kPictureY);
    DrawStatePicture(dc, CStatePicture::kRunning);
  }
  return std::make_unique<CAboutDlg>(parent, "About Harrowin", picture,
                                     std::vector<std::string>{"Harrowin Version 1.2"});
}

// The manager gets *this as its window and the computer name once. Its Init runs only at the end,
// because its callbacks dereference the control pointers, which are null until created below.
CServiceManagerDlg::CServiceManagerDlg(wxWindow* parent, const std::string& serviceName)
    : wxDialog(parent, wxID_ANY, kServiceManagerTitle),
      m_manager(*this, serviceName, ComputerName()),
      m_timer(this, kRefreshTimerId) {
  m_pStartContinue = new wxButton(this, IDC_START_CONTINUE, "&Start/Continue");
  m_pPause = new wxButton(this, IDC_PAUSE, "&Pause");
  m_pStop = new wxButton(this, IDC_STOP, "St&op");
  m_pAutoStart = new wxCheckBox(this, IDC_AUTO_START, "&Auto-start service when OS starts");
  // wxST_NO_AUTORESIZE keeps the text's width fixed as the label changes each refresh.
  m_pStateText = new wxStaticText(this, IDC_STATE_TEXT, "", wxDefaultPosition, wxDefaultSize,
                                  wxSUNKEN_BORDER | wxST_NO_AUTORESIZE);

  // The about box's entry, which a dialog of this platform has no system
  // menu for.
  auto* about = new wxButton(this, wxID_ABOUT, kServiceManagerAboutLabel);
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  // The three service buttons and About are stacked, each with 6 pixels below.
  for (wxButton* button : {m_pStartContinue, m_pPause, m_pStop, about}) buttons->Add(button, 0, wxEXPAND | wxBOTTOM, 6);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  // The picture is drawn into this room of the client area.
  top->Add(kPictureX + kPictureWidth + 8, kPictureY + kPictureHeight - 6, 1);
  top->Add(buttons, 0, wxTOP | wxRIGHT, 6);
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(top, 0, wxEXPAND);
  all->Add(m_pAutoStart, 0, wxALL, 6);
  all->Add(m_pStateText, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
  // The minimum width is set before SetSizerAndFit, so the fitted dialog leaves 300 pixels for the
  // state text.
  m_pStateText->SetMinSize(wxSize(300, -1));
  SetSizerAndFit(all);

  Bind(wxEVT_BUTTON, &CServiceManagerDlg::OnStartContinue, this, IDC_START_CONTINUE);
  Bind(wxEVT_BUTTON, &CServiceManagerDlg::OnPause, this, IDC_PAUSE);
  Bind(wxEVT_BUTTON, &CServiceManagerDlg::OnStop, this, IDC_STOP);
  // The about box is modal; its unique_ptr deletes it once ShowModal returns.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MakeServiceManagerAboutDlg(this)->ShowModal(); }, wxID_ABOUT);
  Bind(wxEVT_CHECKBOX, &CServiceManagerDlg::OnAutoStart, this, IDC_AUTO_START);
  Bind(wxEVT_PAINT, &CServiceManagerDlg::OnPaint, this);
  Bind(wxEVT_TIMER, &CServiceManagerDlg::OnTimer, this, kRefreshTimerId);
  // Activation adds a refresh when the window regains focus, between timer ticks.
  Bind(wxEVT_ACTIVATE, &CServiceManagerDlg::OnActivate, this);

  // Init fills the buttons, check box, text and picture before the first tick.
  m_manager.Init();
  m_timer.Start(kStateRefreshMs);
}

// Stops the timer so no tick reaches the manager while the dialog is being destroyed.
CServiceManagerDlg::~CServiceManagerDlg() { m_timer.Stop(); }

void CServiceManagerDlg::EnableButtons(const CServiceButtons& buttons) {
  m_pStartContinue->Enable(buttons.startContinue);
  m_pPause->Enable(buttons.pause);
  m_pStop->Enable(buttons.stop);
}

void CServiceManagerDlg::SetStateText(const std::string& text) {
  const wxString label = wxString::FromUTF8(text);
  // Only a changed text is set, so the once-a-second refresh leaves an unchanged label untouched.
  if (m_pStateText->GetLabel() != label) m_pStateText->SetLabel(label);
}

void CServiceManagerDlg::ShowPicture(CStatePicture picture) {
  // An unchanged sign causes no repaint. A change stores the sign and invalidates the window so
  // OnPaint draws it.
  if (picture == m_picture) return;
  m_picture = picture;
  Refresh();
}

void CServiceManagerDlg::SetAutoStart(bool automatic) { m_pAutoStart->SetValue(automatic); }

void CServiceManagerDlg::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  DrawStatePicture(dc, m_picture);
}

void CServiceManagerDlg::OnTimer(wxTimerEvent&) { m_manager.RefreshState(); }

void CServiceManagerDlg::OnActivate(wxActivateEvent& event) {
  // Skip lets the default activation handling run as well.
  if (event.GetActive()) m_manager.RefreshState();
  event.Skip();
}

void CServiceManagerDlg::OnStartContinue(wxCommandEvent&) { m_manager.StartContinue(); }
void CServiceManagerDlg::OnPause(wxCommandEvent&) { m_manager.Pause(); }
void CServiceManagerDlg::OnStop(wxCommandEvent&) { m_manager.Stop(); }
// The check box has already toggled when wxEVT_CHECKBOX arrives, so its value is the start type to
// write.
void CServiceManagerDlg::OnAutoStart(wxCommandEvent&) { m_manager.SetAutoStart(m_pAutoStart->GetValue()); }

}  // namespace velmora
