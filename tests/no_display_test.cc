// The desktop programs on a machine without a display: each says so in one
// line on standard error, names its form without a window and ends with
// exit code 1, instead of failing inside the toolkit. So does the package's
// setup.sh before it stages anything.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/process_test_support.h"
#include "tools/test_support/setup_test_support.h"

namespace velmora {
namespace {

struct CProgram {
  const char* path;
  const char* says;  // the line's start and the form without a window
};

class NoDisplayTest : public ::testing::TestWithParam<CProgram> {
 protected:
  void SetUp() override { unsetenv("WAYLAND_DISPLAY"); }

  ProgramResult Run() { return RunProgram({GetParam().path}, m_root.Path("out"), m_root.Path("err")); }

  // A machine root of the test's own: nothing of an installation is read.
  CTestMachineRoot m_root;
};

TEST_P(NoDisplayTest, SaysSoInOneLineAndEnds) {
  for (const char* display : {"", ":9999"}) {
    SCOPED_TRACE(std::string("DISPLAY=") + display);
    if (*display == '\0') {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", display, 1);
    }

    const ProgramResult result = Run();

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.find(GetParam().says), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, NoDisplayTest,
    ::testing::Values(
        CProgram{DRUMLET_PATH, "drumlet: no display found (DISPLAY is not set or its X server does not answer); "
                               "import from the command line with drumlet --from OLD --to NEW [--stats]\n"},
        CProgram{OMBREL_PATH, "ombrel: no display found (DISPLAY is not set or its X server does not answer); "
                              "install without a window with setup.sh --unattended"},
        CProgram{QUIDDLE_PATH, "quiddle: no display found (DISPLAY is not set or its X server does not answer); "
                               "remove the installation without a window with quiddle --unattended --yes"},
        CProgram{HARROWIN_PATH, "harrowin: no display found (DISPLAY is not set or its X server does not answer); "
                                "control the service without a window with velmora-sc"},
        CProgram{SETUP_SCRIPT_PATH, "setup.sh: no display found (DISPLAY is not set or its X server does not "
                                    "answer); install without a window with setup.sh --unattended"}),
    [](const ::testing::TestParamInfo<CProgram>& info) {
      const std::string path = info.param.path;
      std::string name = path.substr(path.rfind('/') + 1);
      name.erase(std::remove(name.begin(), name.end(), '.'), name.end());
      return name;
    });

}  // namespace
}  // namespace velmora
