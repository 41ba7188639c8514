// What the log writer's tests share: a log folder of their own, a clock
// that stands at 2026-05-07 14:30:00, and the files the lines went to.
#ifndef VELMORA_SHARED_LOG_LOG_TEST_SUPPORT_H_
#define VELMORA_SHARED_LOG_LOG_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "shared/log/clock.h"
#include "shared/log/date_time.h"
#include "shared/log/log_writer.h"
#include "tests/support/process_test_support.h"

namespace velmora {

// The names of the files in `dir`, sorted.
inline std::vector<std::string> ListFiles(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets its own log directory, the fixed clock, and trace off;
// everything is put back after.
class CLogFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmora_log_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    SetLogDir(m_dir.string());
    SetLogEnabled(false);
    SetClock(&m_clock);
  }

  void TearDown() override {
    SetClock(nullptr);
    SetLogDir("");
    SetLogEnabled(false);
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }

  // The file of 7 May 2026 at `hour` ("714": the 7th, 14 o'clock).
  std::filesystem::path File(const char* hour) const {
    return m_dir / (std::string("ad26050") + hour + ".log");
  }

  std::filesystem::path m_dir;
  CFixedClock m_clock{CDateTime::FromParts(2026, 5, 7, 14, 30, 0)};
};

}  // namespace velmora

#endif  // VELMORA_SHARED_LOG_LOG_TEST_SUPPORT_H_
