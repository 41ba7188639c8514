// The velmora program itself, each test in a machine root of its own with
// the demo database: its switches, its start-up order as the hourly log
// shows it, its controls through velmora-sc, and the statistics it keeps
// across a stop and loses only as far as pending at a kill.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/service/service_control.h"
#include "service/host/service_host_test_support.h"
#include "shared/rpc/velmora_rpc_stubs.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class VelmoraProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PrepareDemoRoot(m_root.Path());
    fs::create_directories(m_root.Path() + "/log");
    // A program path with "-" in it: the switch scan must not trip on it.
    fs::create_directories(m_root.Path() + "/my-bin");
    m_program = m_root.Path() + "/my-bin/velmora";
    fs::create_symlink(VELMORA_BIN, m_program);
  }

  void TearDown() override {
    for (pid_t pid : m_pids) kill(pid, SIGKILL);
    ServiceStatus status;
    if (QueryServiceStatus(kVelmoraServiceName, &status) == ScStatus::kOk && status.processId > 0) {
      kill(status.processId, SIGKILL);
      WaitUntil([&] { return ProcessGone(status.processId); });
    }
  }

  ProgramResult Run(const std::vector<std::string>& args) {
    std::vector<std::string> argv{m_program};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunArgv(argv);
  }

  ProgramResult RunSc(const std::vector<std::string>& args) {
    std::vector<std::string> argv{VELMORA_SC_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunArgv(argv);
  }

  ProgramResult RunArgv(const std::vector<std::string>& argv) {
    const std::string out = m_root.Path() + "/program.out";
    const std::string err = m_root.Path() + "/program.err";
    ProgramResult result;
    const pid_t pid = Spawn(argv, out, err);
    EXPECT_GT(pid, 0);
    if (pid > 0) result.exitCode = WaitForExit(pid);
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
  }

  // Registered as a plain process, started in the background.
  pid_t StartPlain() {
    EXPECT_EQ(Run({"-RegServer"}).exitCode, 0);
    const pid_t pid =
        Spawn({m_program}, m_root.Path() + "/velmora.out", m_root.Path() + "/velmora.err");
    if (pid > 0) m_pids.push_back(pid);
    return pid;
  }

  // Registered and installed as the service, started by the manager.
  void StartService() {
    if (!m_installed) {
      ASSERT_EQ(Run({"-Service"}).exitCode, 0);
      m_installed = true;
    }
    ASSERT_EQ(::velmora::StartService(kVelmoraServiceName), ScStatus::kOk);
  }

  static bool ServiceAnswers() {
    return WaitUntil([] { return RpcServerTest() == 0; });
  }

  pid_t ServicePid() {
    ServiceStatus status;
    EXPECT_EQ(QueryServiceStatus(kVelmoraServiceName, &status), ScStatus::kOk);
    return status.processId;
  }

  // Started by the manager; returns once its start-up is through (the
  // dump files written, the model loaded).
  void StartServiceAndWait() {
    const size_t started = Occurrences(HourlyLog(), kStartUpDone);
    StartService();
    ASSERT_TRUE(WaitUntil([&] { return Occurrences(HourlyLog(), kStartUpDone) > started; }));
  }

  static size_t Occurrences(const std::string& text, const std::string& line) {
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
      ++count;
    }
    return count;
  }

  static constexpr const char* kStartUpDone = "Scheduler Procedure: StartScheduler()";

  // Stops the service and waits until its program has ended.
  void StopService() {
    const pid_t pid = ServicePid();
    ServiceStatus status;
    ASSERT_EQ(ControlService(kVelmoraServiceName, SERVICE_CONTROL_STOP, &status), ScStatus::kOk);
    ASSERT_TRUE(WaitUntil([&] { return ProcessGone(pid); }));
  }

  RegStatus ReadAppId(const std::string& value, std::string* text) {
    CRegistry registry = CRegistry::ForMachineRoot();
    return registry.ReadString(RegHive::kClassesRoot, kAppIdServiceKey, value, text);
  }

  int64_t StatsTotal(const char* column) { return ::velmora::StatsTotal(m_root.Path(), column); }

  int64_t DumpRecords(const char* fileName) {
    return ::velmora::DumpRecords(m_root.Path(), fileName);
  }

  // The records of every dump file, those a flush took included.
  int64_t AllDumpRecords() {
    int64_t records = 0;
    for (const auto& entry : fs::recursive_directory_iterator(m_root.Path() + "/data")) {
      if (entry.is_regular_file() && entry.path().filename().string().rfind("AdDump", 0) == 0) {
        records += static_cast<int64_t>(entry.file_size() / 16);
      }
    }
    return records;
  }

  // Ends the service's program with SIGKILL, as a crash would.
  void KillService() {
    const pid_t pid = ServicePid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([&] { return ProcessGone(pid); }));
  }

  std::string HourlyLog() { return ::velmora::HourlyLog(m_root.Path() + "/log"); }

  CTempMachineRoot m_root;
  std::string m_program;
  std::vector<pid_t> m_pids;
  bool m_installed = false;
};

// Each case starts from a root in which the program was registered as
// `before` says, then runs the program with `args`.
TEST_F(VelmoraProcessTest, SwitchesCountOnlyAtTheEndOfTheCommandLine) {
  const struct {
    const char* before;  // "", "-Service" or "-RegServer"
    std::vector<std::string> args;
    int exitCode;
    bool appId, localService, installed;
  } cases[] = {
      {"", {"/SERVICE"}, 0, true, true, true},
      {"", {"-Service", "extra"}, ENOENT, false, false, false},
      {"", {}, ENOENT, false, false, false},
      {"", {"/regserver"}, 0, true, false, false},
      {"-Service", {"-RegServer"}, 0, true, false, false},
      {"-Service", {"-UnregServer"}, 0, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "before \"" << c.before << "\", args " << ::testing::PrintToString(c.args));
    Run({"-UnregServer"});
    if (*c.before != '\0') {
      ASSERT_EQ(Run({c.before}).exitCode, 0);
    }

    const ProgramResult result = Run(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
    std::string text;
    EXPECT_EQ(ReadAppId("", &text) == RegStatus::kOk, c.appId);
    EXPECT_EQ(ReadAppId(kLocalServiceValue, &text) == RegStatus::kOk, c.localService);
    if (c.localService) {
      EXPECT_EQ(text, "Velmora");
    }
    ServiceConfig config;
    const bool installed = QueryServiceConfig(kVelmoraServiceName, &config) == ScStatus::kOk;
    EXPECT_EQ(installed, c.installed);
    if (installed) {
      EXPECT_EQ(config.commandLine, fs::canonical(VELMORA_BIN).string());
      EXPECT_EQ(config.startType, SERVICE_AUTO_START);
    }
    // The parent key is shared with other programs and never removed.
    if (*c.before != '\0') {
      EXPECT_EQ(CRegistry::ForMachineRoot().KeyExists(RegHive::kClassesRoot, kAppIdKey),
                RegStatus::kOk);
    }
  }
}

// Finds each marker after the previous one.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& markers) {
  size_t at = 0;
  for (const std::string& marker : markers) {
    const size_t found = text.find(marker, at);
    ASSERT_NE(found, std::string::npos)
        << "\"" << marker << "\" missing after offset " << at << " in:\n"
        << text;
    at = found + marker.size();
  }
}

TEST_F(VelmoraProcessTest, PlainProcessStartsAndStopsInOrder) {
  const pid_t pid = StartPlain();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(ServiceAnswers());
  // The RPC server answers before the scheduler starts; the stop comes once
  // the start-up is through, as the order below has it.
  ASSERT_TRUE(WaitUntil([&] {
    return HourlyLog().find("Scheduler Procedure: StartScheduler()") != std::string::npos;
  }));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(WaitForExit(pid), 0);
  m_pids.clear();

  ExpectInOrder(HourlyLog(), {
                                 "Primary Thread Id: ",
                                 "Provider: SQLITE\r\n",
                                 "ConnectionString: " + m_root.Path() + "/data/velmora.db\r\n",
                                 "Monitor Procedure: StartMonitor()\r\n",
                                 "Remote Procedure Call: RpcServerStartup()\r\n",
                                 "Scheduler Procedure: StartScheduler()\r\n",
                                 "Remote Procedure Call: RpcServerShutdown()\r\n",
                                 "StatPageList.GetCount() = 0\r\n",
                                 "StatImageList.GetCount() = 0\r\n",
                                 "StatClickList.GetCount() = 0\r\n",
                             });
  ExpectInOrder(HourlyLog(), {"Monitor Procedure: MonitorProc()\r\n", "MonitorProc Thread Id: ",
                              "Monitor Procedure: MonitorShutdown()\r\n"});
  ExpectInOrder(ReadFile(m_root.Path() + "/velmora.out"),
                {"Service started\n", "RPC started\n", "RPC stopped\n"});
}

// Setup installs the service again over a running one (a reinstall that
// leaves the services running): the service keeps running, in the same
// process, and its start type stays as the operator set it.
TEST_F(VelmoraProcessTest, InstallingOverTheRunningServiceLeavesItRunning) {
  StartService();
  ASSERT_TRUE(ServiceAnswers());
  const pid_t pid = ServicePid();
  ASSERT_EQ(ChangeServiceStartType(kVelmoraServiceName, SERVICE_DEMAND_START, std::nullopt), ScStatus::kOk);

  const ProgramResult again = Run({"-Service"});

  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(ServicePid(), pid);
  ServiceStatus status;
  ASSERT_EQ(QueryServiceStatus(kVelmoraServiceName, &status), ScStatus::kOk);
  EXPECT_EQ(status.currentState, SERVICE_RUNNING);
  EXPECT_EQ(RpcServerTest(), 0);
  ServiceConfig config;
  ASSERT_EQ(QueryServiceConfig(kVelmoraServiceName, &config), ScStatus::kOk);
  EXPECT_EQ(config.startType, SERVICE_DEMAND_START);
  StopService();
}

TEST_F(VelmoraProcessTest, PauseSendsBannersToTheCacheUntilContinue) {
  StartService();
  ASSERT_TRUE(ServiceAnswers());
  // Zone 7 is in the model but not in the cache: only the model answers it.
  const auto servedHtml = [] {
    RpcString cookie, image, redir, html;
    int32_t bannerTypeId = 0;
    EXPECT_EQ(RpcGetBannerEx(&cookie, std::string("sports_results_top_banner"), 1, &bannerTypeId,
                             &image, &redir, &html),
              0);
    return html.value_or("");
  };
  EXPECT_FALSE(servedHtml().empty());

  ProgramResult sc = RunSc({"pause", "Velmora"});
  EXPECT_EQ(sc.exitCode, 0) << sc.err;
  EXPECT_EQ(sc.out, "7 paused\n");
  EXPECT_TRUE(servedHtml().empty());
  // Counting goes on while paused.
  EXPECT_EQ(RpcAddClickCount(5, 5, 3, 5), 0);

  sc = RunSc({"continue", "Velmora"});
  EXPECT_EQ(sc.exitCode, 0) << sc.err;
  EXPECT_EQ(sc.out, "4 running\n");
  EXPECT_FALSE(servedHtml().empty());

  sc = RunSc({"stop", "Velmora"});
  EXPECT_EQ(sc.exitCode, 0) << sc.err;
  EXPECT_EQ(sc.out, "1 stopped\n");
  EXPECT_EQ(DumpRecords(kStatClickDumpFile) + StatsTotal("stat_click_count"), 1);
}

// A service that cannot answer where its settings say must not say it
// runs: a wrong RPC setting fails the start, through the manager and as a
// plain process, and names the setting; the stopped service keeps saying
// why.
TEST_F(VelmoraProcessTest, AWrongRpcSettingFailsTheStartAndNamesIt) {
  const struct {
    const char* address;
    const char* key;
    const char* named;
  } cases[] = {
      {"localhost", "a key of twenty bytes", "RpcTcpAddress \"localhost\" is not host:port"},
      {"127.0.0.1:4750", nullptr, "RpcSharedKey is missing"},
      {"127.0.0.1:4750", "short", "RpcSharedKey is shorter than 16 bytes"},
  };
  ASSERT_EQ(Run({"-Service"}).exitCode, 0);
  CRegistry registry = CRegistry::ForMachineRoot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    ASSERT_EQ(registry.WriteString(RegHive::kLocalMachine, kParametersKey, kRpcTcpAddressValue, c.address),
              RegStatus::kOk);
    registry.DeleteValue(RegHive::kLocalMachine, kParametersKey, kRpcSharedKeyValue);
    if (c.key != nullptr) {
      ASSERT_EQ(registry.WriteString(RegHive::kLocalMachine, kParametersKey, kRpcSharedKeyValue, c.key),
                RegStatus::kOk);
    }

    const ProgramResult start = RunSc({"start", "Velmora"});
    EXPECT_EQ(start.exitCode, 1) << start.out;
    EXPECT_NE(start.err.find("the service stopped during its start: " + std::string(c.named)),
              std::string::npos)
        << start.err;
    const ProgramResult query = RunSc({"query", "Velmora"});
    EXPECT_EQ(query.out.rfind("1 stopped, exit code 1: " + std::string(c.named), 0), 0u) << query.out;
    EXPECT_NE(HourlyLog().find("RPC: " + std::string(c.named)), std::string::npos);
    EXPECT_EQ(RunSc({"start-auto"}).exitCode, 1);

    // The same program started by hand ends at once and says why.
    const ProgramResult plain = Run({});
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_NE(plain.out.find(c.named), std::string::npos) << plain.out;
  }
  // A key is never shown.
  EXPECT_EQ(HourlyLog().find("a key of twenty bytes"), std::string::npos);
}

// An endpoint held by something else is tried again until it is free; the
// state says meanwhile that the service does not answer, and why.
TEST_F(VelmoraProcessTest, ATakenEndpointIsTriedAgainAndServedOnceFree) {
  const std::string root = m_root.Path();
  struct Taker {
    const char* name;
    std::function<std::function<void()>()> take;  // returns the release
    const char* why;
  };
  const Taker takers[] = {
      {"a directory in place of the local socket",
       [root] {
         fs::create_directories(root + "/run/Velmora");
         return std::function<void()>([root] { fs::remove(root + "/run/Velmora"); });
       },
       "/run/Velmora is in use (a directory is in its place)"},
      {"another program on the TCP port",
       [] {
         const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_in address{};
         address.sin_family = AF_INET;
         address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
         socklen_t size = sizeof(address);
         EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
         EXPECT_EQ(listen(fd, 1), 0);
         getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
         CRegistry registry = CRegistry::ForMachineRoot();
         registry.WriteString(RegHive::kLocalMachine, kParametersKey, kRpcTcpAddressValue,
                              "127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
         registry.WriteString(RegHive::kLocalMachine, kParametersKey, kRpcSharedKeyValue,
                              "a key of twenty bytes");
         return std::function<void()>([fd] { close(fd); });
       },
       "Address already in use"},
  };
  ASSERT_EQ(Run({"-Service"}).exitCode, 0);
  for (const Taker& taker : takers) {
    SCOPED_TRACE(taker.name);
    const std::function<void()> release = taker.take();

    const ProgramResult start = RunSc({"start", "Velmora"});
    ASSERT_EQ(start.exitCode, 0) << start.err;
    std::string state;
    EXPECT_TRUE(WaitUntil([&] {
      state = RunSc({"query", "Velmora"}).out;
      return state.rfind("4 running, not answering: ", 0) == 0;
    })) << state;
    EXPECT_NE(state.find(taker.why), std::string::npos) << state;
    EXPECT_NE(RpcServerTest(), 0);

    release();
    EXPECT_TRUE(ServiceAnswers());
    EXPECT_TRUE(WaitUntil([&] { return RunSc({"query", "Velmora"}).out == "4 running\n"; }));
    StopService();
  }
}

TEST_F(VelmoraProcessTest, CountsSurviveAStopAndReachTheDatabaseOnce) {
  constexpr int kImages = 3, kClicks = 2, kBanners = 4;
  StartService();
  ASSERT_TRUE(ServiceAnswers());
  for (int i = 0; i < kImages; ++i) ASSERT_EQ(RpcAddImageCount(1, 1, 1, 1), 0);
  for (int i = 0; i < kClicks; ++i) ASSERT_EQ(RpcAddClickCount(5, 5, 3, 5), 0);
  for (int i = 0; i < kBanners; ++i) {
    RpcString cookie, image, redir, html;
    int32_t bannerTypeId = 0;
    ASSERT_EQ(RpcGetBanner(&cookie, 1, 1, 1, &bannerTypeId, &image, &redir, &html), 0);
  }
  StopService();

  // A stop writes nothing to the database: what is pending waits in the
  // dump files, and the next start writes it.
  EXPECT_EQ(StatsTotal("stat_image_count") + StatsTotal("stat_click_count") +
                StatsTotal("stat_page_count"),
            0);
  EXPECT_EQ(AllDumpRecords(), kImages + kClicks + kBanners);

  StartServiceAndWait();
  EXPECT_EQ(StatsTotal("stat_image_count"), kImages);
  EXPECT_EQ(StatsTotal("stat_click_count"), kClicks);
  EXPECT_EQ(StatsTotal("stat_page_count"), kBanners);
  EXPECT_EQ(AllDumpRecords(), 0);
  EXPECT_EQ(RpcReInitAllData(), 0);  // flushes
  StopService();
  EXPECT_EQ(StatsTotal("stat_image_count"), kImages);
  EXPECT_EQ(StatsTotal("stat_click_count"), kClicks);
  EXPECT_EQ(StatsTotal("stat_page_count"), kBanners);
}

// Counts taken while the database is away go to the dump files at the
// flush that fails, so a kill loses none of them; the files stay until a
// flush has written them, so a kill right after the next start loses none
// either; and they reach the database once.
TEST_F(VelmoraProcessTest, CountsSurviveAnOutageAndKills) {
  const std::string database = m_root.Path() + "/data/velmora.db";
  StartService();
  ASSERT_TRUE(ServiceAnswers());
  std::filesystem::rename(database, database + ".away");
  for (int i = 0; i < 3; ++i) ASSERT_EQ(RpcAddClickCount(5, 5, 3, 5), 0);
  EXPECT_EQ(RpcReInitAllData(), E_FAIL);  // the flush fails, and so does the load
  EXPECT_EQ(AllDumpRecords(), 3);
  KillService();

  std::filesystem::rename(database + ".away", database);
  StartService();
  ASSERT_TRUE(ServiceAnswers());
  KillService();
  // The start's flush may have run before the kill, or be cut short by it.
  EXPECT_EQ(AllDumpRecords() + StatsTotal("stat_click_count"), 3);

  StartService();
  ASSERT_TRUE(ServiceAnswers());
  EXPECT_EQ(RpcReInitAllData(), 0);
  EXPECT_EQ(StatsTotal("stat_click_count"), 3);
  EXPECT_EQ(AllDumpRecords(), 0);
  StopService();
  EXPECT_EQ(StatsTotal("stat_click_count"), 3);
}

// A stop without the database on a full disk: the counts cannot be kept,
// and the service says how many it lost in an event, which goes to the
// system log off that disk (a plain process's events: its standard output);
// no dump file is left cut short. The file-size limit makes the disk refuse
// beyond 64 KB.
TEST_F(VelmoraProcessTest, AStopOnAFullDiskSaysWhatItLoses) {
  constexpr int kClicks = 10000;
  const std::string database = m_root.Path() + "/data/velmora.db";
  ASSERT_EQ(Run({"-RegServer"}).exitCode, 0);
  const std::string events = m_root.Path() + "/velmora.out";
  const pid_t pid = Spawn({"/bin/bash", "-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\"", m_program},
                          events, m_root.Path() + "/velmora.err");
  ASSERT_GT(pid, 0);
  m_pids.push_back(pid);
  ASSERT_TRUE(ServiceAnswers());
  std::filesystem::rename(database, database + ".away");
  for (int i = 0; i < kClicks; ++i) ASSERT_EQ(RpcAddClickCount(5, 5, 3, 5), 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(WaitForExit(pid), 0);
  m_pids.clear();

  // The five-minute flush runs on the clock's five minutes: when one falls
  // within the clicks, it finds the database away and dumps what is pending
  // by then, which fits. The stop's dump then fails and leaves that file as
  // it was. Either way every click is dumped whole or said to be lost.
  const int64_t dumped = AllDumpRecords();
  EXPECT_NE(ReadFile(events).find("Velmora: " + std::to_string(kClicks - dumped) +
                                  " StatClickList items lost: the dump file " +
                                  DemoDumpFolder(m_root.Path()) + "/AdDump3.dat cannot be written"),
            std::string::npos)
      << ReadFile(events);
  if (dumped == 0) {
    EXPECT_FALSE(std::filesystem::exists(DemoDumpFolder(m_root.Path()) + "/AdDump3.dat"));
  }
}

// From the moment the stop control is answered every count is on the disk:
// a kill at any moment of the stop (a service manager's stop timeout, a
// shutdown, an operator's retry) loses none, and the next start writes
// each once.
TEST_F(VelmoraProcessTest, AKillAtAnyMomentOfTheStopLosesNoCount) {
  const struct {
    const char* moment;
    std::function<bool()> reached;
  } moments[] = {
      {"the stop control answered", [] { return true; }},
      {"the RPC server stopped", [] { return RpcServerTest() != 0; }},
      {"the shutdown order dumped", [this] {
         return HourlyLog().find("StatClickList.GetCount() = 0\r\n") != std::string::npos;
       }},
  };
  int64_t clicks = 0, views = 0;
  for (const auto& m : moments) {
    SCOPED_TRACE(m.moment);
    StartServiceAndWait();
    for (int i = 0; i < 3; ++i, ++clicks) ASSERT_EQ(RpcAddClickCount(5, 5, 3, 5), 0);
    for (int i = 0; i < 2; ++i, ++views) {
      RpcString cookie, image, redir, html;
      int32_t bannerTypeId = 0;
      ASSERT_EQ(RpcGetBanner(&cookie, 1, 1, 1, &bannerTypeId, &image, &redir, &html), 0);
    }
    ServiceStatus status;
    ASSERT_EQ(ControlService(kVelmoraServiceName, SERVICE_CONTROL_STOP, &status), ScStatus::kOk);
    ASSERT_TRUE(WaitUntil(m.reached));
    const pid_t pid = ServicePid();  // 0 when it has ended since
    if (pid > 0) {
      ASSERT_EQ(kill(pid, SIGKILL), 0);
      ASSERT_TRUE(WaitUntil([&] { return ProcessGone(pid); }));
    }
    std::filesystem::remove_all(m_root.Path() + "/log");  // the next moment's lines
    std::filesystem::create_directories(m_root.Path() + "/log");

    StartServiceAndWait();
    EXPECT_EQ(StatsTotal("stat_click_count"), clicks);
    EXPECT_EQ(StatsTotal("stat_page_count"), views);
    EXPECT_EQ(AllDumpRecords(), 0);
    StopService();
  }
}

// A kill between a flush's commit and the removal of its files (at the
// start, which writes the dump files, as at any flush) leaves a file named
// for the flush and the flush's mark: the next start removes both without
// counting the file again, and writes what no flush has written.
TEST_F(VelmoraProcessTest, AStartDoesNotCountAgainAFileWhoseFlushCommitted) {
  StartServiceAndWait();
  for (int i = 0; i < 2; ++i) ASSERT_EQ(RpcAddClickCount(5, 5, 3, 5), 0);
  ASSERT_EQ(RpcReInitAllData(), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(RpcAddClickCount(5, 5, 3, 5), 0);
  StopService();
  // The two written clicks as the kill left them: their file and their mark.
  std::string record;
  for (const int32_t id : {5, 5, 3, 5}) {
    for (int shift = 0; shift < 32; shift += 8) record.push_back(static_cast<char>(id >> shift));
  }
  std::ofstream(DemoDumpFolder(m_root.Path()) + "/AdDump3.dat.00000000000000c1", std::ios::binary)
      << record << record;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((m_root.Path() + "/data/velmora.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "INSERT INTO stat_flushes (flush_id) VALUES ('00000000000000c1')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  StartServiceAndWait();
  EXPECT_EQ(StatsTotal("stat_click_count"), 5);
  EXPECT_EQ(AllDumpRecords(), 0);
  StopService();
}

TEST_F(VelmoraProcessTest, KillLosesOnlyWhatWasPending) {
  StartService();
  ASSERT_TRUE(ServiceAnswers());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(RpcAddImageCount(1, 1, 1, 1), 0);
  ASSERT_EQ(RpcReInitAllData(), 0);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(RpcAddImageCount(1, 1, 1, 1), 0);
  KillService();
  EXPECT_EQ(StatsTotal("stat_image_count"), 3);

  // The next start is clean: no dump files, the service answers, and only
  // the flushed counts are in the database.
  StartService();
  ASSERT_TRUE(ServiceAnswers());
  EXPECT_EQ(DumpRecords(kStatImageDumpFile), 0);
  EXPECT_EQ(RpcReInitAllData(), 0);
  EXPECT_EQ(StatsTotal("stat_image_count"), 3);
  StopService();
}

}  // namespace
}  // namespace velmora
