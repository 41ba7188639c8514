// The counts of the logons refused unchecked: a line per address, however
// many refusals it had, a bound on the addresses a minute tells apart, and
// the retries that came sooner than the Retry-After.
#include "admin/core/logins/unchecked_logons.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "shared/log/clock.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary log directory and a clock fixed at 12:00:30, so every refusal
// falls in one minute that never ends while the object lives.
class UncheckedLogonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velmora_unchecked_test_XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the writable buffer of pattern is passed.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    SetLogDir(m_dir.string());
    SetClock(&m_clock);
  }
  void TearDown() override {
    SetClock(nullptr);
    SetLogDir("");
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }

  std::string Log() const {
    // The hourly log named for the fixed clock's hour, 2026-05-04 12.
    std::ifstream file(m_dir / "ad26050412.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  fs::path m_dir;
  CFixedClock m_clock{CDateTime::FromParts(2026, 5, 4, 12, 0, 30)};
};

size_t CountOf(const std::string& text, const std::string& piece) {
  size_t count = 0;
  // Searching again from at + 1 also counts overlapping matches.
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

TEST_F(UncheckedLogonsTest, EachAddressGetsOneLineAndAMinuteToldApartIsBounded) {
  {
    CUncheckedLogons logons;
    for (int i = 0; i < 3; ++i) logons.Count("198.51.100.7");
    logons.Count("");
    for (size_t i = 2; i < kAddressesPerMinute; ++i) logons.Count("2001:db8::" + std::to_string(i));
    // These five come after the bound is reached, so they count only under kOtherAddresses.
    for (int i = 0; i < 5; ++i) logons.Count("203.0.113." + std::to_string(i));
    // The fourth refusal, at the same instant as the other three, makes three early retries.
    logons.Count("198.51.100.7");

    const struct {
      const char* address;
      uint32_t refused;
      uint32_t earlyRetries;
    } late[] = {
        {"198.51.100.7", 4, 3},  // all in the same second as the one before
        {"2001:db8::2", 1, 0},
        {"203.0.113.0", 0, 0},  // among the other addresses
        {"192.0.2.1", 0, 0},
    };
    for (const auto& l : late) {
      const CUncheckedLogons::CLateRefusals refusals = logons.RefusedLately(l.address);
      EXPECT_EQ(refusals.refused, l.refused) << l.address;
      EXPECT_EQ(refusals.earlyRetries, l.earlyRetries) << l.address;
    }
    EXPECT_EQ(Log(), "") << "nothing before the minute has ended";
  }
  // The block has ended, so the destructor has written the counted minute.
  const std::string log = Log();
  EXPECT_EQ(CountOf(log, "20260504 12:00:30 4 logons from 198.51.100.7 refused unchecked\r\n"), 1u);
  EXPECT_EQ(CountOf(log, " 1 logons from - refused unchecked\r\n"), 1u) << "a request without an address";
  EXPECT_EQ(CountOf(log, " 1 logons from 2001:db8::1023 refused unchecked\r\n"), 1u);
  EXPECT_EQ(CountOf(log, " 5 logons from other addresses refused unchecked\r\n"), 1u);
  // 1024 address lines and one for the other addresses.
  EXPECT_EQ(CountOf(log, "\r\n"), kAddressesPerMinute + 1);
}

}  // namespace
}  // namespace velmora
