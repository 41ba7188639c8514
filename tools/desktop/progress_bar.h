// The progress bar of the installation's progress dialogs.
//
// The toolkit's own bar (GTK's) takes a new position only when the toolkit
// next lays the window out, at a frame of its own choosing, while a new
// status text is drawn at once: a step that blocks right after its text
// (a service start) showed its text beside the previous step's position
// for as long as it ran. This bar is drawn by the program, in the colours
// of the toolkit's, and is on screen as soon as its position is set.
#ifndef VELMORA_TOOLS_DESKTOP_PROGRESS_BAR_H_
#define VELMORA_TOOLS_DESKTOP_PROGRESS_BAR_H_

#include <wx/window.h>

namespace velmora {

class CProgressBar : public wxWindow {
 public:
  // A bar from 0 to `range`, at 0.
  CProgressBar(wxWindow* parent, wxWindowID id, int range, const wxSize& size);

  // Moves the bar to `value` (kept within 0 and the range) and draws it now.
  void SetValue(int value);
  int GetValue() const { return m_value; }

 protected:
  wxSize DoGetBestSize() const override;
  bool AcceptsFocus() const override { return false; }

 private:
  void OnPaint(wxPaintEvent& event);

  int m_range;
  int m_value = 0;
};

}  // namespace velmora

#endif  // VELMORA_TOOLS_DESKTOP_PROGRESS_BAR_H_
