// The web site provisioning against the settings store of a temporary
// machine root, and end to end: a real web host run as the web service
// serves what setup recorded, fetched with libcurl.
#include "tools/installation/web_site_provisioning.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/web/site_config.h"
#include "platform/web/web_service.h"
#include "shared/settings/settings_keys.h"
#include "tests/support/extension_test_support.h"
#include "tests/support/free_port.h"
#include "tools/installation/service_helpers.h"
#include "tools/installation/web_site_records.h"
#include "tools/test_support/setup_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing_support::HttpGet;

// Shorthand for the hive the tests read and write; it is the same hive as kWebSiteHive, so the
// site keys written here are the ones provisioning finds.
constexpr RegHive kLM = RegHive::kLocalMachine;

// Both wildcard spellings are matched exactly, case included: "Localhost" and "all unassigned" are
// treated as ordinary addresses and stay in front of the port.
TEST(WebSiteNames, BindingTexts) {
  struct Case {
    const char* address;
    int32_t port;
    const char* binding;
  };
  const Case cases[] = {
      {"All Unassigned", 80, ":80:"},
      {"localhost", 8080, ":8080:"},
      {"Localhost", 80, "Localhost:80:"},  // exactly "localhost" only
      {"all unassigned", 80, "all unassigned:80:"},
      {"10.0.0.5", 81, "10.0.0.5:81:"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildBindingText(c.address, c.port), c.binding) << c.address;
}

// A host without a path, a text without "//" and the empty string all fall back to "ROOT/Velmora".
// A bare trailing "/" gives "ROOT/". A backslash in the path becomes "/".
TEST(WebSiteNames, VirtualDirectoryNamesFromTheImageSource) {
  struct Case {
    const char* imageSource;
    const char* name;
  };
  const Case cases[] = {
      {"http://ads.example.net/Velmora", "ROOT/Velmora"},
      {"http://ads.example.net/ads/velmora", "ROOT/ads/velmora"},
      {"http://ads.example.net/ads\\velmora", "ROOT/ads/velmora"},
      {"http://ads.example.net", "ROOT/Velmora"},  // no path
      {"http://ads.example.net/", "ROOT/"},
      {"ads.example.net/ads", "ROOT/Velmora"},  // no "//"
      {"", "ROOT/Velmora"},
  };
  for (const Case& c : cases) EXPECT_EQ(VirtualDirNameOf(c.imageSource), c.name) << c.imageSource;
}

class WebSiteProvisioningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_settings.Path = m_root.Path("install");
    m_settings.WWWDir = m_root.Path("install/www");
    m_settings.IPAddress = "127.0.0.1";
    m_settings.TCPPort = 8080;
    // The path "/Velmora" makes VirtualDirNameOf give "ROOT/Velmora", the name that
    // virtual-directory mode records.
    m_settings.ImageSource = "http://127.0.0.1:8080/Velmora";
    fs::create_directories(m_settings.WWWDir);
  }

  // Writes only a ServerBindings value and a ROOT Path. The default "/srv/other" lets a test see
  // whether provisioning rewrote a root it did not make.
  void AddSite(uint32_t number, const std::string& binding, const std::string& rootPath = "/srv/other") {
    m_registry.WriteString(kLM, WebSiteKey(number), "ServerBindings", binding);
    m_registry.WriteString(kLM, VirtualDirKey(number, "ROOT"), "Path", rootPath);
  }

  std::string Text(const std::string& key, const char* name) {
    std::string value;
    m_registry.ReadString(kLM, key, name, &value);
    return value;
  }
  // A value that cannot be read gives -1 instead of 0. A missing value then fails every comparison
  // with a recorded number, 0 included.
  int64_t Number(const std::string& key, const char* name) {
    uint32_t value = 0;
    return m_registry.ReadDword(kLM, key, name, &value) == RegStatus::kOk ? value : -1;
  }
  std::vector<std::string> SiteNames() {
    std::vector<CWebSiteEntry> sites;
    ListWebSites(m_registry, &sites);
    std::vector<std::string> names;
    for (const CWebSiteEntry& site : sites) names.push_back(site.name);
    return names;
  }

  CTestMachineRoot m_root;
  CRegistry m_registry = CRegistry::ForMachineRoot();
  CSetupSettings m_settings;
  CRecordingUi m_ui;
  CRecordingStatus m_status;
};

// The store starts empty and the settings use site mode, so the site gets number 1. Each step's
// status text shows in the order the steps run.
TEST_F(WebSiteProvisioningTest, ANewSiteGetsTheRecordsTheWebHostServes) {
  ASSERT_EQ(ProvisionWebSite(m_registry, m_settings, &m_status, m_ui), 1);
  EXPECT_TRUE(m_ui.messages.empty());
  EXPECT_EQ(m_status.texts,
            (std::vector<std::string>{"Testing for bindings duplicity...", "Finding free web site number...",
                                      "Creating new web server...", "Creating virtual root directory...",
                                      "Creating application...", "Starting web site...",
                                      "Starting new web site..."}));
  const std::string site = WebSiteKey(1);
  EXPECT_EQ(Text(site, "ServerBindings"), "127.0.0.1:8080:");
  EXPECT_EQ(Number(site, "ServerSize"), 1);
  EXPECT_EQ(Text(site, "ServerComment"), "Quorvel Tarnwick");
  EXPECT_EQ(Number(site, "ServerState"), 4);
  const std::string root = VirtualDirKey(1, "ROOT");
  EXPECT_EQ(Text(root, "Path"), m_settings.WWWDir);
  EXPECT_EQ(Number(root, "AccessWrite"), 0);
  EXPECT_EQ(Number(root, "EnableDirBrowsing"), 0);
  EXPECT_EQ(Text(root, "DefaultDoc"), "Default.htm, Default.asp");
  std::string name;
  // Site mode writes no VirtualDirName setting.
  EXPECT_EQ(m_registry.ReadString(kLM, kParametersKey, "VirtualDirName", &name), RegStatus::kNotFound);

  // What the web host makes of it.
  std::vector<CWebSite> sites;
  std::vector<std::string> problems;
  // The problems list collects every record that could not be interpreted. Empty means every value
  // setup wrote was accepted.
  ASSERT_EQ(LoadWebSites(m_registry, &sites, &problems), RegStatus::kOk);
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(sites.size(), 1u);
  EXPECT_TRUE(sites[0].m_running);
  EXPECT_EQ(sites[0].m_bindingAddress, "127.0.0.1");
  EXPECT_EQ(sites[0].m_port, 8080);
  ASSERT_EQ(sites[0].m_dirs.size(), 1u);
  const CVirtualDirectory& dir = sites[0].m_dirs[0];
  // The directory "ROOT" becomes the URL path "/".
  EXPECT_EQ(dir.m_urlPath, "/");
  EXPECT_EQ(dir.m_physicalPath, m_settings.WWWDir);
  EXPECT_TRUE(dir.m_accessRead && dir.m_accessExecute && dir.m_enableDefaultDoc && dir.m_application);
  // DefaultDoc is split at ", " into two document names.
  EXPECT_EQ(dir.m_defaultDocs, (std::vector<std::string>{"Default.htm", "Default.asp"}));
}

// The site bound to the binding text is reused (the last one when several
// are); otherwise the new site takes the smallest number not in use.
TEST_F(WebSiteProvisioningTest, FindsTheBoundSiteOrTakesTheSmallestFreeNumber) {
  struct Case {
    std::vector<std::pair<uint32_t, std::string>> sites;
    uint32_t expected;
    size_t sitesAfter;
  };
  const Case cases[] = {
      {{}, 1, 1},
      {{{1, ":80:"}, {2, "10.0.0.1:8080:"}, {4, ":81:"}}, 3, 4},
      {{{2, ":80:"}, {3, "127.0.0.1:8080:"}}, 3, 2},
      {{{2, "127.0.0.1:8080:"}, {1, ":80:"}, {5, "127.0.0.1:8080:"}}, 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Removes every site between cases, so each case starts from only the sites it lists.
    m_registry.DeleteKeyTree(kLM, kWebSitesKey);
    for (const auto& [number, binding] : c.sites) AddSite(number, binding);
    // With nullptr as the status window, no step texts are produced.
    ASSERT_EQ(ProvisionWebSite(m_registry, m_settings, nullptr, m_ui), 1);
    EXPECT_EQ(Text(VirtualDirKey(c.expected, "ROOT"), "Path"), m_settings.WWWDir);
    EXPECT_EQ(GetWebSiteState(m_registry, c.expected), 4u);
    EXPECT_EQ(SiteNames().size(), c.sitesAfter);
  }
}

// The bound site is stopped (ServerState 1) and has AccessExecute 0. It is reused under its own
// number, its values are rewritten and its state is set to 4. Its last status text is "Starting
// web site...", because "Starting new web site..." follows only a created site.
TEST_F(WebSiteProvisioningTest, AStoppedSiteBoundToTheAddressIsTakenOverAndStarted) {
  AddSite(2, "127.0.0.1:8080:");
  m_registry.WriteDword(kLM, WebSiteKey(2), "ServerState", 1);
  m_registry.WriteDword(kLM, VirtualDirKey(2, "ROOT"), "AccessExecute", 0);
  ASSERT_EQ(ProvisionWebSite(m_registry, m_settings, &m_status, m_ui), 1);
  EXPECT_EQ(SiteNames(), std::vector<std::string>{"2"});
  EXPECT_EQ(Text(VirtualDirKey(2, "ROOT"), "Path"), m_settings.WWWDir);
  EXPECT_EQ(Number(VirtualDirKey(2, "ROOT"), "AccessExecute"), 1);
  EXPECT_EQ(Number(WebSiteKey(2), "ServerState"), 4);
  EXPECT_EQ(m_status.texts.back(), "Starting web site...");
}

// In virtual-directory mode the bound site's ROOT keeps the company's path. Only ROOT/Velmora is
// added and marked as an application, and its name is stored as VirtualDirName under
// kParametersKey.
TEST_F(WebSiteProvisioningTest, AVirtualDirectoryLeavesTheSitesOwnRoot) {
  m_settings.IsVirtualDir = 1;
  AddSite(1, "127.0.0.1:8080:", "/srv/company");
  ASSERT_EQ(ProvisionWebSite(m_registry, m_settings, nullptr, m_ui), 1);
  EXPECT_EQ(Text(VirtualDirKey(1, "ROOT"), "Path"), "/srv/company");
  EXPECT_EQ(Text(VirtualDirKey(1, "ROOT/Velmora"), "Path"), m_settings.WWWDir);
  EXPECT_EQ(Number(VirtualDirKey(1, "ROOT/Velmora"), "Application"), 1);
  EXPECT_EQ(Text(kParametersKey, "VirtualDirName"), "ROOT/Velmora");

  // No site bound yet: a new one, holding only the virtual directory.
  m_settings.TCPPort = 8081;
  // No site is bound to port 8081, so site 2 is created, the smallest free number. It holds only
  // "ROOT/ads/velmora", the name derived from this image source, and no ROOT key.
  m_settings.ImageSource = "http://127.0.0.1:8081/ads/velmora";
  ASSERT_EQ(ProvisionWebSite(m_registry, m_settings, nullptr, m_ui), 1);
  EXPECT_EQ(Text(WebSiteKey(2), "ServerBindings"), "127.0.0.1:8081:");
  EXPECT_EQ(Text(VirtualDirKey(2, "ROOT/ads/velmora"), "Path"), m_settings.WWWDir);
  EXPECT_EQ(m_registry.KeyExists(kLM, VirtualDirKey(2, "ROOT")), RegStatus::kNotFound);
  EXPECT_TRUE(m_ui.messages.empty());
}

// The web host would serve the database files of a data directory inside
// the web directory to anyone who asks.
TEST_F(WebSiteProvisioningTest, AWebDirectoryHoldingTheDataDirectoryIsRefused) {
  fs::create_directories(m_root.Path("data"));
  // Four web directories are tried: the installation directory, its data subdirectory, the machine
  // root, and the root written with a trailing "./". Each must be refused with exactly one
  // message.
  for (const std::string& webDir : {m_settings.Path, m_settings.Path + "/data", m_root.Root(), m_root.Path("./")}) {
    SCOPED_TRACE(webDir);
    m_ui.messages.clear();
    m_settings.WWWDir = webDir;
    EXPECT_EQ(ProvisionWebSite(m_registry, m_settings, nullptr, m_ui), 0);
    ASSERT_EQ(m_ui.messages.size(), 1u);
    EXPECT_NE(m_ui.messages[0].find("The web directory '" + webDir + "' holds the data directory"), std::string::npos)
        << m_ui.messages[0];
    // No site key exists afterwards, so the refusal comes before anything is written.
    EXPECT_EQ(m_registry.KeyExists(kLM, kWebSitesKey), RegStatus::kNotFound);
  }
}

TEST_F(WebSiteProvisioningTest, RemovalTakesOnlyWhatSetupMadeForThatBinding) {
  AddSite(1, ":80:", "/srv/company");
  AddSite(3, "127.0.0.1:9090:", "/srv/third");
  m_settings.IsVirtualDir = 1;
  ASSERT_EQ(ProvisionWebSite(m_registry, m_settings, nullptr, m_ui), 1);  // site 2, ROOT/Velmora
  m_settings.IsVirtualDir = 0;
  m_settings.IPAddress = "All Unassigned";
  m_settings.TCPPort = 80;
  // Site 1 is bound to ":80:": setup takes over its root.
  ASSERT_EQ(ProvisionWebSite(m_registry, m_settings, nullptr, m_ui), 1);
  // Gives site 1 a directory besides its root by hand. Removing site 1 in site mode must take this
  // directory away too.
  m_registry.WriteString(kLM, VirtualDirKey(1, "ROOT/Velmora"), "Path", "/srv/velmora");

  // A binding no site has: nothing to remove, and nothing is touched.
  EXPECT_EQ(RemoveWebSite(m_registry, "127.0.0.1", 7070, "ROOT/Velmora", 1, m_ui), 1);
  EXPECT_TRUE(m_ui.messages.empty());
  EXPECT_EQ(SiteNames(), (std::vector<std::string>{"1", "3", "2"}));

  // Virtual-directory mode: the directory goes, its site stays.
  EXPECT_EQ(RemoveWebSite(m_registry, "127.0.0.1", 8080, "ROOT/Velmora", 1, m_ui), 1);
  EXPECT_EQ(m_registry.KeyExists(kLM, VirtualDirKey(2, "ROOT/Velmora")), RegStatus::kNotFound);
  EXPECT_EQ(Text(WebSiteKey(2), "ServerBindings"), "127.0.0.1:8080:");

  // Site mode: the whole site goes, with the directories in it.
  EXPECT_EQ(RemoveWebSite(m_registry, "localhost", 80, "", 0, m_ui), 1);
  EXPECT_EQ(SiteNames(), (std::vector<std::string>{"3", "2"}));
  EXPECT_EQ(Text(VirtualDirKey(3, "ROOT"), "Path"), "/srv/third");
  EXPECT_TRUE(m_ui.messages.empty());
}

// ---------------------------------------------------------------------------
// End to end, with the web host as the web service

class WebServiceTest : public WebSiteProvisioningTest {
 protected:
  // Copies the echo extension into the machine root's lib directory and writes the page the
  // virtual directory should serve. It then takes a port nothing holds, derives the binding and
  // image source from that port, and installs the web host as the web service.
  void SetUp() override {
    WebSiteProvisioningTest::SetUp();
    fs::create_directories(m_root.Path("lib"));
    fs::copy_file(ECHO_EXTENSION_PATH, m_root.Path("lib/libtessik.so"));
    m_root.WriteFile("install/www/Default.htm", "<p>Velmora</p>");
    m_port = FreePort();
    m_settings.TCPPort = m_port;
    m_settings.ImageSource = "http://127.0.0.1:" + std::to_string(m_port) + "/Velmora";
    ASSERT_TRUE(InstallWebService(WEBHOST_PATH));
  }
  // Stops a service still left running after the test. It waits up to 200 polls of 50 ms, about 10
  // s, for the stopped state 1.
  void TearDown() override {
    if (GetServiceState(kWebServiceName) != 1) {
      StopService(kWebServiceName);
      EXPECT_TRUE(WaitForServiceState(kWebServiceName, 1, 200, 50));
    }
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
  // What the web host wrote while it ran as the service, to show on a failure.
  std::string ServiceOutput() const {
    // The file the service's output goes to under the machine root's log directory. It is read
    // only to explain a failed expectation.
    std::ifstream file(m_root.Path("log/") + kWebServiceName + ".out");
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  uint16_t m_port = 0;
};

// The company's own site answers on the address already; setup adds the
// system as a virtual directory of it and uninstall takes that away again.
TEST_F(WebServiceTest, TheRunningWebServiceServesWhatSetupRecordedUntilItIsRemoved) {
  m_root.WriteFile("company/Default.htm", "<p>company</p>");
  // The company's site answers on the free port from its own directory with only Default.htm as
  // its default document. The service is started, and must be running (state 4), before setup
  // changes anything.
  AddSite(1, "127.0.0.1:" + std::to_string(m_port) + ":", m_root.Path("company"));
  m_registry.WriteString(kLM, VirtualDirKey(1, "ROOT"), "DefaultDoc", "Default.htm");
  ASSERT_NE(StartOrContinueService(kWebServiceName), 0);
  ASSERT_TRUE(WaitForServiceState(kWebServiceName, 4));
  EXPECT_EQ(HttpGet(Url("/")).body, "<p>company</p>") << ServiceOutput();

  m_settings.IsVirtualDir = 1;
  // The service runs while the records change, so provisioning restarts it. State 4 afterwards
  // shows it came back and is serving the new records.
  ASSERT_EQ(ProvisionWebSite(m_registry, m_settings, nullptr, m_ui), 1) << ::testing::PrintToString(m_ui.messages);
  EXPECT_EQ(GetServiceState(kWebServiceName), 4u);
  const auto page = HttpGet(Url("/Velmora/"));
  EXPECT_EQ(page.status, 200) << ServiceOutput();
  EXPECT_EQ(page.body, "<p>Velmora</p>");
  // The lower-case path still reaches the directory recorded as "ROOT/Velmora". Its AccessExecute
  // lets the extension answer.
  const auto extension = HttpGet(Url("/velmora/tessik.dll"));
  EXPECT_EQ(extension.status, 200);
  EXPECT_NE(extension.body.find("echo default"), std::string::npos) << extension.body;
  EXPECT_EQ(HttpGet(Url("/tessik.dll")).status, 403);  // the company's root runs no extension
  EXPECT_EQ(HttpGet(Url("/")).body, "<p>company</p>");

  // Removal restarts the service again. The directory then answers 404 while the company's root
  // still serves its page.
  ASSERT_EQ(RemoveWebSite(m_registry, "127.0.0.1", m_port, "ROOT/Velmora", 1, m_ui), 1);
  EXPECT_EQ(HttpGet(Url("/Velmora/")).status, 404) << ServiceOutput();
  EXPECT_EQ(HttpGet(Url("/")).body, "<p>company</p>");
  EXPECT_TRUE(m_ui.messages.empty());

  // The stop control ends it.
  ASSERT_NE(StopService(kWebServiceName), 0);
  EXPECT_TRUE(WaitForServiceState(kWebServiceName, 1));
  // Status 0 means no answer came at all: nothing listens on the port any more.
  EXPECT_EQ(HttpGet(Url("/")).status, 0);
}

}  // namespace
}  // namespace velmora
