// Helpers for the tests of the desktop programs' windows (wxWidgets): let
// the toolkit handle what is pending so a window is drawn, and save a
// window as it shows on screen. The screenshots are a record for people;
// tests assert on the windows' state. Tests only.
#ifndef VELMORA_TOOLS_TESTING_WINDOW_TESTING_H_
#define VELMORA_TOOLS_TESTING_WINDOW_TESTING_H_

#include <wx/window.h>

#include <string>

namespace velmora::testing {

// Handles the events that are pending, including paints, and repaints
// `window` now.
void DrawPendingWindows(wxWindow* window);

// Saves `window`, as the screen shows it, as a PNG file at `path` (its
// folder is made when missing). False when it cannot. *distinctColours
// (when given) receives the number of colours in the picture, capped at 16,
// so a test can tell a drawn window from a blank one.
bool SaveWindowScreenshot(wxWindow* window, const std::string& path, int* distinctColours);

}  // namespace velmora::testing

#endif  // VELMORA_TOOLS_TESTING_WINDOW_TESTING_H_
