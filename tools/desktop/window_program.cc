#include "tools/desktop/window_program.h"

#include <wx/log.h>

#include <cstdio>
#include <string>

namespace velmora {

std::string NoDisplayText(const char* program, const char* withoutWindow) {
  return std::string(program) + ": no display found (DISPLAY is not set or its X server does not answer); " +
         withoutWindow;
}

int RunWindowProgram(wxApp* app, int argc, char** argv, const char* program, const char* withoutWindow) {
  wxApp::SetInstance(app);
  {
    // Without a display the toolkit would report its failure in a window,
    // which it cannot open either.
    wxLogNull quiet;
    if (!wxEntryStart(argc, argv)) {
      std::fprintf(stderr, "%s\n", NoDisplayText(program, withoutWindow).c_str());
      return kNoDisplayExitCode;
    }
  }
  int code = 0;
  if (wxTheApp->CallOnInit()) {
    code = wxTheApp->OnRun();
    wxTheApp->OnExit();
  }
  wxEntryCleanup();
  return code;
}

}  // namespace velmora
