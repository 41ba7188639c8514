/*
 * Provides test doubles for the import run. CScriptedImportUi answers each dialog from its fields
 * and records every call in order. CImportTest::SetUp makes a private temporary root, points
 * VELMORA_ROOT and the log writer at it, and creates old.db and new.db there. A test takes Ui(),
 * may change its answers, calls RunImport, and then checks the files with Query, TableRows or
 * LogLines. TearDown turns the log off, clears the variable and deletes the root.
 */
#include "tools/import/import_test_support.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/registry/registry.h"
#include "shared/db/ado_recordset.h"
#include "shared/log/log_writer.h"
#include "tools/import/import_database_test_support.h"

namespace velmora::testing {

namespace fs = std::filesystem;

bool CScriptedImportUi::ChooseFile(const CFileDialogRequest& request, std::string* path) {
  events.push_back("file " + request.title);
  fileDialogs.push_back(request);
  *path = request.role == CFileDialogRequest::Role::kSource ? sourcePath : targetPath;
  return !path->empty();
}

CMessageAnswer CScriptedImportUi::ShowMessage(const CMessageRequest& request) {
  events.push_back("message " + request.text);
  messages.push_back(request);
  switch (request.kind) {
    case CMessageRequest::Kind::kConfirmImport:
      return confirmAnswer;
    case CMessageRequest::Kind::kImportStatistics:
      // This saves the last status text at the moment the statistics prompt appears, or "" if none
      // has been set yet.
      statusAtStatisticsPrompt = statusTexts.empty() ? "" : statusTexts.back();
      return statisticsAnswer;
    case CMessageRequest::Kind::kSameFile:
    case CMessageRequest::Kind::kFinished:
      break;
  }
  // kSameFile and kFinished have no scripted answer and always get kOk.
  return CMessageAnswer::kOk;
}

void CImportTest::SetUp() {
  // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array rather than a
  // string literal.
  char pattern[] = "/tmp/velmora-import-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  m_root = pattern;
  fs::create_directories(LogDir());
  setenv("VELMORA_ROOT", m_root.c_str(), 1);
  SetLogDir(LogDir());
  m_oldPath = m_root + "/old.db";
  m_newPath = m_root + "/new.db";
  std::string error;
  ASSERT_TRUE(CreateOldDatabaseFile(m_oldPath, true, &error)) << error;
  ASSERT_TRUE(CreateCurrentDatabaseFile(m_newPath, &error)) << error;
}

void CImportTest::TearDown() {
  // An empty directory turns the log writer off, so nothing more is written into the root that is
  // about to be removed.
  SetLogDir("");
  unsetenv("VELMORA_ROOT");
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of TearDown.
  fs::remove_all(m_root, ignored);
}

CScriptedImportUi CImportTest::Ui() const {
  CScriptedImportUi ui;
  ui.sourcePath = m_oldPath;
  ui.targetPath = m_newPath;
  return ui;
}

CImportOutcome CImportTest::RunImport(CScriptedImportUi* ui) {
  // A fresh registry is made on each call, so a run reads the settings as they stand at that
  // moment.
  CRegistry registry = CRegistry::ForMachineRoot();
  return CImportWizard(ui, &registry).OnImportWizard();
}

void CImportTest::Exec(const std::string& path, const std::string& sql) {
  CAdoConnection connection;
  ASSERT_TRUE(connection.Open(path)) << path;
  ASSERT_TRUE(connection.Execute(sql, nullptr, adCmdText))
      << sql << ": " << connection.GetLastError().description;
}

CRows CImportTest::Query(const std::string& path, const std::string& sql) {
  CRows rows;
  CAdoConnection connection;
  CAdoRecordset rs;
  EXPECT_TRUE(connection.Open(path) && rs.Open(sql, &connection)) << sql;
  while (rs.IsOpen() && !rs.IsEOF()) {
    std::vector<std::string> row;
    for (int i = 0; i < rs.GetFieldCount(); ++i) {
      CDbValue value;
      rs.GetFieldValue(i, &value);
      row.push_back(value.IsNull() ? "NULL" : value.AsText());
    }
    rows.push_back(row);
    rs.MoveNext();
  }
  return rows;
}

CRows CImportTest::TableRows(const std::string& path, const std::string& table) {
  CRows rows = Query(path, "SELECT * FROM " + table);
  // Sorting makes comparisons independent of the file's row order. The sort is on text, so "10"
  // sorts before "9".
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::string CImportTest::FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::vector<std::string> CImportTest::LogLines(const std::string& logDir) {
  std::vector<std::string> lines;
  std::error_code error;
  if (!fs::is_directory(logDir, error)) return lines;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(logDir)) files.push_back(entry.path());
  // Files are read in path order, so the lines come out in a fixed order.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::ifstream in(file);
    std::string line;
    // "YYYYMMDD HH:MM:SS text"
    while (std::getline(in, line)) lines.push_back(line.size() > 18 ? line.substr(18) : line);
  }
  return lines;
}

}  // namespace velmora::testing
