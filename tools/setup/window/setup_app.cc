/*
 * Runs the setup with windows: reads the record, shows the settings dialog over the dialog model,
 * and on OK runs the progress dialog that installs. The outcome is kept as the exit code for
 * RunSetupWindow to return, since OnInit returning false ends the program without a main loop.
 */
#include "tools/setup/window/setup_app.h"

#include "tools/desktop/window_program.h"

#include "platform/registry/registry.h"
#include "shared/log/log_writer.h"
#include "tools/setup/setup_command_line.h"
#include "tools/setup/setup_dialog_model.h"
#include "tools/setup/setup_start.h"
#include "tools/setup/window/setup_dlg.h"
#include "tools/setup/window/setup_progress_dlg.h"

namespace velmora {
namespace {

// The exit code the dialogs leave, as the unattended front's: the first
// stage undoes its staging when nothing was installed.
int g_exitCode = kSetupExitOk;

}  // namespace

bool CSetupApp::OnInit() {
  SetAppDisplayName(kSetupTitle);
  CRegistry registry = CRegistry::ForMachineRoot();
  CSetupSettings settings;
  // No "Path" means nothing was staged: the program ends with the usage code and shows no window.
  if (!StartSetup(registry, &settings)) {
    g_exitCode = kSetupExitUsage;
    return false;
  }
  SetLogDir(settings.LogDir);
  SetLogEnabled(true);
  // Any command-line argument counts as a start from the command line.
  CSetupDialogModel model(settings, registry, argc > 1);
  // Init's messages come before the dialog exists, so they get a front with no parent window.
  CWxSetupDialogUi startUi(nullptr);
  model.Init(startUi);
  CSetupDlg dialog(nullptr, &model);
  if (dialog.ShowModal() == wxID_OK) {
    // Install may have put a different log folder in the record, so the log follows it before
    // installing.
    SetLogDir(settings.LogDir);
    CSetupProgressDlg progress(nullptr, registry, settings);
    g_exitCode = progress.ShowModal() == wxID_OK ? kSetupExitOk : kSetupExitErrors;
  } else {
    g_exitCode = kSetupExitRefused;
  }
  // The program ends with its dialogs.
  return false;
}

int RunSetupWindow(int argc, char** argv) {
  const int code = RunWindowProgram(new CSetupApp, argc, argv, "ombrel",
                                    "install without a window with setup.sh --unattended (ombrel --help lists its "
                                    "options)");
  // A nonzero code from the window program itself comes before the dialogs' code.
  return code != 0 ? code : g_exitCode;
}

}  // namespace velmora
