// The installation end to end, as an operator runs it on a fresh machine:
// the package is made (cpack), unpacked, and its setup.sh stages the payload
// and runs Ombrel unattended into a machine root of the test's own. The
// installed system (not the build tree) then runs: the service answers, the
// web host serves a banner and the administration's logon page at the
// recorded binding, both under the installation's account without any
// capability, and a click is counted. A reinstall over running services leaves them running
// and backs up every row committed before it (also after the services were
// killed) before the staged database replaces the installed one; a file
// missing from the staging directory ends the run with errors and skips the
// later steps.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/service/service_control.h"
#include "platform/service/service_status.h"
#include "platform/web/web_service.h"
#include "service/stats/dump_folder.h"
#include "shared/db/sqlite_fold_case.h"
#include "shared/log/log_writer.h"
#include "shared/settings/settings_keys.h"
#include "tests/support/process_test_support.h"
#include "tools/installation/install_manifest.h"
#include "tools/installation/service_helpers.h"
#include "tools/installation/web_site_records.h"
#include "tools/setup/backup_dump_files.h"
#include "tools/setup/install_procedure.h"
#include "tools/test_support/installed_package_test_support.h"
#include "tools/test_support/package_test_support.h"
#include "tools/test_support/setup_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

size_t Append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// An operator's browser on the administration: one cookie store, the
// administration's own origin on every form it posts.
class CAdminBrowser {
 public:
  explicit CAdminBrowser(std::string address) : m_address(std::move(address)), m_curl(curl_easy_init()) {
    curl_easy_setopt(m_curl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(m_curl, CURLOPT_USERAGENT, "Mozilla/5.0");
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &m_body);
    m_headers = curl_slist_append(m_headers, ("Origin: " + m_address).c_str());
    m_headers = curl_slist_append(m_headers, "Sec-Fetch-Site: same-origin");
  }
  ~CAdminBrowser() {
    curl_slist_free_all(m_headers);
    curl_easy_cleanup(m_curl);
  }
  CAdminBrowser(const CAdminBrowser&) = delete;
  CAdminBrowser& operator=(const CAdminBrowser&) = delete;

  // The logon form, then the logon as the built-in login.
  bool LogOn() { return LogOnAs("Administrator", "Tumble") && HasCookie("SessionId"); }
  // The logon form, then a logon with `name` and `password`; true when
  // both were answered.
  bool LogOnAs(const std::string& name, const std::string& password) {
    curl_easy_setopt(m_curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(m_curl, CURLOPT_URL, (m_address + "/Admin.dll?Logon").c_str());
    return curl_easy_perform(m_curl) == CURLE_OK &&
           Post("MfcISAPICommand=LogonUser&LoginName=" + name + "&LoginPassword=" + password);
  }
  bool AddAdvertiser(const std::string& name) { return Post("MfcISAPICommand=AddAdvertiser&AdName=" + name); }

 private:
  static size_t Append(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
  }
  bool Post(const std::string& form) {
    m_body.clear();
    curl_easy_setopt(m_curl, CURLOPT_URL, (m_address + "/Admin.dll").c_str());
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
    curl_easy_setopt(m_curl, CURLOPT_COPYPOSTFIELDS, form.c_str());
    long status = 0;
    const bool sent = curl_easy_perform(m_curl) == CURLE_OK;
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
    return sent && status < 400;
  }
  bool HasCookie(const std::string& name) {
    curl_slist* cookies = nullptr;
    curl_easy_getinfo(m_curl, CURLINFO_COOKIELIST, &cookies);
    bool found = false;
    for (curl_slist* c = cookies; c != nullptr; c = c->next) found |= std::string(c->data).find("\t" + name + "\t") != std::string::npos;
    curl_slist_free_all(cookies);
    return found;
  }

  std::string m_address;
  CURL* m_curl;
  curl_slist* m_headers = nullptr;
  std::string m_body;
};

// The advertisers of the database file at `path` whose names begin with
// `prefix`, or -1 when it cannot be read.
// The one number `sql` (its ?1 bound to `arg`) answers on the database at
// `path`; -1 when it cannot be read.
int QueryNumber(const std::string& path, const char* sql, const std::string& arg = std::string()) {
  sqlite3* db = nullptr;
  int number = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
      RegisterFoldCaseCollation(db) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
      if (sqlite3_bind_parameter_count(statement) > 0) sqlite3_bind_text(statement, 1, arg.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(statement) == SQLITE_ROW) number = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return number;
}

bool ExecSql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  const bool done = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                    RegisterFoldCaseCollation(db) == SQLITE_OK && sqlite3_busy_timeout(db, 10000) == SQLITE_OK &&
                    sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return done;
}

// "order: views" for each order with daily page views in the database at
// `path`, by order id.
std::string PageViewsByOrder(const std::string& path) {
  std::string text;
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db,
                         "SELECT object_id, SUM(stat_page_count) FROM stats WHERE object_type_id = 3 AND "
                         "stat_type_id = 1 GROUP BY object_id ORDER BY object_id",
                         -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      text += (text.empty() ? "" : ", ") + std::to_string(sqlite3_column_int(statement, 0)) + ": " +
              std::to_string(sqlite3_column_int(statement, 1));
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return text;
}

// The order a banner answer's click link names (its link reads
// "AddClickCount?zone/campaign/order/banner/..."); 0 without one.
int OrderOfClickLink(const std::string& banner) {
  const size_t verb = banner.find("AddClickCount?");
  if (verb == std::string::npos) return 0;
  int zone = 0, campaign = 0, order = 0;
  return std::sscanf(banner.c_str() + verb, "AddClickCount?%d/%d/%d/", &zone, &campaign, &order) == 3 ? order
                                                                                                       : 0;
}

int CountAdvertisers(const std::string& path, const std::string& prefix) {
  return QueryNumber(path, "SELECT COUNT(*) FROM advertisers WHERE substr(ad_name, 1, length(?1)) = ?1", prefix);
}

int PageViews(const std::string& path) {
  return QueryNumber(path, "SELECT COALESCE(SUM(stat_page_count), 0) FROM stats");
}


// The status of a GET, its redirect not followed; 0 when none came.
long StatusOf(const std::string& url) {
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/5.0");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return status;
}

// Banner requests one after another on a thread of their own until
// stopped: the counts of each answer, and of those that got no answer.
class CBannerTraffic {
 public:
  explicit CBannerTraffic(const std::string& address)
      : m_thread([this, address] {
          while (!m_stop) {
            (StatusOf(address + "/tessik.dll?GetBanner?PageId=1&PagePositionId=1&ContextType=html") == 0 ? m_refused
                                                                                                        : m_answered)++;
          }
        }) {}
  ~CBannerTraffic() { Stop(); }
  CBannerTraffic(const CBannerTraffic&) = delete;
  CBannerTraffic& operator=(const CBannerTraffic&) = delete;

  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  int Answered() const { return m_answered; }
  int Refused() const { return m_refused; }

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_answered{0};
  std::atomic<int> m_refused{0};
  std::thread m_thread;
};

// The address in the quotes around `marker` in `html`; "" when there is none.
std::string QuotedAddress(const std::string& html, const std::string& marker) {
  const size_t at = html.find(marker);
  if (at == std::string::npos) return {};
  const size_t start = html.rfind('"', at) + 1;
  return html.substr(start, html.find('"', at) - start);
}

// A field of /proc/<pid>/status ("Uid", "CapEff"), as it stands there.
std::string ProcStatusField(pid_t pid, const std::string& field) {
  std::istringstream text(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(text, line);) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) return line.substr(line.find_first_not_of(" \t", field.size() + 1));
  }
  return {};
}

// The user the installed programs run under: the account a root install
// makes, else whoever installed.
uid_t InstallationUid() {
  if (geteuid() != 0) return geteuid();
  const passwd* account = getpwnam("velmora");
  return account != nullptr ? account->pw_uid : 0;
}

struct stat StatOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info;
}

std::vector<std::string> Backups(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// "velmora", the 14 digits of the backup's time stamp, ".db". Checked by
// hand: <regex> alone doubled this file's compile time.
bool IsDatabaseBackupName(std::string_view name) {
  constexpr std::string_view kPrefix = "velmora", kSuffix = ".db";
  constexpr size_t kStampDigits = 14;
  if (name.size() != kPrefix.size() + kStampDigits + kSuffix.size()) return false;
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  const std::string_view stamp = name.substr(kPrefix.size(), kStampDigits);
  return std::all_of(stamp.begin(), stamp.end(), [](char c) { return c >= '0' && c <= '9'; });
}

class OmbrelInstallTest : public CInstalledPackageTest<> {
 protected:
  std::string Payload(const std::string& relative) const {
    return m_package + "/velmora-1.2-Linux/payload/" + relative;
  }

  // The installed service program answers RpcServerTest once it serves: a
  // setup that started it returns when it runs, and a call made while it
  // still loads its data waits behind the load.
  void ExpectServerAnswers() const {
    EXPECT_TRUE(WaitUntil([] {
      ServiceStatus status;
      return QueryServiceStatus(kVelmoraServiceName, &status) == ScStatus::kOk &&
             status.currentState == SERVICE_RUNNING && status.statusText.empty();
    }));
    const CRun rpc = RunProgram({Installed("bin/velmora-rpc"), "RpcServerTest"});
    EXPECT_EQ(rpc.exitCode, 0) << rpc.output;
  }
};

TEST_F(OmbrelInstallTest, InstallsARunningSystemAndReinstallsOverItKeepingEveryCommittedRow) {
  const CRun first = FirstInstall();
  ASSERT_EQ(first.exitCode, 0) << first.output;
  EXPECT_NE(first.output.find("Setup has finished installing Tarnwick part 2 on your computer."), std::string::npos);
  EXPECT_FALSE(fs::exists(Installed("Temp")));
  // No backup on a first install: there was no database yet.
  EXPECT_TRUE(Backups(Installed("BackUp")).empty());

  // The installed programs, not the build's, answer.
  ExpectServerAnswers();
  EXPECT_EQ(GetServiceState(kWebServiceName), SERVICE_RUNNING);
  const std::string banner = BrowserGet(Address() + "/tessik.dll?GetBanner?PageId=1&PagePositionId=1&ContextType=html");
  EXPECT_NE(banner.find("corvane.dll?AddClickCount"), std::string::npos) << banner;
  const std::string logon = BrowserGet(Address() + "/Admin.dll?Logon?LoginName=Administrator");
  EXPECT_NE(logon.find("value=\"Administrator\""), std::string::npos) << logon;
  // The demo banners' pictures are there.
  for (const char* picture : {"/demo/banner1.gif", "/demo/banner4.gif"}) {
    EXPECT_EQ(BrowserGet(Address() + picture).rfind("GIF8", 0), 0u) << picture;
  }
  // The help the programs point at is there: the README that the setup's
  // Help names beside setup.sh, and the page the administration's Help link
  // leads to, served by the site.
  EXPECT_TRUE(fs::is_regular_file(m_package + "/velmora-1.2-Linux/README.md"));
  const std::string help = QuotedAddress(logon, "Help/");
  EXPECT_EQ(help, "Help/Velmora/Velmora.htm") << logon;
  EXPECT_EQ(StatusOf(Address() + "/" + help), 200);
  EXPECT_NE(BrowserGet(Address() + "/Help/Velmora/Stats.htm").find("<h1>Statistics</h1>"), std::string::npos);
  // Corvane redirects once the service has counted the click.
  EXPECT_EQ(StatusOf(QuotedAddress(banner, "corvane.dll?AddClickCount")), 302) << banner;

  // Both programs run under the installation's account without any
  // capability: the site's port is above 1024, so the web host needs none.
  const uid_t account = InstallationUid();
  ASSERT_NE(account, 0u);
  const std::string uid = std::to_string(account);
  for (const char* service : {kVelmoraServiceName, kWebServiceName}) {
    ServiceStatus status;
    ASSERT_EQ(QueryServiceStatus(service, &status), ScStatus::kOk);
    ASSERT_GT(status.processId, 0) << service;
    EXPECT_EQ(ProcStatusField(status.processId, "Uid"), uid + "\t" + uid + "\t" + uid + "\t" + uid) << service;
    for (const char* set : {"CapEff", "CapPrm", "CapAmb"}) {
      EXPECT_EQ(ProcStatusField(status.processId, set), "0000000000000000") << service << " " << set;
    }
  }
  // The account owns what the programs write, so no access list entry is
  // needed; it may read the settings, which stay closed to everyone else.
  for (const char* written : {"data", "data/velmora.db", "log", "run"}) {
    EXPECT_EQ(StatOf(Installed(written)).st_uid, account) << written;
  }
  const struct stat settings = StatOf(Installed("registry"));
  EXPECT_EQ(settings.st_uid, geteuid());
  EXPECT_EQ(settings.st_mode & 0777, geteuid() == 0 ? 0640u : 0600u);
  if (geteuid() == 0) {
    EXPECT_EQ(settings.st_gid, getpwnam("velmora")->pw_gid);
  }

  // What the uninstall program needs: its entry and the record of what was placed.
  CRegistry registry = CRegistry::ForMachineRoot();
  std::string uninstall;
  registry.ReadString(RegHive::kLocalMachine, "SYSTEM\\Velmora\\Uninstall\\Quorvel Tarnwick", "UninstallString",
                      &uninstall);
  EXPECT_EQ(uninstall, Installed("bin/quiddle"));
  const std::string record = ReadFile(Installed("install.manifest"));
  for (const std::string& line : {"f " + Installed("bin/velmora"), "f " + Installed("bin/quiddle"),
                                  "f " + Installed("bin/harrowin"), "f " + Installed("lib/libadmin.so"),
                                  "f " + Installed("data/velmora.db"), "d " + Installed("data"),
                                  "f " + Installed("web/Template/Admin/English/Forms/Logon.htm")}) {
    EXPECT_NE(record.find(line + "\n"), std::string::npos) << line;
  }
  EXPECT_EQ(record.find(Installed("Temp")), std::string::npos);
  // The connection string stays in the private settings store.
  EXPECT_EQ(first.output.find(Installed("data/velmora.db")), std::string::npos);

  // Rows the operator commits just before a reinstall, with the services
  // left running: the database file alone does not hold them yet.
  const int staged = CountAdvertisers(Payload("velmora.db"), "");
  ASSERT_GT(staged, 0);
  CAdminBrowser browser(Address());
  ASSERT_TRUE(browser.LogOn());
  for (const char* name : {"Before reinstall 1", "Before reinstall 2", "Before reinstall 3"}) {
    ASSERT_TRUE(browser.AddAdvertiser(name));
  }
  ASSERT_EQ(CountAdvertisers(Installed("data/velmora.db"), "Before reinstall"), 3);
  // A page view the service has counted but not written yet.
  const std::string bannerRequest = "/tessik.dll?GetBanner?PageId=1&PagePositionId=1&ContextType=html";
  ASSERT_NE(BrowserGet(Address() + bannerRequest).find("AddClickCount"), std::string::npos);
  const int stagedViews = PageViews(Payload("velmora.db"));
  ASSERT_GE(stagedViews, 0);

  // A reinstall refused by its settings check takes back only its staging:
  // the installation, its settings and its uninstall entry stay.
  const CRun refused = RunSetup({"--virtual-dir"});
  ASSERT_EQ(refused.exitCode, 2) << refused.output;
  EXPECT_FALSE(fs::exists(Installed("Temp")));
  std::string path;
  EXPECT_EQ(registry.ReadString(RegHive::kLocalMachine, "SOFTWARE\\Quorvel\\Velmora\\Parameters", "Path", &path),
            RegStatus::kOk);
  EXPECT_EQ(registry.KeyExists(RegHive::kLocalMachine, "SYSTEM\\Velmora\\Uninstall\\Quorvel Tarnwick"),
            RegStatus::kOk);
  ExpectServerAnswers();

  // The installed database's orders get ids the staged database does not
  // have, so the counts of its banners are told apart by their keys.
  ASSERT_TRUE(ExecSql(Installed("data/velmora.db"),
                      "UPDATE orders SET order_id = order_id + 1000;"
                      "UPDATE campaigns SET order_id = order_id + 1000;"
                      "UPDATE banner_weights SET object_id = object_id + 1000 WHERE object_type_id = 3"));
  ASSERT_EQ(RunProgram({Installed("bin/velmora-rpc"), "RpcReInitAllData"}).exitCode, 0);
  // A click link a browser keeps from the installed inventory (its order id
  // is one the staged database does not have).
  const std::string oldClick = QuotedAddress(BrowserGet(Address() + bannerRequest), "corvane.dll?AddClickCount");
  ASSERT_NE(oldClick.find("1001"), std::string::npos) << oldClick;
  ServiceStatus webHost;
  ASSERT_EQ(QueryServiceStatus(kWebServiceName, &webHost), ScStatus::kOk);

  ASSERT_NO_FATAL_FAILURE(UnpackPackage(m_package));
  CBannerTraffic traffic(Address());
  const CRun second = RunSetup({"--stop-w3svc", "no", "--stop-velmora", "no"});
  traffic.Stop();
  ASSERT_EQ(second.exitCode, 0) << second.output;
  // The web host left running served throughout.
  ServiceStatus webHostAfter;
  ASSERT_EQ(QueryServiceStatus(kWebServiceName, &webHostAfter), ScStatus::kOk);
  EXPECT_EQ(webHostAfter.processId, webHost.processId);
  EXPECT_EQ(traffic.Refused(), 0) << traffic.Answered() << " answered";
  // The replaced inventory's links count nowhere: the reinstall renewed the
  // key, which the running web host takes up within a second.
  long oldClickStatus = 0;
  for (int tries = 0; tries < 100 && (oldClickStatus = StatusOf(oldClick)) != 400; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(oldClickStatus, 400) << oldClick;
  // Nothing the service counted for banners of the replaced database reaches
  // the new file when it next writes its counts; the backup holds what it
  // counted before the replacement.
  ASSERT_EQ(RunProgram({Installed("bin/velmora-rpc"), "RpcReInitAllData"}).exitCode, 0);
  std::vector<std::string> backups = Backups(Installed("BackUp"));
  ASSERT_EQ(backups.size(), 1u);
  const std::string backup = Installed("BackUp/" + backups[0]);
  std::printf("Daily page views by order after a reinstall under %d banner requests: backup {%s}, new file {%s}\n",
              traffic.Answered(), PageViewsByOrder(backup).c_str(),
              PageViewsByOrder(Installed("data/velmora.db")).c_str());
  // The service says how many it did not keep while the file was replaced.
  for (const auto& entry : fs::directory_iterator(Installed("log"))) {
    std::istringstream lines(ReadFile(entry.path()));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("were not kept") != std::string::npos) std::printf("%s\n", line.c_str());
    }
  }
  const char* const oldInventory =
      "SELECT COUNT(*) FROM stats WHERE object_type_id = 3 AND object_id > 1000";
  const char* const oldInventoryDetails = "SELECT COUNT(*) FROM stat_details WHERE order_id > 1000";
  EXPECT_EQ(QueryNumber(Installed("data/velmora.db"), oldInventory), 0);
  EXPECT_EQ(QueryNumber(Installed("data/velmora.db"), oldInventoryDetails), 0);
  EXPECT_GT(QueryNumber(backup, oldInventory), 0);
  EXPECT_NE(second.output.find("Setup has finished installing Tarnwick part 2 on your computer."), std::string::npos);
  // The running services were left running, and answer.
  EXPECT_EQ(GetServiceState(kVelmoraServiceName), SERVICE_RUNNING);
  EXPECT_EQ(GetServiceState(kWebServiceName), SERVICE_RUNNING);
  ExpectServerAnswers();
  // The new inventory's links count.
  const std::string newBanner = BrowserGet(Address() + bannerRequest);
  EXPECT_EQ(StatusOf(QuotedAddress(newBanner, "corvane.dll?AddClickCount")), 302) << newBanner;
  // The database is backed up under a time stamp, with every committed row,
  // and replaced by the staged one: nothing of the old file mixes in.
  EXPECT_TRUE(IsDatabaseBackupName(backups[0])) << backups[0];
  // The output says where the replaced database went, the finish text too.
  const std::string note = DatabaseBackupNote(Installed("BackUp/" + backups[0]));
  EXPECT_NE(second.output.find(note + "\n"), std::string::npos) << second.output;
  EXPECT_NE(second.output.find("Setup has finished installing Tarnwick part 2 on your computer.\n" + note + "\n"),
            std::string::npos)
      << second.output;
  EXPECT_EQ(CountAdvertisers(Installed("BackUp/" + backups[0]), "Before reinstall"), 3);
  EXPECT_EQ(CountAdvertisers(Installed("data/velmora.db"), ""), staged);
  // The views counted before went into the old file, so into its backup.
  EXPECT_GT(PageViews(Installed("BackUp/" + backups[0])), stagedViews);
  std::vector<CWebSiteEntry> sites;
  ListWebSites(registry, &sites);
  EXPECT_EQ(sites.size(), 1u);  // the site was found again, not made twice

  // Counts a stop left in the dump files were taken for the installed
  // database (its orders again given ids the staged one does not have): the
  // next reinstall puts them beside its backup, and the new database never
  // takes them in.
  ASSERT_TRUE(ExecSql(Installed("data/velmora.db"),
                      "UPDATE orders SET order_id = order_id + 1000;"
                      "UPDATE campaigns SET order_id = order_id + 1000;"
                      "UPDATE banner_weights SET object_id = object_id + 1000 WHERE object_type_id = 3"));
  // The reload also writes what is pending, so the stop dumps these views
  // alone: three banners of the renumbered orders (either of the zone's two
  // campaigns may serve). An answer that came back empty, its budget spent
  // on a loaded machine, counted nothing and is asked again.
  int served = 0;
  ASSERT_EQ(RunProgram({Installed("bin/velmora-rpc"), "RpcReInitAllData"}).exitCode, 0);
  for (int attempt = 0; served < 3 && attempt < 30; ++attempt) {
    const std::string banner = BrowserGet(Address() + bannerRequest);
    if (banner.find("AddClickCount") == std::string::npos) continue;
    EXPECT_GT(OrderOfClickLink(banner), 1000) << banner;
    ++served;
  }
  ASSERT_EQ(served, 3);
  ServiceStatus stopping;
  ASSERT_EQ(ControlService(kVelmoraServiceName, SERVICE_CONTROL_STOP, &stopping), ScStatus::kOk);
  ASSERT_TRUE(WaitForServiceState(kVelmoraServiceName, SERVICE_STOPPED, 300, 100));
  const std::string dumpFile = CDumpFolder(Installed("data"), "SQLite velmora.db").Path() + "/AdDump1.dat";
  ASSERT_TRUE(fs::exists(dumpFile));
  ASSERT_NO_FATAL_FAILURE(UnpackPackage(m_package));
  const CRun dumped = RunSetup({"--stop-w3svc", "no", "--stop-velmora", "no"});
  ASSERT_EQ(dumped.exitCode, 0) << dumped.output;
  backups = Backups(Installed("BackUp"));
  const auto newest = std::max_element(backups.begin(), backups.end(), [](const std::string& a, const std::string& b) {
    return IsDatabaseBackupName(b) && (!IsDatabaseBackupName(a) || a < b);
  });
  ASSERT_NE(newest, backups.end());
  const std::string dumpedBackup = Installed("BackUp/" + *newest);
  EXPECT_EQ(DumpFilesOfBackup(dumpedBackup), std::vector<std::string>{dumpedBackup + ".AdDump1.dat"});
  std::error_code missing;
  EXPECT_EQ(fs::file_size(dumpedBackup + ".AdDump1.dat", missing), 3u * 16u);
  EXPECT_NE(dumped.output.find("(3 page views, 0 image loads, 0 clicks) went with its backup, as " + dumpedBackup),
            std::string::npos)
      << dumped.output;
  EXPECT_FALSE(fs::exists(dumpFile));
  // The service setup started again writes what it holds: nothing of the
  // replaced inventory.
  ASSERT_EQ(RunProgram({Installed("bin/velmora-rpc"), "RpcReInitAllData"}).exitCode, 0);
  EXPECT_EQ(QueryNumber(Installed("data/velmora.db"), oldInventory), 0);
  EXPECT_EQ(QueryNumber(Installed("data/velmora.db"), oldInventoryDetails), 0);

  // Rows committed before both services are killed: they wait in the
  // journal, and the backup of the next reinstall takes them from there.
  CAdminBrowser again(Address());
  ASSERT_TRUE(again.LogOn());
  for (const char* name : {"Before kill 1", "Before kill 2"}) ASSERT_TRUE(again.AddAdvertiser(name));
  for (const char* service : {kWebServiceName, kVelmoraServiceName}) {
    ServiceStatus status;
    ASSERT_EQ(QueryServiceStatus(service, &status), ScStatus::kOk);
    ASSERT_GT(status.processId, 0);
    ASSERT_EQ(kill(static_cast<pid_t>(status.processId), SIGKILL), 0);
    ASSERT_TRUE(WaitForServiceState(service, SERVICE_STOPPED, 100, 100));
  }
  ASSERT_NO_FATAL_FAILURE(UnpackPackage(m_package));
  const CRun third = RunSetup({"--stop-w3svc", "yes", "--stop-velmora", "yes"});
  ASSERT_EQ(third.exitCode, 0) << third.output;
  backups = Backups(Installed("BackUp"));
  ASSERT_FALSE(backups.empty());
  EXPECT_EQ(CountAdvertisers(Installed("BackUp/" + backups.back()), "Before kill"), 2);
  EXPECT_EQ(CountAdvertisers(Installed("data/velmora.db"), ""), staged);
  ExpectServerAnswers();
}

// A first setup that installs nothing (its settings refused, or options it
// does not take) leaves nothing behind: no staged payload, no settings, no
// uninstall entry, not even the installation root it made.
// The account owns the log folder and may put a link to a file only root
// may change under every name root writes there: the services' outputs and
// the hour's log. Starting the services with velmora-sc and a root
// program's log line (the shared writer, as Drumlet and setup use it) reach
// nothing through them; and the hour's file a root program made first
// takes the web host's lines of that hour, a failed logon's among them.
TEST_F(OmbrelInstallTest, RootNeverFollowsTheAccountsLinksInTheLogFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "the account is made, and the services run under it, by root only";
  const CRun install = FirstInstall();
  ASSERT_EQ(install.exitCode, 0) << install.output;
  const std::string logDir = Installed("log");
  const passwd account = *getpwnam(kInstallationAccount);
  const std::string secret = m_root.WriteFile("shadow", "root's own\n");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string untouched = OwnerModeAndBytes(secret);
  const std::vector<std::string> hours = HourLogPaths(logDir);
  std::vector<std::string> planted = hours;
  for (const char* output : {"/Velmora.out", "/W3SVC.out"}) planted.push_back(logDir + output);
  for (const std::string& name : planted) {
    // In place of whatever is there, as the account can.
    ASSERT_TRUE(AsUser(account.pw_uid, account.pw_gid, [&] {
      const std::string link = name + ".link";
      return symlink(secret.c_str(), link.c_str()) == 0 && rename(link.c_str(), name.c_str()) == 0;
    })) << name;
  }
  const std::string sc = Installed("bin/velmora-sc");

  for (const char* service : {kWebServiceName, kVelmoraServiceName}) {
    EXPECT_EQ(RunProgram({sc, "stop", service}).exitCode, 0) << service;
    EXPECT_EQ(RunProgram({sc, "start", service}).exitCode, 0) << service;
  }
  SetLogDir(logDir);
  WriteLog(LOG_ERROR, "%s", "a root program's line\n");

  EXPECT_EQ(OwnerModeAndBytes(secret), untouched);
  for (const std::string& hour : hours) fs::remove(hour);
  WriteLog(LOG_ERROR, "%s", "a root program's first line of the hour\n");
  SetLogDir("");
  CAdminBrowser browser(Address());
  EXPECT_TRUE(browser.LogOnAs("intruder", "guess"));
  std::string logged;
  EXPECT_TRUE(WaitUntil([&] {
    logged.clear();
    for (const std::string& hour : hours) logged += ReadFile(hour);
    return logged.find("Logon failed: login name \"intruder\"") != std::string::npos;
  })) << logged;
  EXPECT_NE(logged.find("a root program's first line of the hour\n"), std::string::npos) << logged;
}

// The account owns data/ and may put a link to a file only root may change
// under the database's name, its journal's and the name setup writes the
// new database under first. A reinstall reads and writes nothing through
// them: the file keeps its owner, mode and bytes, the operator learns what
// stood under the database's name, and the system runs on the staged
// database, which the account owns and the web host writes.
TEST_F(OmbrelInstallTest, RootNeverFollowsTheAccountsLinksInTheDataFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "the account is made, and owns data/, when root installs only";
  const CRun install = FirstInstall();
  ASSERT_EQ(install.exitCode, 0) << install.output;
  const passwd account = *getpwnam(kInstallationAccount);
  // Root's own database, which a page copy would write into.
  const std::string secret = m_root.WriteFile("shadow.db", "");
  ASSERT_TRUE(ExecSql(secret, "CREATE TABLE accounts(name TEXT); INSERT INTO accounts VALUES('root')"));
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string untouched = FileState(secret);
  // Stopped, the services leave no journal beside the database.
  const std::string sc = Installed("bin/velmora-sc");
  for (const char* service : {kWebServiceName, kVelmoraServiceName}) {
    ASSERT_EQ(RunProgram({sc, "stop", service}).exitCode, 0) << service;
  }
  const std::string live = Installed("data/velmora.db");
  for (const std::string& name : {live, live + "-wal", Installed("data/.velmora.db.new")}) {
    // In place of whatever is there, as the account can.
    ASSERT_TRUE(AsUser(account.pw_uid, account.pw_gid, [&] {
      const std::string link = name + ".link";
      return symlink(secret.c_str(), link.c_str()) == 0 && rename(link.c_str(), name.c_str()) == 0;
    })) << name;
  }

  ASSERT_NO_FATAL_FAILURE(UnpackPackage(m_package));
  const int staged = CountAdvertisers(Payload("velmora.db"), "");
  ASSERT_GT(staged, 0);
  const CRun reinstall = RunSetup({});

  EXPECT_EQ(reinstall.exitCode, 0) << reinstall.output;
  EXPECT_EQ(FileState(secret), untouched);
  EXPECT_NE(reinstall.output.find(live + " is a symbolic link, not a database data file: setup neither read nor "
                                         "backed it up, and puts the new database in its place."),
            std::string::npos)
      << reinstall.output;
  EXPECT_TRUE(Backups(Installed("BackUp")).empty());
  struct stat info {};
  ASSERT_EQ(lstat(live.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_uid, account.pw_uid);
  ExpectServerAnswers();
  CAdminBrowser browser(Address());
  ASSERT_TRUE(browser.LogOn());
  EXPECT_TRUE(browser.AddAdvertiser("After the links"));
  EXPECT_EQ(CountAdvertisers(live, "After the links"), 1);
  EXPECT_EQ(CountAdvertisers(live, ""), staged + 1);
}

TEST_F(OmbrelInstallTest, AFirstSetupThatInstallsNothingLeavesNothing) {
  struct CCase {
    std::vector<std::string> options;
    int exitCode;
    const char* says;
  };
  for (const CCase& c : std::vector<CCase>{
           {{"--new-site"}, 2, "IP Address was not specified."},
           {{"--new-site", "--ip-address", "127.0.0.1", "--www-dir", ""}, 2, "WWW Directory was not specified."},
           {{"--port", "none"}, 1, "--port needs a number"},
       }) {
    const CRun run = RunSetup(c.options);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(m_install)) << c.says;
  }
  // In a root that was there before, the root and what else it holds stay.
  ASSERT_TRUE(fs::create_directories(m_install));
  std::ofstream(Installed("keep.txt")) << "the operator's";
  CRegistry registry = CRegistry::ForMachineRoot();
  ASSERT_EQ(registry.WriteString(RegHive::kLocalMachine, "SOFTWARE\\Other", "Name", "kept"), RegStatus::kOk);
  EXPECT_EQ(RunSetup({"--new-site"}).exitCode, 2);
  EXPECT_FALSE(fs::exists(Installed("Temp")));
  EXPECT_TRUE(fs::exists(Installed("keep.txt")));
  EXPECT_EQ(registry.KeyExists(RegHive::kLocalMachine, "SOFTWARE\\Quorvel\\Velmora"), RegStatus::kNotFound);
  EXPECT_EQ(registry.KeyExists(RegHive::kLocalMachine, "SOFTWARE\\Other"), RegStatus::kOk);
  EXPECT_EQ(registry.KeyExists(RegHive::kLocalMachine, "SYSTEM\\Velmora\\Uninstall\\Quorvel Tarnwick"),
            RegStatus::kNotFound);
}

// A service that could not answer where its settings say does not start,
// and setup names the setting.
TEST_F(OmbrelInstallTest, AWrongRpcSettingFailsTheServicesStartAndSetupNamesIt) {
  ASSERT_TRUE(fs::create_directories(m_install));
  CRegistry registry = CRegistry::ForMachineRoot();
  ASSERT_EQ(registry.WriteString(RegHive::kLocalMachine, kParametersKey, kRpcTcpAddressValue, "localhost"),
            RegStatus::kOk);

  const CRun run = FirstInstall();

  EXPECT_EQ(run.exitCode, 3) << run.output;
  EXPECT_NE(run.output.find("Failed to start Velmora Advertising Service. (exit code 1: RpcTcpAddress "
                            "\"localhost\" is not host:port"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(GetServiceState(kVelmoraServiceName), SERVICE_STOPPED);
}

TEST_F(OmbrelInstallTest, AFileMissingFromTheStagingDirectoryEndsWithErrorsAndSkipsTheLaterSteps) {
  ASSERT_TRUE(fs::remove(Payload("Template/Admin/English/Forms/Logon.htm")));

  const CRun run = FirstInstall();

  EXPECT_EQ(run.exitCode, 3) << run.output;
  EXPECT_NE(run.output.find("Logon.htm not copied."), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Installation completed with errors."), std::string::npos);
  // The copies before the failure stay; the directories of the block are
  // still made, their files are not copied.
  EXPECT_TRUE(fs::exists(Installed("bin/velmora")));
  EXPECT_TRUE(fs::exists(Installed("web/Template/Admin/English/Forms/About.htm")));
  EXPECT_TRUE(fs::is_directory(Installed("web/Template/Admin/English/Lists")));
  EXPECT_FALSE(fs::exists(Installed("web/Template/Admin/English/Lists/Advert.htm")));
  // No service started, no web site, the staging directory kept.
  EXPECT_EQ(run.output.find("Starting World Wide Web Publishing Service..."), std::string::npos);
  EXPECT_NE(GetServiceState(kVelmoraServiceName), SERVICE_RUNNING);
  EXPECT_NE(GetServiceState(kWebServiceName), SERVICE_RUNNING);
  CRegistry registry = CRegistry::ForMachineRoot();
  std::vector<CWebSiteEntry> sites;
  ListWebSites(registry, &sites);
  EXPECT_TRUE(sites.empty());
  EXPECT_TRUE(fs::exists(Installed("Temp/bin/velmora")));
  // What was placed is recorded all the same.
  EXPECT_NE(ReadFile(Installed("install.manifest")).find("f " + Installed("bin/velmora") + "\n"), std::string::npos);
}

}  // namespace
}  // namespace velmora
