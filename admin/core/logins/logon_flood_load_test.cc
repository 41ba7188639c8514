// A flood of logons under made-up names from one address, against
// libadmin.so in a real webhost on a real database: meanwhile the
// Administrator logs on from another address, and from the flooded address
// with the LogonDevice cookie of a browser it logged on from before, and
// the pages of a logged-on operator answer. The figures (the
// Administrator's logons, the flood's answers, the pages' 99th percentile)
// go to the test's output. Label "load": CI runs it in the optimized tree
// as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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
constexpr auto kFloodTime = std::chrono::seconds(8);
constexpr const char* kFloodAddress = "127.0.0.1";
constexpr const char* kOtherAddress = "127.0.0.2";

// The value of the answer's cookie `name`; "" when it sets none.
std::string CookieSet(const CHttpAnswer& answer, const std::string& name) {
  const std::string prefix = "\r\nSet-Cookie: " + name + "=";
  const size_t at = answer.head.find(prefix);
  if (at == std::string::npos) return {};
  const size_t begin = at + prefix.size();
  return answer.head.substr(begin, answer.head.find(';', begin) - begin);
}

class LogonFloodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = std::make_unique<CAdminTestRoot>();
    m_host = CWebhost::WithAdministration(*m_root, ADMIN_LIBRARY_PATH);
    ASSERT_GT(m_host->port(), 0) << "webhost did not start";
  }

  std::string Own() const { return "http://127.0.0.1:" + std::to_string(m_host->port()); }

  // The logon form posted by a browser on the administration's page.
  CHttpAnswer LogOnAsAdministrator(const std::string& from, const std::string& device = {}) const {
    const std::string cookies = "Cookies=Enabled" + (device.empty() ? "" : "; LogonDevice=" + device);
    return m_host->Post("/admin.dll",
                        "Cookie: " + cookies + "\r\nOrigin: " + Own() +
                            "\r\nSec-Fetch-Site: same-origin\r\nContent-Type: application/x-www-form-urlencoded\r\n",
                        "MfcISAPICommand=LogonUser&LoginName=Administrator&LoginPassword=Tumble", from);
  }

  // A guess under a made-up name, as a script posts it.
  CHttpAnswer Guess(int client, int round) const {
    return m_host->Post("/admin.dll",
                        "Cookie: Cookies=Enabled\r\nContent-Type: application/x-www-form-urlencoded\r\n",
                        "MfcISAPICommand=LogonUser&LoginName=flood" + std::to_string(client) + "x" +
                            std::to_string(round) + "&LoginPassword=guess",
                        kFloodAddress);
  }

  std::unique_ptr<CAdminTestRoot> m_root;
  std::unique_ptr<CWebhost> m_host;
};

TEST_F(LogonFloodTest, TheAdministratorLogsOnAndPagesAnswerWhileOneAddressFloodsTheLogon) {
  // Before the flood: the Administrator's browser on the flooded address
  // (a proxy on this machine) gets its device and its session.
  const CHttpAnswer first = LogOnAsAdministrator(kFloodAddress);
  ASSERT_EQ(first.status, 302) << first.head << first.body;
  const std::string device = CookieSet(first, "LogonDevice");
  const std::string session = CookieSet(first, "SessionId");
  ASSERT_FALSE(device.empty()) << first.head;
  ASSERT_FALSE(session.empty()) << first.head;

  std::atomic<bool> flooding{true};
  std::mutex mutex;  // guards the two below
  std::map<int, int> floodAnswers;  // by status
  std::vector<double> pageMs;
  std::vector<std::thread> flood;
  for (int client = 0; client < kFloodClients; ++client) {
    flood.emplace_back([&, client] {
      for (int round = 0; flooding; ++round) {
        const int status = Guess(client, round).status;
        std::lock_guard<std::mutex> lock(mutex);
        ++floodAnswers[status];
      }
    });
  }
  int pagesRefused = 0;
  std::thread pages([&] {
    while (flooding) {
      const auto start = std::chrono::steady_clock::now();
      const CHttpAnswer page = m_host->Get("/admin.dll", "Cookie: SessionId=" + session + "\r\n", kOtherAddress);
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      std::lock_guard<std::mutex> lock(mutex);
      pageMs.push_back(took.count());
      if (page.status != 200 || page.body.find("Logged on as Administrator") == std::string::npos) ++pagesRefused;
    }
  });

  // The Administrator, now from another address, now from the browser it
  // logged on from, while the flood goes on.
  int fromOther = 0, fromOtherIn = 0, withDevice = 0, withDeviceIn = 0;
  const auto end = std::chrono::steady_clock::now() + kFloodTime;
  while (std::chrono::steady_clock::now() < end) {
    ++fromOther;
    fromOtherIn += LogOnAsAdministrator(kOtherAddress).status == 302;
    ++withDevice;
    withDeviceIn += LogOnAsAdministrator(kFloodAddress, device).status == 302;
  }
  flooding = false;
  for (std::thread& client : flood) client.join();
  pages.join();

  std::sort(pageMs.begin(), pageMs.end());
  const double p99 = pageMs.empty() ? 0 : pageMs[std::min(pageMs.size() - 1, pageMs.size() * 99 / 100)];
  std::string answers;
  for (const auto& [status, count] : floodAnswers) answers += " " + std::to_string(count) + " x " + std::to_string(status);
  std::printf("Administrator logons during the flood: %d of %d from another address, %d of %d with its device\n",
              fromOtherIn, fromOther, withDeviceIn, withDevice);
  std::printf("flood answers:%s; pages: %zu, p99 %.1f ms\n", answers.c_str(), pageMs.size(), p99);

  EXPECT_GT(fromOther, 0);
  EXPECT_EQ(fromOtherIn, fromOther) << "from another address";
  EXPECT_EQ(withDeviceIn, withDevice) << "from the browser it logged on from before";
  EXPECT_FALSE(pageMs.empty());
  EXPECT_EQ(pagesRefused, 0);
}

}  // namespace
}  // namespace velmora::admin_testing
