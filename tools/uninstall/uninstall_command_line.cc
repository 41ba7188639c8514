/*
 * Parses the unattended command line and runs the same uninstallation through a console front
 * instead of the window. IsUninstallCommandLine only decides whether this front is chosen.
 * RunUninstallCommandLine checks the options, builds a CConsoleUninstallUi that prints status
 * texts to `out` and messages to `err`, answering each question from the options, and turns the
 * result of RunUninstall into an exit code.
 */
#include "tools/uninstall/uninstall_command_line.h"

#include "tools/uninstall/uninstall_procedure.h"

namespace velmora {

const char* const kQuiddleUsage = "usage: quiddle --unattended --yes | --keep-data\n";

namespace {

// The message boxes and the progress dialog of the unattended front: texts
// on the two streams, questions answered by the arguments.
class CConsoleUninstallUi : public IUninstallUi {
 public:
  CConsoleUninstallUi(std::ostream& out, std::ostream& err, bool keepData)
      : m_out(out), m_err(err), m_keepData(keepData) {}

  void ShowMessage(const std::string& text) override { m_err << text << "\n"; }
  void DispatchMessages() override {}
  void SetText(const std::string& text) override { m_out << text << "\n"; }
  void SetProgress(int) override {}
  CUninstallAnswer Ask(CUninstallQuestion question, const std::string& text) override {
    // Every question is answered Yes except deleting the data under --keep-data, so the
    // directories still go with --keep-data.
    const bool yes = !(question == CUninstallQuestion::kDeleteData && m_keepData);
    m_err << text << "\n" << (yes ? "Yes" : "No") << "\n";
    return yes ? CUninstallAnswer::kYes : CUninstallAnswer::kNo;
  }
  void HideProgress() override {}
  // No newline is added, since kUninstallDoneText already ends with one.
  void ShowInformation(const std::string& text) override { m_out << text; }
  void ShowWarning(const std::string& text) override { m_err << text << "\n"; }

 private:
  std::ostream& m_out;
  std::ostream& m_err;
  bool m_keepData;
};

}  // namespace

bool IsUninstallCommandLine(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--unattended" || arg == "-h" || arg == "--help") return true;
  }
  return false;
}

int RunUninstallCommandLine(const std::vector<std::string>& args, CRegistry& registry, std::ostream& out,
                            std::ostream& err) {
  bool yes = false;
  bool keepData = false;
  for (const std::string& arg : args) {
    // Options are checked in order, so an unknown option before -h returns the usage error instead
    // of printing help.
    if (arg == "-h" || arg == "--help") {
      out << kQuiddleUsage;
      return kUninstallExitOk;
    }
    if (arg == "--yes") {
      yes = true;
    } else if (arg == "--keep-data") {
      keepData = true;
    } else if (arg != "--unattended") {
      err << "quiddle: unknown option " << arg << "\n" << kQuiddleUsage;
      return kUninstallExitUsage;
    }
  }
  // Nothing is removed without an answer given on purpose.
  if (yes == keepData) {
    // Neither option, as with "--unattended" alone, or both options fail here; a repeated "--yes"
    // is accepted.
    err << "quiddle: give one of --yes and --keep-data\n" << kQuiddleUsage;
    return kUninstallExitUsage;
  }
  CConsoleUninstallUi ui(out, err, keepData);
  // Both a run with failures and one that kept the web service give exit code 3.
  return RunUninstall(registry, ui) ? kUninstallExitOk : kUninstallExitErrors;
}

}  // namespace velmora
