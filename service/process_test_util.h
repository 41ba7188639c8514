// Test helpers for what the service's programs leave behind when run as
// separate processes (tests/support/process_test_util.h): hourly logs and
// dump files. Tests only.
#ifndef VELMORA_SERVICE_PROCESS_TEST_UTIL_H_
#define VELMORA_SERVICE_PROCESS_TEST_UTIL_H_

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process_test_util.h"

namespace velmora {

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

// Records in the dump file `fileName` of the machine root (its data
// folder); 0 when there is none.
inline int64_t DumpRecords(const std::string& root, const char* fileName) {
  std::error_code error;
  const auto size = std::filesystem::file_size(root + "/data/" + fileName, error);
  return error ? 0 : static_cast<int64_t>(size / 16);
}

}  // namespace velmora

#endif  // VELMORA_SERVICE_PROCESS_TEST_UTIL_H_
