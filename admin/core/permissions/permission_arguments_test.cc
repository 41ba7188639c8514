// What the permission commands read from their arguments.
#include "admin/core/permissions/permission_arguments.h"

#include <gtest/gtest.h>

#include "admin/core/base/admin_codes.h"

namespace velmora {
namespace {

TEST(ParseObjectChoiceTest, ReadsAsAScanOfIdUnderscoreType) {
  const struct {
    const char* text;
    int32_t id;
    int type;
  } cases[] = {
      {"7_5", 7, 5},
      {"-1_0", -1, 0},
      {"+3_3", 3, 3},
      {" 12_ 6", 12, 6},        // blanks before each number are skipped
      {"12_6xyz", 12, 6},       // the rest is ignored
      {"1_261", 1, 5},          // the type keeps its low byte
      {"1_-1", 1, 255},
      {"12", 12, 255},          // no type
      {"12_", 12, 255},
      {"12-5", 12, 255},
      {"~", -1, 255},           // the default of an absent argument
      {"", -1, 255},
      {"abc_5", -1, 255},
      {"_5", -1, 255},
      {"-_5", -1, 255},
      {"2147483647_3", 2147483647, 3},
      {"-2147483648_3", -2147483647 - 1, 3},
      {"2147483648_3", -1, 255},  // does not fit: nothing read
      {"99999999999999999999999_3", -1, 255},
      {"4_99999999999", 4, 255},
  };
  for (const auto& c : cases) {
    const CObjectChoice choice = ParseObjectChoice(c.text);
    EXPECT_EQ(choice.objectId, c.id) << c.text;
    EXPECT_EQ(choice.objectType, c.type) << c.text;
  }
}

TEST(RightsFromBoxesTest, OnlyAnExactOnTicksABox) {
  EXPECT_EQ(RightsFromBoxes("on", "on"), PERM_MANAGE | PERM_READ);
  EXPECT_EQ(RightsFromBoxes("on", "~"), PERM_MANAGE);
  EXPECT_EQ(RightsFromBoxes("~", "on"), PERM_READ);
  EXPECT_EQ(RightsFromBoxes("ON", "On"), 0);
  EXPECT_EQ(RightsFromBoxes("on ", ""), 0);
  EXPECT_EQ(RightsFromBoxes("~", "~"), 0);
}

}  // namespace
}  // namespace velmora
