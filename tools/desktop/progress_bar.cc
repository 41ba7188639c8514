/*
 * A progress bar drawn by the program itself. SetValue clamps the position into 0..range and
 * repaints at once, and OnPaint draws a rounded trough with a filled part that is m_value /
 * m_range of its width.
 */
#include "tools/desktop/progress_bar.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstdint>

namespace velmora {

CProgressBar::CProgressBar(wxWindow* parent, wxWindowID id, int range, const wxSize& size)
    : wxWindow(parent, id, wxDefaultPosition, size, wxFULL_REPAINT_ON_RESIZE), m_range(std::max(range, 1)) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CProgressBar::OnPaint, this);
}

void CProgressBar::SetValue(int value) {
  m_value = std::clamp(value, 0, m_range);
  Refresh();
  // Refresh only marks the window for repainting; Update paints it now, before any blocking step
  // that follows.
  Update();
}

wxSize CProgressBar::DoGetBestSize() const { return FromDIP(wxSize(100, 8)); }

// A trough a shade darker than the window, filled from the left in the
// colour of selections, as the toolkit's own bar looks.
void CProgressBar::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  const wxColour background = GetParent()->GetBackgroundColour();
  dc.SetBackground(background);
  dc.Clear();
  const wxRect trough = GetClientRect();
  const double radius = trough.GetHeight() / 2.0;
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(background.ChangeLightness(85));
  dc.DrawRoundedRectangle(trough, radius);
  // The product is taken in 64 bits so a wide bar times a large value cannot overflow; width 300,
  // value 2, range 5 gives 120 pixels.
  const int filled = static_cast<int>(static_cast<int64_t>(trough.GetWidth()) * m_value / m_range);
  // At position 0 only the empty trough is drawn.
  if (filled <= 0) return;
  dc.SetBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
  dc.DrawRoundedRectangle(wxRect(trough.GetX(), trough.GetY(), filled, trough.GetHeight()), radius);
}

}  // namespace velmora
