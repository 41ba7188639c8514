/*
 * Parses drumlet's arguments, turns both file names into absolute paths, and drives the same
 * CImportWizard the window uses through CCommandLineUi. That UI answers the file dialogs and
 * prompts from the parsed line and writes the status and closing texts to standard error.
 * RunImportCommandLine then maps the wizard's outcome to an exit code.
 */
#include "tools/import/import_command_line.h"

#include <filesystem>

#include "tools/import/import_run.h"

namespace velmora {

const char* const kDrumletUsage =
    "usage: drumlet [FILE]\n"
    "         opens the import window\n"
    "       drumlet --from OLD --to NEW [--stats]\n"
    "         imports the database file OLD (schema 1.0) into the existing database\n"
    "         file NEW (the current schema); --stats also replaces NEW's statistics\n";

namespace {

struct CCommandLine {
  std::string from;
  std::string to;
  bool stats = false;
  bool help = false;
};

// Arguments may come in any order and a repeated --from or --to keeps the last one; --help does
// not stop parsing, so an unknown argument after it still fails.
bool Parse(const std::vector<std::string>& args, CCommandLine* line, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      line->help = true;
    } else if (arg == "--stats") {
      line->stats = true;
    } else if (arg == "--from" || arg == "--to") {
      // The next argument is taken as the file even when it is an option: "--from --to x" sets
      // from to "--to" and then fails on "x" as unknown.
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        *error = arg + " needs a file";
        return false;
      }
      (arg == "--from" ? line->from : line->to) = args[++i];
    } else {
      *error = "unknown argument: " + arg;
      return false;
    }
  }
  // With help asked for, missing files are no error.
  if (!line->help && (line->from.empty() || line->to.empty())) {
    *error = "both --from and --to are needed";
    return false;
  }
  return true;
}

// The full path of an existing regular file, as a file dialog gives it. A
// relative name is taken from the current folder, never from anywhere the
// database layer would look for a bare file name.
bool ExistingFile(const std::string& name, std::string* path, std::string* error) {
  std::error_code failure;
  const std::filesystem::path absolute = std::filesystem::absolute(name, failure);
  // A missing path, a folder and a failing absolute() all give the same message.
  if (failure || !std::filesystem::is_regular_file(absolute, failure)) {
    *error = "no such file: " + name;
    return false;
  }
  *path = absolute.lexically_normal().string();
  return true;
}

// Answers the run's questions from the command line.
class CCommandLineUi : public IImportUi {
 public:
  CCommandLineUi(const CCommandLine& line, std::ostream& err, bool errIsTerminal)
      : m_line(line), m_err(err), m_bTerminal(errIsTerminal) {}

  // Always true, so the wizard never stops at the file choice.
  bool ChooseFile(const CFileDialogRequest& request, std::string* path) override {
    *path = request.role == CFileDialogRequest::Role::kSource ? m_line.from : m_line.to;
    return true;
  }

  CMessageAnswer ShowMessage(const CMessageRequest& request) override {
    switch (request.kind) {
      case CMessageRequest::Kind::kConfirmImport:
        return CMessageAnswer::kYes;
      case CMessageRequest::Kind::kImportStatistics:
        return m_line.stats ? CMessageAnswer::kYes : CMessageAnswer::kNo;
      case CMessageRequest::Kind::kSameFile:
      case CMessageRequest::Kind::kFinished:
        // Ends the terminal's in-place progress line first, so the message starts on a line of its
        // own.
        EndProgressLine();
        m_err << request.text << "\n";
        break;
    }
    return CMessageAnswer::kOk;
  }

  // Every row sets the text; a log or a pipe gets one line per table, a
  // terminal sees the spinner turn.
  void SetStatusText(const std::string& text) override {
    if (m_bTerminal) {
      // "\r" returns to the line's start and ESC [K clears the rest, so a shorter text leaves none
      // of the longer one behind.
      m_err << "\r" << text << "\x1b[K" << std::flush;
      m_bLineOpen = true;
      return;
    }
    // The text before the last blank names the table: "Importing table banners \" gives "Importing
    // table banners", and later texts of the same table are dropped; "Ready" has no blank and is
    // kept whole.
    const std::string table = text.substr(0, text.rfind(' '));
    if (table == m_lastTable) return;
    m_lastTable = table;
    m_err << text << "\n";
  }

  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}

  void EndProgressLine() {
    if (m_bLineOpen) m_err << "\n";
    m_bLineOpen = false;
  }

 private:
  const CCommandLine& m_line;
  std::ostream& m_err;
  bool m_bTerminal;
  // True while a terminal line has been written without its newline.
  bool m_bLineOpen = false;
  std::string m_lastTable;
};

}  // namespace

bool IsImportCommandLine(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    // Any one of these anywhere counts; a lone file name, for instance, opens the window instead.
    if (arg == "--from" || arg == "--to" || arg == "--stats" || arg == "-h" || arg == "--help") {
      return true;
    }
  }
  return false;
}

int RunImportCommandLine(const std::vector<std::string>& args, CRegistry& registry,
                         std::ostream& out, std::ostream& err, bool errIsTerminal) {
  CCommandLine line;
  std::string error;
  if (!Parse(args, &line, &error)) {
    err << "drumlet: " << error << "\n" << kDrumletUsage;
    return kImportExitUsage;
  }
  if (line.help) {
    out << kDrumletUsage;
    return kImportExitOk;
  }
  // The source is checked first, and the paths are replaced in place so the UI answers the dialogs
  // with absolute paths.
  if (!ExistingFile(line.from, &line.from, &error) || !ExistingFile(line.to, &line.to, &error)) {
    err << "drumlet: " << error << "\n";
    return kImportExitUsage;
  }
  CCommandLineUi ui(line, err, errIsTerminal);
  const CImportOutcome outcome = CImportWizard(&ui, &registry).OnImportWizard();
  // Closes an open progress line even when no closing message was shown, as after a declined
  // confirmation.
  ui.EndProgressLine();
  // The refusal is checked before the lists, which stay empty in that case.
  if (outcome.state == CImportOutcome::State::kRefusedSameFile) return kImportExitRefused;
  // The closing text has named what was not imported.
  if (outcome.failedTables.empty() && outcome.skippedRows.empty()) return kImportExitOk;
  return kImportExitNotAllImported;
}

}  // namespace velmora
