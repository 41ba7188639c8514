/*
 * Checks SplitCommandLine against a table of lines, each with the expected result and, for lines
 * that split, the words they should give.
 */
#include "platform/service/service_spawn.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct SplitCase {
  const char* line;
  bool ok;
  std::vector<std::string> words;
};

TEST(ServiceSpawnTest, SplitCommandLineSplitsOnBlanksAndGroupsQuotedStretches) {
  const SplitCase cases[] = {
      {"/opt/bin/velmora", true, {"/opt/bin/velmora"}},
      {"  /bin/prog\t-a  b ", true, {"/bin/prog", "-a", "b"}},
      {"\"/opt/my dir/prog\" -Service", true, {"/opt/my dir/prog", "-Service"}},
      {"/bin/prog --name=\"a b\"c", true, {"/bin/prog", "--name=a bc"}},
      {"/bin/prog \"\" x", true, {"/bin/prog", "", "x"}},
      {"/bin/prog \"unclosed", false, {}},
      {"", false, {}},
      {" \t ", false, {}},
  };
  for (const SplitCase& c : cases) {
    std::vector<std::string> words;
    EXPECT_EQ(SplitCommandLine(c.line, &words), c.ok) << c.line;
    // Words are compared only on success: for "/bin/prog \"unclosed" the blank has already pushed
    // "/bin/prog" before the open quote makes the call return false.
    if (c.ok) {
      EXPECT_EQ(words, c.words) << c.line;
    }
  }
}

}  // namespace
}  // namespace velmora
