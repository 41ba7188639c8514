// The settings dialog's logic over a real settings store: the existing sites
// it offers, the mode it opens in, the switch between modes, and the checks
// of "Install" and "Write to registry".
#include "tools/setup/setup_dialog_model.h"

#include <gtest/gtest.h>

#include "tools/installation/web_site_records.h"
#include "tools/test_support/setup_test_support.h"

namespace velmora {
namespace {

// Both the fixture and the test below read and write the local machine hive only.
constexpr RegHive kLM = RegHive::kLocalMachine;

// A front that asks nobody: every message, information and warning goes into one list and every
// question into another, so a test can compare them whole; Ask returns `answer`, which is kNo
// until a test sets it.
class CScriptedDialogUi : public ISetupDialogUi {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void DispatchMessages() override {}
  CSetupAnswer Ask(CSetupQuestion, const std::string& text) override {
    questions.push_back(text);
    return answer;
  }
  void ShowInformation(const std::string& text) override { messages.push_back(text); }
  void ShowWarning(const std::string& text) override { messages.push_back(text); }

  CSetupAnswer answer = CSetupAnswer::kNo;
  std::vector<std::string> messages;
  std::vector<std::string> questions;
};

// The record's Path lies below the test root, so the defaults the model proposes come out as paths
// under "install".
class SetupDialogModelTest : public ::testing::Test {
 protected:
  SetupDialogModelTest() { m_settings.Path = m_root.Path("install"); }

  // Writes a site's binding, its comment and its ROOT directory's Path, the values the model
  // builds a list entry and a WWW directory from.
  void AddSite(uint32_t number, const std::string& binding, const std::string& comment, const std::string& root) {
    m_registry.WriteString(kLM, WebSiteKey(number), "ServerBindings", binding);
    m_registry.WriteString(kLM, WebSiteKey(number), "ServerComment", comment);
    m_registry.WriteString(kLM, VirtualDirKey(number, "ROOT"), "Path", root);
  }

  CTestMachineRoot m_root;
  CRegistry m_registry = CRegistry::ForMachineRoot();
  CSetupSettings m_settings;
  CScriptedDialogUi m_ui;
};

// With no site in the store there is nothing to add a virtual directory to, so the model opens in
// new-site mode; MaintenanceEnabled being false shows the record still marks a first install.
TEST_F(SetupDialogModelTest, ProposesDefaultsBelowTheInstallationDirectory) {
  CSetupDialogModel model(m_settings, m_registry, true);
  model.Init(m_ui);
  EXPECT_EQ(model.m_strConnectionString, m_root.Path("install/data/velmora.db"));
  EXPECT_EQ(model.m_strProvider, "SQLite");
  EXPECT_EQ(model.m_strWWWDir, m_root.Path("install/web"));
  EXPECT_EQ(model.m_strLogDir, m_root.Path("install/log"));
  EXPECT_EQ(model.m_strWWWAddress, "http://");
  EXPECT_EQ(model.m_nTCPPort, 80);
  EXPECT_FALSE(model.IsVirtualDir());  // no site to add a directory to
  EXPECT_FALSE(model.MaintenanceEnabled());
  EXPECT_EQ(model.NewWebSiteLabel(), "New web site");
}

// Site 3 listens on 8080 and is left out; a binding with no address (":80:") is listed as "All
// Unassigned", and each entry is the address, " - " and the site's comment.
TEST_F(SetupDialogModelTest, ListsThePort80SitesAndTakesAChosenSitesDirectory) {
  AddSite(1, ":80:", "Default Web Site", "/srv/www");
  AddSite(2, "10.0.0.7:80:", "Intranet", "/srv/intranet");
  AddSite(3, "10.0.0.8:8080:", "Not on port 80", "/srv/other");

  CSetupDialogModel model(m_settings, m_registry, true);
  model.Init(m_ui);

  EXPECT_EQ(model.SiteEntries(), (std::vector<std::string>{"All Unassigned - Default Web Site", "10.0.0.7 - Intranet"}));
  // A first install on a workstation, with sites to choose from.
  EXPECT_TRUE(model.IsVirtualDir());
  // Choosing a site puts its ROOT path plus "/Velmora" in the WWW directory, and Install stores
  // the site's address key ("All Unassigned") as the record's IP address.
  model.SiteSelected("All Unassigned - Default Web Site", m_ui);
  EXPECT_EQ(model.m_strWWWDir, "/srv/www/Velmora");
  EXPECT_EQ(model.m_strWWWAddress, "http://localhost/Velmora");
  ASSERT_TRUE(model.Install(m_ui)) << (m_ui.messages.empty() ? "" : m_ui.messages[0]);
  EXPECT_EQ(m_settings.IPAddress, "All Unassigned");
  EXPECT_EQ(m_settings.IsVirtualDir, 1u);

  // An entry with no matching site only brings the warning.
  model.SiteSelected("10.0.0.9 - Gone", m_ui);
  EXPECT_EQ(m_ui.messages, (std::vector<std::string>{"Required web site does not exist."}));
}

// A "SERVERNT" product opens in new-site mode even though a site exists, unlike the workstation
// above; the values entered there must come back after a trip to virtual-directory mode and back.
TEST_F(SetupDialogModelTest, AServerOpensInNewSiteModeAndTheModesKeepTheirValues) {
  AddSite(1, ":80:", "Default Web Site", "/srv/www");
  m_settings.ProductType = "SERVERNT";
  CSetupDialogModel model(m_settings, m_registry, true);
  model.Init(m_ui);
  ASSERT_FALSE(model.IsVirtualDir());

  model.NewIPAddressEdited("10.0.0.7");
  EXPECT_EQ(model.m_strWWWAddress, "http://10.0.0.7");
  model.m_nTCPPort = 8080;
  model.SwitchMode(true);
  model.SiteSelected("All Unassigned - Default Web Site", m_ui);
  model.SwitchMode(false);
  EXPECT_EQ(model.m_strWWWAddress, "http://10.0.0.7");
  EXPECT_EQ(model.m_nTCPPort, 8080);
  EXPECT_EQ(model.m_strNewIPAddress, "10.0.0.7");
  model.SwitchMode(true);
  EXPECT_EQ(model.m_strWWWAddress, "http://localhost/Velmora");
  EXPECT_EQ(model.m_strWWWDir, "/srv/www/Velmora");

  model.NewIPAddressEdited("");
  EXPECT_EQ(model.m_strWWWAddress, "http://");
}

// Each case spoils one entry and leaves the earlier ones valid, so the one message it gets shows
// which check comes first: IP address, WWW address, WWW directory, log directory, then a web
// directory that contains Path + "/data".
TEST_F(SetupDialogModelTest, InstallChecksTheEntriesInOrder) {
  const std::string install = m_root.Path("install");
  const struct {
    const char* name;
    std::string ip, address, wwwDir, logDir;
    std::string message;
    bool virtualDir = false;
  } cases[] = {
      {"no address", kNewIPAddressText, "http://a", "/w", "/l", "IP Address was not specified."},
      {"empty address", "", "http://a", "/w", "/l", "IP Address was not specified."},
      {"a virtual directory on no site", "", "http://a", "/w", "/l", "IP Address was not specified.", true},
      {"no WWW address", "10.0.0.7", "http://", "/w", "/l", "WWW Address was not specified."},
      {"no WWW directory", "10.0.0.7", "http://a", "", "/l", "WWW Directory was not specified."},
      {"no log directory", "10.0.0.7", "http://a", "/w", "", "Log directory was not specified."},
      {"a web directory holding the data", "10.0.0.7", "http://a", install, "/l",
       "The web directory '" + install + "' holds the data directory '" + install +
           "/data', whose database files it would serve to anyone. Choose a web directory outside it."},
  };
  // A fresh front and model per case keep each message list to that case's single message.
  for (const auto& c : cases) {
    CScriptedDialogUi ui;
    CSetupDialogModel model(m_settings, m_registry, true);
    model.Init(ui);
    // For the new-site cases this chooses the mode already shown and changes nothing; the third
    // case turns to a virtual directory with no site listed.
    model.SwitchMode(c.virtualDir);
    model.m_strNewIPAddress = c.ip;
    model.m_strWWWAddress = c.address;
    model.m_strWWWDir = c.wwwDir;
    model.m_strLogDir = c.logDir;
    EXPECT_FALSE(model.Install(ui)) << c.name;
    EXPECT_EQ(ui.messages, (std::vector<std::string>{c.message})) << c.name;
    // "Write to registry" checks the same and then writes nothing.
    ui.messages.clear();
    model.WriteToRegistry(ui);
    EXPECT_EQ(ui.messages, (std::vector<std::string>{c.message})) << c.name;
    // The Connection key is the first thing WriteSettings opens, so its absence shows nothing was
    // written.
    EXPECT_NE(m_registry.KeyExists(kLM, "SOFTWARE\\Quorvel\\Velmora\\Connection"), RegStatus::kOk) << c.name;
  }
}

// A new site whose IP address matches an existing port-80 site is asked about once per Install;
// only kYes lets the installation start.
TEST_F(SetupDialogModelTest, ANewSiteOnTheAddressOfAnExistingOneIsAskedFor) {
  AddSite(1, "10.0.0.7:80:", "Intranet", "/srv/intranet");
  m_settings.ProductType = "SERVERNT";
  for (const CSetupAnswer answer : {CSetupAnswer::kNo, CSetupAnswer::kCancel, CSetupAnswer::kYes}) {
    m_ui.answer = answer;
    m_ui.questions.clear();
    CSetupDialogModel model(m_settings, m_registry, true);
    model.Init(m_ui);
    model.NewIPAddressEdited("10.0.0.7");
    EXPECT_EQ(model.Install(m_ui), answer == CSetupAnswer::kYes);
    ASSERT_EQ(m_ui.questions.size(), 1u);
    // rfind from position 0 matches only at the start, so this checks the question's opening
    // words.
    EXPECT_EQ(m_ui.questions[0].rfind("IP Address has already been existed.", 0), 0u);
  }
}

// ConfirmExit needs no Init; a first install asks each time and follows the answer.
TEST_F(SetupDialogModelTest, LeavingTheFirstInstallIsAskedForAndALaterOneIsNot) {
  CSetupDialogModel first(m_settings, m_registry, true);
  m_ui.answer = CSetupAnswer::kNo;
  EXPECT_FALSE(first.ConfirmExit(m_ui));
  m_ui.answer = CSetupAnswer::kYes;
  EXPECT_TRUE(first.ConfirmExit(m_ui));
  ASSERT_EQ(m_ui.questions.size(), 2u);

  m_settings.FirstInstall = false;
  // Built with startedWithCommandLine false and FirstInstall false: no question on exit, Install
  // disabled, maintenance enabled.
  CSetupDialogModel later(m_settings, m_registry, false);
  EXPECT_TRUE(later.ConfirmExit(m_ui));
  EXPECT_EQ(m_ui.questions.size(), 2u);
  EXPECT_FALSE(later.InstallEnabled());
  EXPECT_TRUE(later.MaintenanceEnabled());
  EXPECT_EQ(later.NewWebSiteLabel(), "Web site");
}

}  // namespace
}  // namespace velmora
