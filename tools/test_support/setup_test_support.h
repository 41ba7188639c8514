// What the installation's tests share: a machine root of the test's own
// (VELMORA_ROOT), windows that record what the helpers show, and the names
// of the hourly logs.
#ifndef VELMORA_TOOLS_TEST_SUPPORT_SETUP_TEST_SUPPORT_H_
#define VELMORA_TOOLS_TEST_SUPPORT_SETUP_TEST_SUPPORT_H_

#include <stdlib.h>
#include <time.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "tools/installation/setup_settings.h"
#include "tools/installation/setup_ui.h"

namespace velmora {

class CRecordingUi : public ISetupUi {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void DispatchMessages() override { ++dispatches; }

  std::vector<std::string> messages;
  int dispatches = 0;
};

class CRecordingStatus : public IStatusWindow {
 public:
  void SetText(const std::string& text) override { texts.push_back(text); }

  std::vector<std::string> texts;
};

// A temporary machine root, removed with everything in it.
class CTestMachineRoot {
 public:
  CTestMachineRoot() {
    char pattern[] = "/tmp/velmora-setup-XXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    // An installation's account must pass through it, as through /opt.
    std::filesystem::permissions(m_root, std::filesystem::perms::others_exec | std::filesystem::perms::group_exec,
                                 std::filesystem::perm_options::add);
    setenv("VELMORA_ROOT", m_root.c_str(), 1);
    std::filesystem::create_directories(m_root + "/log");
    std::filesystem::create_directories(m_root + "/run");
  }
  ~CTestMachineRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }
  CTestMachineRoot(const CTestMachineRoot&) = delete;
  CTestMachineRoot& operator=(const CTestMachineRoot&) = delete;

  const std::string& Root() const { return m_root; }
  std::string Path(const std::string& relative) const { return m_root + "/" + relative; }

  // Writes `text` to the file `relative`, making its directories.
  std::string WriteFile(const std::string& relative, const std::string& text) const {
    const std::string path = Path(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

 private:
  std::string m_root;
};

// The settings of an installation into <root>/install on SQLite, its site
// on 127.0.0.1 at port 1.
inline CSetupSettings InstallSettings(const CTestMachineRoot& root) {
  CSetupSettings settings;
  settings.Path = root.Path("install");
  settings.ConnectionString = root.Path("install/data/velmora.db");
  settings.Provider = "SQLite";
  settings.ImageSource = "http://127.0.0.1:1";
  settings.IPAddress = "127.0.0.1";
  settings.TCPPort = 1;
  settings.WWWDir = root.Path("install/web");
  settings.LogDir = root.Path("install/log");
  return settings;
}

// The hourly log files of `logDir` for this hour and the next, should the
// hour turn while a test runs.
inline std::vector<std::string> HourLogPaths(const std::string& logDir) {
  std::vector<std::string> paths;
  for (const time_t when : {time(nullptr), time(nullptr) + 3600}) {
    struct tm local {};
    localtime_r(&when, &local);
    char name[32];
    std::strftime(name, sizeof name, "ad%y%m%d%H.log", &local);
    paths.push_back(logDir + "/" + name);
  }
  return paths;
}

}  // namespace velmora

#endif  // VELMORA_TOOLS_TEST_SUPPORT_SETUP_TEST_SUPPORT_H_
