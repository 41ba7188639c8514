// The start of a desktop program's window: the toolkit is started on the
// display first, and a machine without one (no DISPLAY, or one whose X
// server does not answer) gets one line on standard error that says so and
// names the program's form without a window, and exit code 1, instead of
// the toolkit's own failure.
#ifndef VELMORA_TOOLS_DESKTOP_WINDOW_PROGRAM_H_
#define VELMORA_TOOLS_DESKTOP_WINDOW_PROGRAM_H_

#include <wx/app.h>

#include <string>

namespace velmora {

inline constexpr int kNoDisplayExitCode = 1;

// "<program>: no display found (DISPLAY is not set or its X server does not
// answer); <withoutWindow>"
std::string NoDisplayText(const char* program, const char* withoutWindow);

// Makes `app` the application (the toolkit takes it) and runs it as wxEntry
// would: OnInit, then the main loop while OnInit asks for one. The program's
// exit code: kNoDisplayExitCode without a display; otherwise what the main
// loop returns, 0 when OnInit ran the program's dialogs itself.
int RunWindowProgram(wxApp* app, int argc, char** argv, const char* program, const char* withoutWindow);

}  // namespace velmora

#endif  // VELMORA_TOOLS_DESKTOP_WINDOW_PROGRAM_H_
