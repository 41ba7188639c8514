// Test support of the import: a temporary machine root with an old database
// file of the sample inventory and a fresh target, a scripted stand-in for
// the window that answers the dialogs and writes down what the run showed,
// and readers of the files' rows and of the hourly log.
#ifndef VELMORA_TOOLS_IMPORT_IMPORT_TEST_SUPPORT_H_
#define VELMORA_TOOLS_IMPORT_IMPORT_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/import/import_run.h"
#include "tools/import/import_ui.h"

namespace velmora::testing {

// Answers the run's questions from its fields; records everything shown.
class CScriptedImportUi : public IImportUi {
 public:
  // Empty paths cancel their dialog.
  std::string sourcePath;
  std::string targetPath;
  CMessageAnswer confirmAnswer = CMessageAnswer::kYes;
  CMessageAnswer statisticsAnswer = CMessageAnswer::kNo;

  // "file <title>", "message <text>", "wait on", "wait off", in order; the
  // status texts go to `statusTexts` only.
  std::vector<std::string> events;
  std::vector<CFileDialogRequest> fileDialogs;
  std::vector<CMessageRequest> messages;
  std::vector<std::string> statusTexts;
  // The status text while the statistics prompt was open.
  std::string statusAtStatisticsPrompt;

  bool ChooseFile(const CFileDialogRequest& request, std::string* path) override;
  CMessageAnswer ShowMessage(const CMessageRequest& request) override;
  void BeginWaitCursor() override { events.push_back("wait on"); }
  void EndWaitCursor() override { events.push_back("wait off"); }
  void SetStatusText(const std::string& text) override { statusTexts.push_back(text); }
};

using CRows = std::vector<std::vector<std::string>>;

// Each test in a machine root of its own (VELMORA_ROOT), with old.db (the
// sample inventory of the previous schema) and new.db (a fresh database of
// the current schema) in it, and the log writer pointed at its log/.
class CImportTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::string& Root() const { return m_root; }
  const std::string& OldPath() const { return m_oldPath; }
  const std::string& NewPath() const { return m_newPath; }
  std::string LogDir() const { return m_root + "/log"; }

  // A stand-in that picks old.db and new.db and confirms.
  CScriptedImportUi Ui() const;
  // Runs the whole import with `ui`.
  CImportOutcome RunImport(CScriptedImportUi* ui);

  // Runs SQL on a file; fails the test when it fails.
  static void Exec(const std::string& path, const std::string& sql);
  // The rows of a query, every value as text, "NULL" for NULL.
  static CRows Query(const std::string& path, const std::string& sql);
  // Every row of `table`, ordered by all its columns.
  static CRows TableRows(const std::string& path, const std::string& table);
  static std::string FileBytes(const std::string& path);
  // The texts of the lines of every hourly log file under `logDir`.
  static std::vector<std::string> LogLines(const std::string& logDir);

 private:
  std::string m_root;
  std::string m_oldPath;
  std::string m_newPath;
};

}  // namespace velmora::testing

#endif  // VELMORA_TOOLS_IMPORT_IMPORT_TEST_SUPPORT_H_
