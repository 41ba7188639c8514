// The whole administration's command table: every command that changes
// anything is declared to write, so that the dispatch runs it only for
// requests from the administration's own pages.
#include "admin/administration.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "admin/core/testing/admin_test_support.h"

namespace velmora {
namespace {

// What changes stored data, a session (the logon's too: what the browser
// is logged on as) or the AdWizard cookie.
bool ChangesAnything(const std::string& command) {
  static const std::set<std::string> kOthers = {"SetPermissions", "ReInitAllData", "LogonUser",     "Logout",
                                                "AdWizardOn",     "AdWizardOff",   "AdWizardFinish"};
  for (const char* prefix : {"Add", "Update", "Delete"}) {
    if (command.rfind(prefix, 0) == 0) return true;
  }
  return kOthers.count(command) > 0;
}

TEST(AdministrationTest, EveryCommandThatChangesAnythingIsDeclaredToWrite) {
  admin_testing::CAdminTestRoot root;
  CAdministration administration;
  const std::vector<std::string> commands = administration.Extension().CommandNames();
  EXPECT_EQ(commands.size(), 82u);
  size_t writes = 0;
  for (const std::string& command : commands) {
    const bool declared = administration.Extension().EffectOf(command) == CommandEffect::kWrites;
    EXPECT_EQ(declared, ChangesAnything(command)) << command;
    writes += declared ? 1 : 0;
  }
  EXPECT_EQ(writes, 45u);
}

}  // namespace
}  // namespace velmora
