// Test helpers for the service host: a machine root of its own holding the
// demo database, a fixture that runs CServiceModule::Run on a thread of its
// own against it, and readers of what the service leaves behind (hourly
// logs and dump files). Tests only.
#ifndef VELMORA_SERVICE_HOST_SERVICE_HOST_TEST_SUPPORT_H_
#define VELMORA_SERVICE_HOST_SERVICE_HOST_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/tool/db_create.h"
#include "platform/registry/registry.h"
#include "service/core/service_settings.h"
#include "service/host/service_module.h"
#include "service/stats/dump_folder.h"
#include "shared/db/database_identity.h"
#include "tests/support/process_test_support.h"

namespace velmora {

// A fresh machine root (VELMORA_ROOT) for one test, removed at the end.
class CTempMachineRoot {
 public:
  CTempMachineRoot() {
    char pattern[] = "/tmp/velmora-host-XXXXXX";
    if (mkdtemp(pattern) != nullptr) m_path = pattern;
    setenv("VELMORA_ROOT", m_path.c_str(), 1);
  }
  ~CTempMachineRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// The demo database in the root's data/ (the default connection) and
// logging on.
inline void PrepareDemoRoot(const std::string& root) {
  CCreateOptions options;
  options.provider = "SQLite";
  options.connectionString = root + "/data/velmora.db";
  options.demo = true;
  std::ostringstream out, err;
  ASSERT_EQ(CreateVelmoraDatabase(options, out, err), kDbToolOk) << err.str();
  CRegistry registry = CRegistry::ForMachineRoot();
  ASSERT_EQ(registry.WriteDword(RegHive::kLocalMachine, kParametersKey, "LogEnabled", 1),
            RegStatus::kOk);
}

// Every hourly log file of `logDir` in time order, as one text.
inline std::string HourlyLog(const std::string& logDir) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(logDir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("ad", 0) == 0 && entry.path().extension() == ".log") {
      files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  std::string text;
  for (const std::string& file : files) text += ReadFile(file);
  return text;
}

// The daily zone totals of one count column of stats in the root's demo
// database (what the service wrote); -1 when it cannot be read.
inline int64_t StatsTotal(const std::string& root, const char* column) {
  sqlite3* db = nullptr;
  int64_t total = -1;
  const std::string path = root + "/data/velmora.db";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    const std::string sql = std::string("SELECT COALESCE(SUM(") + column +
                            "), 0) FROM stats WHERE object_type_id = 1 AND stat_type_id = 1";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      total = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return total;
}

// The folder of the dump files of the demo database in the root's data
// folder (the default connection).
inline std::string DemoDumpFolder(const std::string& root) {
  const std::string data = root + "/data";
  return CDumpFolder(data, DatabaseIdentity({"SQLite", "velmora.db"}, data)).Path();
}

// Records in the dump files named `fileName` of the machine root, those of
// every database; 0 when there is none.
inline int64_t DumpRecords(const std::string& root, const char* fileName) {
  int64_t records = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/data", error)) {
    if (entry.path().filename() == fileName) {
      records += static_cast<int64_t>(entry.file_size(error) / 16);
    }
  }
  return records;
}

// Demo ids the tests rely on (db/sqlite/demo.sql).
inline constexpr int32_t kResultsZoneId = 7;  // sports_results_top_banner, page 4 position 1
inline constexpr int32_t kResultsPageId = 4;
inline constexpr int32_t kClicksCampId = 5;  // type 30

// Runs the service in this process: Run on a thread, stopped in TearDown.
class RunningModuleTest : public ::testing::Test {
 protected:
  static constexpr std::chrono::milliseconds kShortQuietPeriod{100};

  void SetUp() override {
    PrepareDemoRoot(m_root.Path());
    if (HasFatalFailure()) return;
    m_module = std::make_unique<CServiceModule>(kShortQuietPeriod);
    m_module->m_bService = false;
    m_run = std::thread([this] { m_module->Run(); });
    ASSERT_TRUE(WaitUntil([this] {
      return m_module->m_nModelState.load() == kModelStateReady &&
             m_module->RpcServer().RpcState() == kRpcStateStarted;
    }));
  }

  void TearDown() override {
    if (m_run.joinable()) {
      m_module->Handler(SERVICE_CONTROL_STOP);
      m_run.join();
    }
    m_module.reset();
  }

  // Waits for Run to return after a stop that came another way.
  bool WaitForRunToEnd() {
    if (!WaitUntil([this] { return m_module->m_nModelState.load() == kModelStateStopped; })) {
      return false;
    }
    m_run.join();
    return true;
  }

  CServiceModule& Module() { return *m_module; }
  IVelmoraRpcHandler& Procedures() { return m_module->Procedures(); }

  CTempMachineRoot m_root;
  std::unique_ptr<CServiceModule> m_module;
  std::thread m_run;
};

}  // namespace velmora

#endif  // VELMORA_SERVICE_HOST_SERVICE_HOST_TEST_SUPPORT_H_
