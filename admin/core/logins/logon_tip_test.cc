// The logon tip's decision is kept until the stored hash or the default
// password changes.
#include "admin/core/logins/logon_tip.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(LogonTipTest, DecidesAgainOnlyWhenHashOrPasswordChanges) {
  CLogonTip tip;
  int decisions = 0;
  const struct {
    const char* hash;
    const char* password;
    bool outcome;  // what a new decision would give
    bool shows;
    int decisionsAfter;
  } views[] = {
      {"$h1", "Tumble", true, true, 1},   {"$h1", "Tumble", false, true, 1},
      {"$h1", "Tumble", false, true, 1},  {"$h2", "Tumble", false, false, 2},
      {"$h2", "Tumble", true, false, 2},  {"$h2", "Other", true, true, 3},
      {"$h1", "Other", false, false, 4},  {"$h1", "Tumble", true, true, 5},
      {"", "Tumble", false, false, 6},    {"", "Tumble", true, false, 6},
  };
  for (const auto& view : views) {
    EXPECT_EQ(tip.Shows(view.hash, view.password,
                        [&] {
                          ++decisions;
                          return view.outcome;
                        }),
              view.shows)
        << view.hash << " " << view.password;
    EXPECT_EQ(decisions, view.decisionsAfter) << view.hash << " " << view.password;
  }
}

}  // namespace
}  // namespace velmora
