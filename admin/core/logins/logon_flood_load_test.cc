// Floods of logons against libadmin.so in a real webhost on a real
// database, each while the Administrator logs on again and again from a
// browser it logged on from before (its LogonDevice cookie, from the
// flooded address) and from a new browser on another machine: a flood of
// made-up names from one address, a login without rights flooding its own
// name with the devices it collected (with its password, with wrong ones,
// and after it was deleted), and made-up names from 300 addresses, each of
// a network of its own. Every logon of the Administrator goes in. The
// figures (the Administrator's logons, the flood's answers, the pages'
// 99th percentile) go to the test's output. Label "load": CI runs it in
// the optimized tree, alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "admin/core/testing/admin_test_support.h"
#include "admin/core/testing/webhost_test_support.h"

namespace velmora::admin_testing {
namespace {

constexpr int kFloodClients = 30;
constexpr auto kFloodTime = std::chrono::seconds(6);
constexpr const char* kFloodAddress = "127.0.0.1";
constexpr const char* kOtherAddress = "127.0.0.2";
constexpr const char* kAdministratorPassword = "Tumble";
constexpr int kFloodAddresses = 300;
constexpr int kDevicesCollected = 4;

// The value of the answer's cookie `name`; "" when it sets none.
std::string CookieSet(const CHttpAnswer& answer, const std::string& name) {
  const std::string prefix = "\r\nSet-Cookie: " + name + "=";
  const size_t at = answer.head.find(prefix);
  if (at == std::string::npos) return {};
  const size_t begin = at + prefix.size();
  return answer.head.substr(begin, answer.head.find(';', begin) - begin);
}

// The `index`th of kFloodAddresses loopback addresses, each in a /24 of
// its own and none in 127.0.0.0/24.
std::string FloodAddress(int index) {
  return "127." + std::to_string(1 + index / 256) + "." + std::to_string(index % 256) + ".1";
}

// What one flood came to.
struct CFloodFigures {
  int withDevice = 0, withDeviceIn = 0;  // the Administrator's logons from the browser it used before
  int newBrowser = 0, newBrowserIn = 0;  // and from a new browser on another machine
  std::map<int, int> floodAnswers;       // by status
  std::vector<double> pageMs;            // a logged-on page's answers
  int pagesRefused = 0;

  double PageP99() {
    std::sort(pageMs.begin(), pageMs.end());
    return pageMs.empty() ? 0 : pageMs[std::min(pageMs.size() - 1, pageMs.size() * 99 / 100)];
  }
  void Print(const char* flood) {
    std::string answers;
    for (const auto& [status, count] : floodAnswers) answers += " " + std::to_string(count) + " x " + std::to_string(status);
    std::printf("%s: Administrator logons %d of %d with its device, %d of %d from a new browser; flood answers:%s",
                flood, withDeviceIn, withDevice, newBrowserIn, newBrowser, answers.c_str());
    if (!pageMs.empty()) std::printf("; pages: %zu, p99 %.1f ms", pageMs.size(), PageP99());
    std::printf("\n");
  }
  // Every logon of the Administrator went in.
  void ExpectAdministratorIn() const {
    EXPECT_GT(withDevice, 0);
    EXPECT_GT(newBrowser, 0);
    EXPECT_EQ(withDeviceIn, withDevice) << "from the browser it logged on from before";
    EXPECT_EQ(newBrowserIn, newBrowser) << "from a new browser";
  }
};

class LogonFloodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = std::make_unique<CAdminTestRoot>();
    m_host = CWebhost::WithAdministration(*m_root, ADMIN_LIBRARY_PATH);
    ASSERT_GT(m_host->port(), 0) << "webhost did not start";
    // The Administrator's browser on the flooded address (a proxy on this
    // machine) gets its device and its session.
    const CHttpAnswer first = LogOn("Administrator", kAdministratorPassword, kFloodAddress);
    ASSERT_EQ(first.status, 302) << first.head << first.body;
    m_device = CookieSet(first, "LogonDevice");
    m_session = CookieSet(first, "SessionId");
    ASSERT_FALSE(m_device.empty()) << first.head;
    ASSERT_FALSE(m_session.empty()) << first.head;
  }

  std::string Own() const { return "http://127.0.0.1:" + std::to_string(m_host->port()); }

  // A form of the administration's page posted by a browser with `cookies`.
  CHttpAnswer PostForm(const std::string& body, const std::string& cookies, const std::string& from) const {
    return m_host->Post("/admin.dll",
                        "Cookie: " + cookies + "\r\nOrigin: " + Own() +
                            "\r\nSec-Fetch-Site: same-origin\r\nContent-Type: application/x-www-form-urlencoded\r\n",
                        body, from);
  }
  // The logon form posted, with the browser's device when it has one.
  CHttpAnswer LogOn(const std::string& name, const std::string& password, const std::string& from,
                    const std::string& device = {}) const {
    return PostForm("MfcISAPICommand=LogonUser&LoginName=" + name + "&LoginPassword=" + password,
                    "Cookies=Enabled" + (device.empty() ? "" : "; LogonDevice=" + device), from);
  }
  // The status of a command posted by the Administrator's browser: 303
  // after a write that succeeded.
  int AsAdministrator(const std::string& body) const {
    return PostForm(body, "SessionId=" + m_session, kOtherAddress).status;
  }

  // `post` from kFloodClients clients, each again as soon as answered, for
  // kFloodTime; meanwhile the Administrator logs on in turn from its
  // browser and from a new one, and, with `pages`, a logged-on page is
  // asked in a loop.
  CFloodFigures Flood(const std::function<CHttpAnswer(int client, int round)>& post, bool pages = false) const {
    CFloodFigures figures;
    std::atomic<bool> flooding{true};
    std::mutex mutex;  // guards figures' flood answers and pages
    std::vector<std::thread> threads;
    for (int client = 0; client < kFloodClients; ++client) {
      threads.emplace_back([&, client] {
        for (int round = 0; flooding; ++round) {
          const int status = post(client, round).status;
          std::lock_guard<std::mutex> lock(mutex);
          ++figures.floodAnswers[status];
        }
      });
    }
    if (pages) {
      threads.emplace_back([&] {
        while (flooding) {
          const auto start = std::chrono::steady_clock::now();
          const CHttpAnswer page = m_host->Get("/admin.dll", "Cookie: SessionId=" + m_session + "\r\n", kOtherAddress);
          const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
          std::lock_guard<std::mutex> lock(mutex);
          figures.pageMs.push_back(took.count());
          if (page.status != 200 || page.body.find("Logged on as Administrator") == std::string::npos) {
            ++figures.pagesRefused;
          }
        }
      });
    }
    const auto end = std::chrono::steady_clock::now() + kFloodTime;
    while (std::chrono::steady_clock::now() < end) {
      ++figures.withDevice;
      figures.withDeviceIn += LogOn("Administrator", kAdministratorPassword, kFloodAddress, m_device).status == 302;
      ++figures.newBrowser;
      figures.newBrowserIn += LogOn("Administrator", kAdministratorPassword, kOtherAddress).status == 302;
    }
    flooding = false;
    for (std::thread& thread : threads) thread.join();
    return figures;
  }

  std::unique_ptr<CAdminTestRoot> m_root;
  std::unique_ptr<CWebhost> m_host;
  std::string m_device;   // the Administrator's browser's LogonDevice
  std::string m_session;  // and its SessionId
};

TEST_F(LogonFloodTest, TheAdministratorLogsOnAndPagesAnswerWhileOneAddressFloodsTheLogon) {
  CFloodFigures figures = Flood(
      [&](int client, int round) {
        return m_host->Post("/admin.dll", "Cookie: Cookies=Enabled\r\nContent-Type: application/x-www-form-urlencoded\r\n",
                            "MfcISAPICommand=LogonUser&LoginName=flood" + std::to_string(client) + "x" +
                                std::to_string(round) + "&LoginPassword=guess",
                            kFloodAddress);
      },
      true);
  figures.Print("made-up names from one address");
  figures.ExpectAdministratorIn();
  EXPECT_FALSE(figures.pageMs.empty());
  EXPECT_EQ(figures.pagesRefused, 0);
}

// A login without rights logs on a few times for as many devices, then
// floods logons under its own name with them; it cannot take the places of
// the Administrator's checks, whether its own pass or fail, nor once it is
// deleted.
TEST_F(LogonFloodTest, ALoginFloodingItsOwnNameWithItsDevicesKeepsTheAdministratorIn) {
  ASSERT_EQ(AsAdministrator("MfcISAPICommand=AddUser&LoginId=-2&LoginName=ops&LoginPassword=opspw"), 303);
  std::vector<std::string> devices;
  for (int i = 0; i < kDevicesCollected; ++i) {
    const CHttpAnswer logon = LogOn("ops", "opspw", kFloodAddress);
    ASSERT_EQ(logon.status, 302) << logon.head << logon.body;
    devices.push_back(CookieSet(logon, "LogonDevice"));
    ASSERT_FALSE(devices.back().empty()) << logon.head;
  }
  const auto floodAs = [&](const std::string& password) {
    return [&, password](int client, int round) {
      return LogOn("ops", password, kFloodAddress, devices[static_cast<size_t>(client + round) % devices.size()]);
    };
  };
  CFloodFigures own = Flood(floodAs("opspw"));
  own.Print("a login's own name with its devices, its password");
  own.ExpectAdministratorIn();
  CFloodFigures wrong = Flood(floodAs("wrong"));
  wrong.Print("a login's own name with its devices, wrong passwords");
  wrong.ExpectAdministratorIn();

  const CDbValue ops = m_root->QueryValue("SELECT login_id FROM logins WHERE login_name='ops'");
  ASSERT_FALSE(ops.IsNull());
  ASSERT_EQ(AsAdministrator("MfcISAPICommand=DeleteUser&LoginId=" + std::to_string(ops.AsLong())), 303);
  CFloodFigures deleted = Flood(floodAs("opspw"));
  deleted.Print("the devices of a deleted login");
  deleted.ExpectAdministratorIn();
}

// Made-up names from many addresses, each of a network of its own, share
// one share of the checks with each other: the Administrator's checks are
// taken up in their turn, whatever the number of addresses.
TEST_F(LogonFloodTest, MadeUpNamesFromManyAddressesKeepTheAdministratorIn) {
  CFloodFigures figures = Flood([&](int client, int round) {
    const int index = (client * 7919 + round) % kFloodAddresses;
    return LogOn("flood" + std::to_string(client) + "x" + std::to_string(round), "guess", FloodAddress(index));
  });
  figures.Print("made-up names from 300 addresses");
  figures.ExpectAdministratorIn();
}

}  // namespace
}  // namespace velmora::admin_testing
