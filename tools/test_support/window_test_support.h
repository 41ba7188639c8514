// Helpers for the tests of the desktop programs' windows (wxWidgets): start
// the toolkit on a private X display for a suite, let it handle what is
// pending so a window is drawn, and save a window as it shows on screen. The
// screenshots are a record for people; tests assert on the windows' state.
// Tests only.
#ifndef VELMORA_TOOLS_TEST_SUPPORT_WINDOW_TEST_SUPPORT_H_
#define VELMORA_TOOLS_TEST_SUPPORT_WINDOW_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/window.h>

#include <string>

namespace velmora::testing {

// The toolkit starts once a process, so one start serves every test of a
// suite: StartToolkit in SetUpTestSuite, StopToolkit in TearDownTestSuite.
// StartToolkit starts Xvfb (xvfb_display.h), makes `app` the application
// (the toolkit takes it; a plain wxApp when null) and starts the toolkit as
// the program `program`, without calling the application's OnInit.
::testing::AssertionResult StartToolkit(const char* program, wxApp* app = nullptr);
// Ends the application and the toolkit and stops the display; nothing to do
// when StartToolkit did not get that far.
void StopToolkit();

// Where the screenshot `name` (e.g. "drumlet-finished.png") goes: the
// build's screenshots/ folder.
std::string ScreenshotPath(const std::string& name);

// Handles the events that are pending, including paints, and repaints
// `window` now.
void DrawPendingWindows(wxWindow* window);

// Saves `window`, as the screen shows it, as a PNG file at `path` (its
// folder is made when missing). False when it cannot. *distinctColours
// (when given) receives the number of colours in the picture, capped at 16,
// so a test can tell a drawn window from a blank one.
bool SaveWindowScreenshot(wxWindow* window, const std::string& path, int* distinctColours);

// What the screen shows of `window` now, handling nothing pending first:
// what an operator sees while the program is busy. False when it cannot
// be read.
bool ReadWindowAsShown(wxWindow* window, wxImage* image);

// What PictureModal saw of a modal dialog.
struct CModalPicture {
  bool saved = false;
  int colours = 0;
  bool showsPicture = false;  // an icon or picture among its windows
};

// Shows `dialog` modally and, once it is on screen, saves it as `path`,
// looks for a picture among its windows and ends it with wxID_OK.
CModalPicture PictureModal(wxDialog* dialog, const std::string& path);

// `window` has a button wxID_ABOUT labelled `label`.
void ExpectAboutButton(wxWindow* window, const char* label);

// The message box `box` is the toolkit's generic one (the platform's own
// shows no icon) and, shown, shows its icon; saved as `path`.
void ExpectMessageBoxIcon(wxDialog* box, const std::string& path);

// Shows the about box `about` and checks it: its caption, the line
// `version` among its texts, every text whole; saves it as `path`.
void ExpectAboutBox(wxDialog* about, const std::string& caption, const std::string& version,
                    const std::string& path);

}  // namespace velmora::testing

#endif  // VELMORA_TOOLS_TEST_SUPPORT_WINDOW_TEST_SUPPORT_H_
