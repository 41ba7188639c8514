// Floods of logons against libadmin.so in a real webhost on a real
// database, each while the Administrator logs on again and again from a
// browser it logged on from before (its LogonDevice cookie, from the
// flooded address) and from a new browser on another machine: a flood of
// made-up names from one address, a login without rights flooding its own
// name with the devices it collected (with its password, with wrong ones,
// and after it was deleted), made-up names from 300 addresses, each of a
// network of its own, and wrong passwords under one name, the
// Administrator's or a made-up one, from the 250 addresses of one network
// or from 300 networks. Every logon of the Administrator goes in, within
// the time a few quiet logons take, and the pages of an operator already
// logged on answer about as fast as without the flood. The figures (the
// Administrator's logons, the flood's answers, the pages' 99th percentile,
// the bytes the flood wrote to the hourly log) go to the test's output.
// Label "load": CI runs it in the optimized tree, alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "admin/core/logins/logon.h"
#include "admin/core/logins/unchecked_logons.h"
#include "admin/core/testing/admin_test_support.h"
#include "admin/core/testing/webhost_test_support.h"
#include "shared/auth/password_hash.h"

namespace velmora::admin_testing {
namespace {

constexpr int kFloodClients = 30;
constexpr auto kFloodTime = std::chrono::seconds(6);
constexpr const char* kFloodAddress = "127.0.0.1";
constexpr const char* kOtherAddress = "127.0.0.2";
// A new browser on another machine, whose network no flood comes from.
constexpr const char* kNewBrowserAddress = "127.0.0.3";
constexpr const char* kAdministratorPassword = "Tumble";
constexpr int kFloodAddresses = 300;
constexpr int kDevicesCollected = 4;
constexpr int kNetworkAddresses = 250;  // of the one network a flood may come from
constexpr int kNewBrowserLogons = 10;   // logons of a new browser during each flood
// A logon during a flood may take as long as this many quiet ones: about
// 5 s where a quiet logon (one password check) takes a third of a second.
constexpr int kQuietLogonsPerFloodedLogon = 15;
// A new browser tries again after the Retry-After of a busy answer this
// many times at most.
constexpr int kBusyAnswersPerLogon = 2;
constexpr int kQuietLogons = 5;
constexpr int kQuietPages = 60;
// The pages of a logged-on operator during a flood may answer this many
// times as slowly, in the median, as beside the logons the host is built to
// carry (two checks at a time, which take two cores), and this many
// milliseconds more. A page that waits behind the flood's refusals takes
// as long as they do, many times more.
constexpr double kPageSlowdown = 3.0;
constexpr double kPageNoiseMs = 2.0;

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

double Percentile99(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms.empty() ? 0 : ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

double Median(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms.empty() ? 0 : ms[ms.size() / 2];
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// What one flood came to.
struct CFloodFigures {
  int withDevice = 0, withDeviceIn = 0;  // the Administrator's logons from the browser it used before
  int newBrowser = 0, newBrowserIn = 0;  // and from a new browser on another machine
  std::map<int, int> floodAnswers;       // by status
  std::vector<double> pageMs;            // a logged-on page's answers
  int pagesRefused = 0;

  double PageP99() const { return Percentile99(pageMs); }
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
    SetAdministratorHashAtProductionCost();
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

  // The test database's hashes are made at the least cost, which would make
  // a check of the Administrator's password nearly free; the web host checks
  // names no login has at the production cost anyway.
  void SetAdministratorHashAtProductionCost() {
    SetLeastPasswordHashCostForTests(false);
    std::string hash;
    ASSERT_TRUE(HashPassword(kAdministratorPassword, &hash));
    SetLeastPasswordHashCostForTests(true);
    m_root->Execute("UPDATE logins SET login_password=? WHERE login_name='Administrator'", {hash});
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

  // The list of logins as the Administrator's browser asks it from another
  // machine; whether it came as the Administrator's.
  bool AdministratorPage() const {
    const CHttpAnswer page = m_host->Get("/admin.dll?User", "Cookie: SessionId=" + m_session + "\r\n", kOtherAddress);
    return page.status == 200 && page.body.find("Logged on as Administrator") != std::string::npos;
  }

  // `post` from kFloodClients clients, each again as soon as answered, for
  // kFloodTime; meanwhile the Administrator logs on in turn from its
  // browser and from a new one, and, with `pages`, a logged-on page is
  // asked in a loop.
  CFloodFigures Flood(const std::function<CHttpAnswer(int client, int round)>& post, bool pages = false) const {
    CFloodFigures figures;
    CFloodClients flood(post);
    std::unique_ptr<CPageLoop> pageLoop = pages ? std::make_unique<CPageLoop>(*this) : nullptr;
    const auto end = std::chrono::steady_clock::now() + kFloodTime;
    while (std::chrono::steady_clock::now() < end) {
      ++figures.withDevice;
      figures.withDeviceIn += LogOn("Administrator", kAdministratorPassword, kFloodAddress, m_device).status == 302;
      ++figures.newBrowser;
      figures.newBrowserIn += LogOn("Administrator", kAdministratorPassword, kOtherAddress).status == 302;
    }
    if (pageLoop) figures.pageMs = pageLoop->Stop(&figures.pagesRefused);
    figures.floodAnswers = flood.Stop();
    return figures;
  }

  // Clients that post again as soon as they are answered, each from a
  // thread of its own, until they are stopped.
  class CFloodClients {
   public:
    explicit CFloodClients(const std::function<CHttpAnswer(int client, int round)>& post,
                           size_t clients = kFloodClients) {
      for (int client = 0; client < static_cast<int>(clients); ++client) {
        m_threads.emplace_back([this, post, client] {
          for (int round = 0; m_flooding; ++round) {
            const int status = post(client, round).status;
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_answers[status];
            m_answered.notify_all();
          }
        });
      }
    }
    ~CFloodClients() { Stop(); }
    // Waits until clients were answered `status` `count` times; false when
    // they were not within the longest wait for the host.
    bool WaitForAnswers(int status, int count = 1) {
      std::unique_lock<std::mutex> lock(m_mutex);
      return m_answered.wait_for(lock, std::chrono::milliseconds(kWebhostWaitMs),
                                 [&] { return m_answers[status] >= count; });
    }
    // The answers by status.
    std::map<int, int> Stop() {
      m_flooding = false;
      for (std::thread& thread : m_threads) thread.join();
      m_threads.clear();
      std::lock_guard<std::mutex> lock(m_mutex);
      return m_answers;
    }

   private:
    std::atomic<bool> m_flooding{true};
    std::mutex m_mutex;  // guards m_answers
    std::condition_variable m_answered;
    std::map<int, int> m_answers;
    std::vector<std::thread> m_threads;
  };

  // The Administrator's start page asked in a loop from a thread of its
  // own until stopped.
  class CPageLoop {
   public:
    explicit CPageLoop(const LogonFloodTest& test)
        : m_thread([this, &test] {
            while (m_asking) {
              const auto start = std::chrono::steady_clock::now();
              const bool shown = test.AdministratorPage();
              m_ms.push_back(MsSince(start));
              m_refused += !shown;
            }
          }) {}
    ~CPageLoop() { Stop(nullptr); }
    // The pages' times in milliseconds, and in *refused the pages that
    // did not come as the Administrator's.
    std::vector<double> Stop(int* refused) {
      m_asking = false;
      if (m_thread.joinable()) m_thread.join();
      if (refused != nullptr) *refused = m_refused;
      return m_ms;
    }

   private:
    std::atomic<bool> m_asking{true};
    std::vector<double> m_ms;  // written by the thread until it is joined
    int m_refused = 0;
    std::thread m_thread;
  };

  // A logon of a new browser (no cookie but the form's) from another
  // machine, which tries again after the Retry-After of a busy answer, at
  // most kBusyAnswersPerLogon times.
  struct CNewBrowserLogon {
    bool in = false;
    double ms = 0;  // until it went in, the Retry-After waits left out
    int busy = 0;   // busy answers it got
  };
  CNewBrowserLogon NewBrowserLogon() const {
    CNewBrowserLogon logon;
    for (;;) {
      const auto start = std::chrono::steady_clock::now();
      const int status = LogOn("Administrator", kAdministratorPassword, kNewBrowserAddress).status;
      logon.ms += MsSince(start);
      logon.in = status == 302;
      if (status != 503 || ++logon.busy > kBusyAnswersPerLogon) return logon;
      std::this_thread::sleep_for(std::chrono::seconds(1));  // the answer's Retry-After
    }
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

// A flood of wrong passwords under one name, from addresses of its own, so
// that the hourly log's lines tell the floods apart.
struct CNameFlood {
  const char* title;
  const char* name;
  bool oneNetwork;  // the 250 addresses of one network, else 300 networks
  int index;        // among the floods

  // The address of a client's post in a round.
  std::string Address(int client, int round) const {
    const int n = client * 7919 + round;
    if (oneNetwork) return "127.0." + std::to_string(9 + index) + "." + std::to_string(1 + n % kNetworkAddresses);
    return FloodAddress(kFloodAddresses * (index + 1) + n % kFloodAddresses);
  }
  std::set<std::string> Addresses() const {
    std::set<std::string> addresses;
    for (int n = 0; n < kFloodAddresses; ++n) addresses.insert(Address(0, n));
    return addresses;
  }
};

// What a flood's addresses have in the hourly log.
struct CFloodLog {
  int failedLines = 0;       // "Logon failed: ..." (a checked password each)
  int uncheckedLines = 0;    // "N logons from ADDRESS refused unchecked"
  long long unchecked = 0;   // and the N of those lines together
  uintmax_t bytes = 0;       // of both kinds of lines, stamps included
};

// The lines of the hourly logs under `folder` whose source is one of
// `sources`.
CFloodLog ReadFloodLog(const std::string& folder, const std::set<std::string>& sources) {
  constexpr std::string_view kUnchecked = " refused unchecked\r";
  constexpr std::string_view kLogons = " logons from ";
  CFloodLog log;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".log") continue;
    std::ifstream file(entry.path());
    for (std::string line; std::getline(file, line);) {
      const size_t logons = line.find(kLogons);
      if (line.ends_with(kUnchecked) && logons != std::string::npos) {
        const size_t begin = logons + kLogons.size();
        if (!sources.contains(line.substr(begin, line.size() - kUnchecked.size() - begin))) continue;
        ++log.uncheckedLines;
        log.unchecked += std::stoll(line.substr(line.rfind(' ', logons - 1) + 1));
      } else if (line.find("Logon failed: ") != std::string::npos) {
        const size_t begin = line.rfind(" from ") + 6;
        if (!sources.contains(line.substr(begin, line.size() - 1 - begin))) continue;
        ++log.failedLines;
      } else {
        continue;
      }
      log.bytes += line.size() + 1;
    }
  }
  return log;
}

// Wrong passwords under one name, the Administrator's or a made-up one,
// from the 250 addresses of one network or from 300 networks: a new
// browser on another network logs on every time, within the time a few
// quiet logons take, and the pages of an operator already logged on answer
// about as fast as without the flood (both measured in this run before the
// floods). Every refusal the flood got is in the hourly log: a line for
// each checked failure, a count per address and minute for the rest.
TEST_F(LogonFloodTest, WrongPasswordsUnderOneNameKeepNoNewBrowserOutNorSlowThePages) {
  std::vector<double> quietLogons;
  for (int i = 0; i < kQuietLogons; ++i) {
    const CNewBrowserLogon logon = NewBrowserLogon();
    ASSERT_TRUE(logon.in) << "a quiet logon";
    quietLogons.push_back(logon.ms);
  }
  const double logonLimitMs = kQuietLogonsPerFloodedLogon * Median(quietLogons);
  // The pages beside the logons the host is built to carry: as many at a
  // time as it checks, so that the checks' cores are busy as in a flood.
  std::vector<double> quietPages;
  {
    CFloodClients checked(
        [&](int client, int) {
          return LogOn("Administrator", kAdministratorPassword, "127.0.1." + std::to_string(1 + client));
        },
        kPasswordCheckThreads);
    ASSERT_TRUE(checked.WaitForAnswers(302));
    for (int i = 0; i < kQuietPages; ++i) {
      const auto start = std::chrono::steady_clock::now();
      ASSERT_TRUE(AdministratorPage());
      quietPages.push_back(MsSince(start));
    }
  }
  std::printf("quiet: a new browser's logon %.0f ms (median of %d), so %.0f ms at most in a flood; "
              "pages beside two logons at a time median %.1f ms, p99 %.1f ms\n",
              Median(quietLogons), kQuietLogons, logonLimitMs, Median(quietPages), Percentile99(quietPages));

  const CNameFlood floods[] = {
      {"the Administrator's name from 250 addresses of one network", "Administrator", true, 0},
      {"the Administrator's name from 300 networks", "Administrator", false, 1},
      {"a made-up name from 250 addresses of one network", "admin", true, 2},
      {"a made-up name from 300 networks", "admin", false, 3},
  };
  std::map<int, int> answers[std::size(floods)];
  for (const CNameFlood& f : floods) {
    const auto floodStart = std::chrono::steady_clock::now();
    CFloodClients flood([&](int client, int round) {
      return LogOn(f.name, "guess" + std::to_string(round), f.Address(client, round));
    });
    // At the flood's first instant none of its sources has failed or
    // knocked yet, and a new browser stands no better than they do: it
    // comes once the flood's sources have been turned away as many times
    // as there are of them.
    ASSERT_TRUE(flood.WaitForAnswers(503, static_cast<int>(f.Addresses().size())))
        << "the flood fills the queue: " << f.title;
    CPageLoop pages(*this);
    std::vector<double> logonMs;
    int busy = 0;
    for (int i = 0; i < kNewBrowserLogons; ++i) {
      const CNewBrowserLogon logon = NewBrowserLogon();
      busy += logon.busy;
      if (logon.in && logon.ms <= logonLimitMs) logonMs.push_back(logon.ms);
    }
    int pagesRefused = 0;
    const std::vector<double> pageMs = pages.Stop(&pagesRefused);
    answers[f.index] = flood.Stop();
    std::string statuses;
    for (const auto& [status, count] : answers[f.index]) {
      statuses += " " + std::to_string(count) + " x " + std::to_string(status);
    }
    std::printf("%s: a new browser logged on %zu of %d, kept waiting %.0f ms at most, %d busy answers; "
                "pages median %.1f ms, p99 %.1f ms (%zu); flood answers:%s in %.1f s\n",
                f.title, logonMs.size(), kNewBrowserLogons,
                logonMs.empty() ? 0 : *std::max_element(logonMs.begin(), logonMs.end()), busy, Median(pageMs),
                Percentile99(pageMs), pageMs.size(), statuses.c_str(), MsSince(floodStart) / 1000);
    EXPECT_EQ(logonMs.size(), static_cast<size_t>(kNewBrowserLogons)) << f.title;
    EXPECT_EQ(pagesRefused, 0) << f.title;
    EXPECT_LE(Median(pageMs), Median(quietPages) * kPageSlowdown + kPageNoiseMs) << f.title;
  }

  // The web host writes the counts of the last minute as it stops. The
  // floods' addresses are more than a minute tells apart: the refusals of
  // the last ones count together.
  m_host.reset();
  int refusedInAll = 0;
  long long loggedInAll = ReadFloodLog(m_root->Root() + "/log", {kOtherAddresses}).unchecked;
  for (const CNameFlood& f : floods) {
    const CFloodLog log = ReadFloodLog(m_root->Root() + "/log", f.Addresses());
    std::printf("%s: hourly log %ju bytes: %d failed logons, %d lines of %lld refused unchecked\n", f.title,
                log.bytes, log.failedLines, log.uncheckedLines, log.unchecked);
    refusedInAll += answers[f.index][200] + answers[f.index][503];
    loggedInAll += log.failedLines + log.unchecked;
    EXPECT_LE(log.uncheckedLines, static_cast<int>(f.Addresses().size()) * 2)
        << f.title << ": a line per address and minute";
  }
  EXPECT_EQ(loggedInAll, refusedInAll) << "every refusal is in the log";
}

}  // namespace
}  // namespace velmora::admin_testing
