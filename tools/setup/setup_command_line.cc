/*
 * Runs setup without a window. Arguments are parsed into CArguments, the settings are started from
 * the registry, and a CSetupDialogModel is initialised with its defaults before the arguments are
 * applied to it as field edits. The model's Install checks the result, then RunInstall performs
 * the installation. CConsoleSetupUi serves as both the dialog and the progress interface, writing
 * texts to the two streams and answering questions from the flags.
 */
#include "tools/setup/setup_command_line.h"

#include <cstdlib>
#include <map>
#include <optional>

#include "shared/log/log_writer.h"
#include "tools/setup/crash_handler.h"
#include "tools/setup/install_procedure.h"
#include "tools/setup/logon_page.h"
#include "tools/setup/setup_dialog_model.h"
#include "tools/setup/setup_start.h"

namespace velmora {

// Printed on out for --help, and on err after every usage error.
const char* const kOmbrelUsage =
    "usage: ombrel --unattended [--new-site | --virtual-dir] [--site ENTRY]\n"
    "              [--ip-address A] [--port N] [--www-address URL] [--www-dir DIR]\n"
    "              [--log-dir DIR] [--log-enabled | --log-disabled]\n"
    "              [--connection-string S] [--provider P]\n"
    "              [--stop-w3svc yes|no] [--stop-velmora yes|no] [--yes] [--launch-admin]\n";

namespace {

// The message boxes and the progress dialog of the unattended front: texts
// on the two streams, questions answered by the arguments.
class CConsoleSetupUi : public ISetupDialogUi, public IInstallUi {
 public:
  // Keeps references to the streams and the settings, which must outlive it; here the streams are
  // parameters of RunSetupCommandLine and the settings are one of its locals.
  CConsoleSetupUi(std::ostream& out, std::ostream& err, bool yes, bool launchAdmin, const CSetupSettings& settings)
      : m_out(out), m_err(err), m_yes(yes), m_launchAdmin(launchAdmin), m_settings(settings) {}

  void ShowMessage(const std::string& text) override { m_err << text << "\n"; }
  void DispatchMessages() override {}
  // Only the existing-site question can be answered Yes, and only with --yes; any other question,
  // such as the exit confirmation, gets No. The question and its answer are echoed to err as a
  // transcript.
  CSetupAnswer Ask(CSetupQuestion question, const std::string& text) override {
    const CSetupAnswer answer = question == CSetupQuestion::kSiteExists && m_yes ? CSetupAnswer::kYes : CSetupAnswer::kNo;
    m_err << text << "\n" << (answer == CSetupAnswer::kYes ? "Yes" : "No") << "\n";
    return answer;
  }
  void ShowInformation(const std::string& text) override { m_out << text << "\n"; }
  void ShowWarning(const std::string& text) override { m_err << text << "\n"; }
  void SetText(const std::string& text) override { m_out << text << "\n"; }
  void SetProgress(int) override {}
  void HideProgress() override {}
  void ShowFinish(const std::string& note) override {
    m_out << "Setup has finished installing Tarnwick part 2 on your computer.\n";
    if (!note.empty()) m_out << note << "\n";
    if (m_launchAdmin) OpenLogonPage(m_settings.ImageSource, *static_cast<ISetupDialogUi*>(this));
  }

 private:
  std::ostream& m_out;
  std::ostream& m_err;
  bool m_yes;
  bool m_launchAdmin;
  const CSetupSettings& m_settings;
};

// Options not given keep the model's defaults: the optionals stay empty and the options have no
// key in values.
struct CArguments {
  std::map<std::string, std::string> values;  // options with a value
  std::optional<bool> virtualDir;
  std::optional<bool> logEnabled;
  bool yes = false;
  bool launchAdmin = false;
};

bool ParseYesNo(const std::string& text, bool* value) {
  if (text != "yes" && text != "no") return false;
  *value = text == "yes";
  return true;
}

// Scans once from left to right, and a later repeat overwrites an earlier one, so --new-site
// --virtual-dir ends in virtual-directory mode. It stops at the first unknown option, or at an
// option that has no value after it.
bool Parse(const std::vector<std::string>& args, CArguments* parsed, std::string* error) {
  static const char* const kWithValue[] = {"--site",    "--ip-address", "--port",       "--www-address",
                                           "--www-dir", "--log-dir",    "--provider",   "--connection-string",
                                           "--stop-w3svc", "--stop-velmora"};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // --staged: the first stage's mark that the payload is staged.
    if (arg == "--unattended" || arg == "--staged") continue;
    if (arg == "--new-site" || arg == "--virtual-dir") {
      parsed->virtualDir = arg == "--virtual-dir";
    } else if (arg == "--log-enabled" || arg == "--log-disabled") {
      parsed->logEnabled = arg == "--log-enabled";
    } else if (arg == "--yes") {
      parsed->yes = true;
    } else if (arg == "--launch-admin") {
      parsed->launchAdmin = true;
    } else {
      bool known = false;
      for (const char* option : kWithValue) known |= arg == option;
      if (!known) {
        *error = "unknown option " + arg;
        return false;
      }
      if (i + 1 == args.size()) {
        *error = arg + " needs a value";
        return false;
      }
      // The next argument is taken as the value even when it starts with --, so --site --yes makes
      // --yes the site.
      parsed->values[arg] = args[++i];
    }
  }
  return true;
}

// Enters the arguments into the dialog's model, in the order an operator
// would: the mode, the site or address, then the other fields.
bool Apply(const CArguments& args, CSetupDialogModel& model, ISetupDialogUi& ui, std::string* error) {
  // The mode goes first because SwitchMode swaps the WWW address, directory and port with the
  // other mode's, which would undo values set before it.
  if (args.virtualDir) model.SwitchMode(*args.virtualDir);
  const auto value = [&](const char* name) -> const std::string* {
    const auto found = args.values.find(name);
    return found == args.values.end() ? nullptr : &found->second;
  };
  // An unknown site is only reported through ui and leaves the model's choice as it was, and Apply
  // still returns true.
  if (const std::string* site = value("--site")) model.SiteSelected(*site, ui);
  if (const std::string* address = value("--ip-address")) model.NewIPAddressEdited(*address);
  if (const std::string* port = value("--port")) {
    char* end = nullptr;
    // The end pointer rejects trailing text: 8080x fails at *end, while 0 and 70000 fail the range
    // check.
    const long number = std::strtol(port->c_str(), &end, 10);
    if (port->empty() || *end != '\0' || number < 1 || number > 65535) {
      *error = "--port needs a number from 1 to 65535";
      return false;
    }
    model.m_nTCPPort = static_cast<int32_t>(number);
  }
  if (const std::string* text = value("--www-address")) model.m_strWWWAddress = *text;
  if (const std::string* text = value("--www-dir")) model.m_strWWWDir = *text;
  if (const std::string* text = value("--log-dir")) model.m_strLogDir = *text;
  if (const std::string* text = value("--provider")) model.m_strProvider = *text;
  if (const std::string* text = value("--connection-string")) model.m_strConnectionString = *text;
  if (args.logEnabled) model.m_bLogEnabled = *args.logEnabled;
  if (const std::string* text = value("--stop-w3svc"); text != nullptr && !ParseYesNo(*text, &model.m_bStopW3svc)) {
    *error = "--stop-w3svc takes yes or no";
    return false;
  }
  if (const std::string* text = value("--stop-velmora");
      text != nullptr && !ParseYesNo(*text, &model.m_bStopVelmora)) {
    *error = "--stop-velmora takes yes or no";
    return false;
  }
  return true;
}

}  // namespace

// The help flags count too, so -h alone reaches RunSetupCommandLine and prints the usage instead
// of opening the window.
bool IsSetupCommandLine(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--unattended" || arg == "-h" || arg == "--help") return true;
  }
  return false;
}

int RunSetupCommandLine(const std::vector<std::string>& args, CRegistry& registry, std::ostream& out,
                        std::ostream& err) {
  for (const std::string& arg : args) {
    if (arg == "-h" || arg == "--help") {
      out << kOmbrelUsage;
      return kSetupExitOk;
    }
  }
  CArguments parsed;
  std::string error;
  if (!Parse(args, &parsed, &error)) {
    err << "ombrel: " << error << "\n" << kOmbrelUsage;
    return kSetupExitUsage;
  }
  CSetupSettings settings;
  // Must succeed before the model is built, because the model's constructor derives its default
  // directories from settings.Path.
  if (!StartSetup(registry, &settings)) {
    err << "ombrel: nothing is staged for installation (the setting Path is missing).\n";
    return kSetupExitUsage;
  }
  SetLogDir(settings.LogDir);
  SetLogEnabled(true);
  CConsoleSetupUi ui(out, err, parsed.yes, parsed.launchAdmin, settings);
  CSetupDialogModel model(settings, registry, true);
  // Init must run before Apply: it loads the stored values and lists the sites in which --site is
  // looked up.
  model.Init(ui);
  if (!Apply(parsed, model, ui, &error)) {
    err << "ombrel: " << error << "\n" << kOmbrelUsage;
    return kSetupExitUsage;
  }
  // The address of a virtual directory is its site's: one given too would
  // be dropped without a word.
  if (model.IsVirtualDir() && parsed.values.count("--ip-address") != 0) {
    ui.ShowMessage("IP Address was not specified: --ip-address is the address of a new web site; choose the site of "
                   "a virtual directory with --site.");
    return kSetupExitRefused;
  }
  // Install runs the checks, asking the existing-site question, and picks the installation log
  // folder; any refusal has already been shown through ui.
  if (!model.Install(ui)) return kSetupExitRefused;
  // Set again because Install may have changed settings.LogDir: StoreAndCheck copies the --log-dir
  // value into it.
  SetLogDir(settings.LogDir);
  InstallCrashHandler();
  return RunInstall(registry, settings, ui) ? kSetupExitOk : kSetupExitErrors;
}

}  // namespace velmora
