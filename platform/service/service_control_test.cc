// Drives real service programs (testdata/sample_service.cc) through the
// manager calls and through velmora-sc, each test in a machine root of its own.
#include "platform/service/service_control.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/service/control_channel.h"
#include "platform/service/service_account.h"
#include "platform/service/service_host.h"
#include "tests/support/process_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Every test gets its own machine root, so records, run files and logs never leak between tests.
// TearDown can end only the programs whose ids reached m_pids through ProgramPid; a test that
// starts a program must call ProgramPid (or StartSample) so that program is not left running.
class ServiceControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the six X characters in place, so pattern holds the created folder's path
    // afterwards; the folder is made with mode 0700.
    char pattern[] = "/tmp/velmora-svc-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    // The last argument overwrites any root left by an earlier test or by the shell, so the
    // manager calls and the tool look under this folder.
    setenv("VELMORA_ROOT", m_root.c_str(), 1);
    // The log folder has to exist before a program starts, because each program opens its output
    // file in it.
    fs::create_directory(m_root + "/log");
    // Passed to the sample as its only argument. The sample writes one line per state there, and
    // the tests drop sibling files (.refuse, .text, .hold) next to it to steer the sample.
    m_transitions = m_root + "/transitions";
  }

  void TearDown() override {
    // A program that has already exited makes kill fail, and that failure is ignored.
    for (pid_t pid : m_pids) kill(pid, SIGKILL);
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(m_root, ignored);
  }

  std::string SampleCommandLine() const {
    // The program path is quoted so that a path with spaces stays one word, giving for example
    // "/build/sample_service" /tmp/velmora-svc-abc123/transitions.
    return std::string("\"") + SAMPLE_SERVICE_PATH + "\" " + m_transitions;
  }

  void InstallSample(const std::string& name = "Sample") {
    // Demand start means nothing runs until the test itself calls StartService.
    ASSERT_EQ(InstallService(name, "Sample Service", SampleCommandLine(), SERVICE_DEMAND_START),
              ScStatus::kOk);
  }

  uint32_t StateOf(const std::string& name) {
    ServiceStatus status;
    // 0 stands for a failed query, so waiting for any real state keeps polling while the record is
    // missing.
    return QueryServiceStatus(name, &status) == ScStatus::kOk ? status.currentState : 0;
  }

  bool WaitForState(const std::string& name, uint32_t state) {
    // False if the state has not come by the time WaitUntil gives up.
    return WaitUntil([&] { return StateOf(name) == state; });
  }

  // The running program's process id; remembered so TearDown can end it.
  pid_t ProgramPid(const std::string& name) {
    // EXPECT rather than ASSERT, so the caller still gets a value and decides with its own check.
    ServiceStatus status;
    EXPECT_EQ(QueryServiceStatus(name, &status), ScStatus::kOk);
    // A stopped service reports process id 0, because SetServiceStatus clears the id on stopped,
    // and nothing is remembered for it.
    if (status.processId > 0) m_pids.push_back(status.processId);
    return status.processId;
  }

  // Starts the sample and waits until it runs; returns its process id.
  pid_t StartSample(const std::string& name = "Sample") {
    // Failures are expected rather than asserted, so callers guard the returned id with ASSERT_GT.
    EXPECT_EQ(StartService(name), ScStatus::kOk);
    EXPECT_TRUE(WaitForState(name, SERVICE_RUNNING));
    return ProgramPid(name);
  }

  std::vector<std::string> Transitions() const {
    std::vector<std::string> lines;
    std::istringstream text(ReadFile(m_transitions));
    // One entry per line. An empty file gives an empty vector, and a last line without a newline
    // still counts.
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  // Runs a program to its end with stdout and stderr caught in files.
  ProgramResult Run(const std::vector<std::string>& args) {
    // Both capture files sit under the root, so TearDown removes them with everything else.
    return RunProgram(args, m_root + "/program.out", m_root + "/program.err");
  }

  // The account reaches the program, its run folder and the file it writes.
  void LetTheSampleRunAs(const passwd& account) {
    // mkdtemp made the root 0700. Read and search for group and others let another account walk
    // down to run/ and the transitions file.
    fs::permissions(m_root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    // The account owns run/ because its program creates the lock, socket and exit record there
    // itself.
    fs::create_directory(m_root + "/run");
    ASSERT_EQ(chown((m_root + "/run").c_str(), account.pw_uid, account.pw_gid), 0);
    // The file is created here as the current user and then handed over, so the account may write
    // to it.
    std::ofstream(m_transitions).close();
    ASSERT_EQ(chown(m_transitions.c_str(), account.pw_uid, account.pw_gid), 0);
  }

  std::string m_root;
  std::string m_transitions;
  std::vector<pid_t> m_pids;
};

// Each step is checked twice: through the returned status, and through the transition lines the
// sample wrote.
TEST_F(ServiceControlTest, RunsPausesContinuesAndStopsARealProgram) {
  InstallSample();
  ServiceStatus status;
  ASSERT_EQ(QueryServiceStatus("Sample", &status), ScStatus::kOk);
  // A freshly installed service is stopped and has no process.
  EXPECT_EQ(status.currentState, SERVICE_STOPPED);
  EXPECT_EQ(status.processId, 0);

  // Names match without regard to case; the socket carries the stored name.
  ASSERT_EQ(StartService("SAMPLE", {"one"}), ScStatus::kOk);
  // The query uses yet another case of the name, which also has to match.
  ASSERT_TRUE(WaitForState("sample", SERVICE_RUNNING));
  const pid_t pid = ProgramPid("Sample");
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(fs::exists(m_root + "/run/Sample.ctl"));
  // Exactly 0600: OpenControlSocket chmods the socket right after bind and before listen.
  EXPECT_EQ(fs::status(m_root + "/run/Sample.ctl").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // While the first program runs, a second start is refused.
  EXPECT_EQ(StartService("Sample"), ScStatus::kAlreadyRunning);

  // The handler has run when ControlService returns, so its answer is final.
  ASSERT_EQ(ControlService("Sample", SERVICE_CONTROL_PAUSE, &status), ScStatus::kOk);
  EXPECT_EQ(status.currentState, SERVICE_PAUSED);
  EXPECT_EQ(StateOf("Sample"), SERVICE_PAUSED);
  ASSERT_EQ(ControlService("Sample", SERVICE_CONTROL_CONTINUE, &status), ScStatus::kOk);
  EXPECT_EQ(status.currentState, SERVICE_RUNNING);
  // Interrogate passes CheckControl in any state and needs no accept bit, because AcceptBitFor
  // gives 0 for it.
  ASSERT_EQ(ControlService("Sample", SERVICE_CONTROL_INTERROGATE, &status), ScStatus::kOk);
  EXPECT_EQ(status.currentState, SERVICE_RUNNING);
  // The id reported over the socket is the one the manager queried.
  EXPECT_EQ(status.processId, pid);
  // The program's own codes reach its handler; unknown codes never leave us.
  ASSERT_EQ(ControlService("Sample", 128, &status), ScStatus::kOk);
  // 128 lies in the program's own range, so the handler sees it. The sample logs it as a bad
  // request and stays running.
  EXPECT_EQ(status.currentState, SERVICE_RUNNING);
  // 9 lies outside both the standard and the program's own ranges.
  EXPECT_EQ(ControlService("Sample", 9, &status), ScStatus::kInvalidParameter);

  // The handler only asks the main thread to stop, and that thread may report
  // stopped before the answer is read; either state is the service's latest.
  ASSERT_EQ(ControlService("Sample", SERVICE_CONTROL_STOP, &status), ScStatus::kOk);
  EXPECT_TRUE(status.currentState == SERVICE_STOP_PENDING ||
              status.currentState == SERVICE_STOPPED)
      << status.currentState;
  // The socket file is gone once stopped, because the host unlinks it after the main returns,
  // while it still holds the lock.
  ASSERT_TRUE(WaitForState("Sample", SERVICE_STOPPED));
  EXPECT_TRUE(WaitUntil([&] { return ProcessGone(pid); }));
  EXPECT_FALSE(fs::exists(m_root + "/run/Sample.ctl"));
  // The first line shows the program received the stored name, not the case typed at start,
  // followed by the start argument.
  EXPECT_EQ(Transitions(),
            (std::vector<std::string>{"args Sample one", "running", "paused", "running",
                                      "bad request 128", "stop pending", "stopped"}));
}

TEST_F(ServiceControlTest, RefusesWhatCannotBeDone) {
  InstallSample();
  ASSERT_EQ(InstallService("Disabled", "", SampleCommandLine(), SERVICE_DISABLED), ScStatus::kOk);
  ASSERT_EQ(InstallService("Missing", "", "/nonexistent/program", SERVICE_DEMAND_START),
            ScStatus::kOk);
  ASSERT_EQ(InstallService("Quitter", "", "/bin/true", SERVICE_DEMAND_START), ScStatus::kOk);
  ServiceStatus status;

  // what names the case in the failure message, so one failing row is easy to find among the rest.
  struct Case {
    const char* what;
    std::function<ScStatus()> call;
    ScStatus expected;
  };
  // Start type 3 is demand (the tool prints "3 demand"), while 5 is no start type. Quitter exits
  // at once without ever reporting back over its start channel, so that start fails the same way
  // as a missing program.
  const Case cases[] = {
      {"start unknown", [] { return StartService("Nobody"); }, ScStatus::kServiceDoesNotExist},
      {"query unknown", [&] { return QueryServiceStatus("Nobody", &status); },
       ScStatus::kServiceDoesNotExist},
      {"stop unknown", [&] { return ControlService("Nobody", SERVICE_CONTROL_STOP, &status); },
       ScStatus::kServiceDoesNotExist},
      {"uninstall unknown", [] { return UninstallService("Nobody"); },
       ScStatus::kServiceDoesNotExist},
      {"config of unknown", [] { return ChangeServiceStartType("Nobody", SERVICE_AUTO_START); },
       ScStatus::kServiceDoesNotExist},
      {"stop while stopped",
       [&] { return ControlService("Sample", SERVICE_CONTROL_STOP, &status); },
       ScStatus::kNotActive},
      {"install again in other case",
       [&] { return InstallService("sample", "", SampleCommandLine(), SERVICE_AUTO_START); },
       ScStatus::kServiceExists},
      {"install with a slash", [&] { return InstallService("a/b", "", "/bin/true", 3); },
       ScStatus::kInvalidName},
      {"install with a backslash", [&] { return InstallService("a\\b", "", "/bin/true", 3); },
       ScStatus::kInvalidName},
      {"install without a name", [&] { return InstallService("", "", "/bin/true", 3); },
       ScStatus::kInvalidName},
      {"install start type 5", [&] { return InstallService("Odd", "", "/bin/true", 5); },
       ScStatus::kInvalidParameter},
      {"install relative program", [&] { return InstallService("Odd", "", "bin/true", 3); },
       ScStatus::kInvalidParameter},
      {"install open quote", [&] { return InstallService("Odd", "", "\"/bin/true", 3); },
       ScStatus::kInvalidParameter},
      {"start disabled", [] { return StartService("Disabled"); }, ScStatus::kServiceDisabled},
      {"start missing program", [] { return StartService("Missing"); }, ScStatus::kStartFailed},
      {"start program that never connects", [] { return StartService("Quitter"); },
       ScStatus::kStartFailed},
  };
  // EXPECT keeps the loop going, so every refusal is checked even after one of them fails.
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
  // Nothing refused left a record behind.
  EXPECT_EQ(QueryServiceStatus("Odd", &status), ScStatus::kServiceDoesNotExist);
}

TEST_F(ServiceControlTest, KeepsAndChangesTheRecord) {
  // The display name is empty here on purpose, to test the fallback checked below.
  ASSERT_EQ(InstallService("Sample", "", SampleCommandLine(), SERVICE_AUTO_START), ScStatus::kOk);
  ServiceConfig config;
  ASSERT_EQ(QueryServiceConfig("sample", &config), ScStatus::kOk);
  EXPECT_EQ(config.serviceName, "Sample");
  EXPECT_EQ(config.displayName, "Sample");  // an empty display name stands for the name
  EXPECT_EQ(config.commandLine, SampleCommandLine());
  EXPECT_EQ(config.startType, SERVICE_AUTO_START);
  // The service type is not passed to InstallService, yet every record gets own-process.
  EXPECT_EQ(config.serviceType, SERVICE_WIN32_OWN_PROCESS);

  // The optional third argument also replaces the display name, while the command line stays as it
  // was.
  ASSERT_EQ(ChangeServiceStartType("Sample", SERVICE_DEMAND_START, std::string("Renamed")),
            ScStatus::kOk);
  // A refused start type leaves the record as it was, as the reads after it show.
  EXPECT_EQ(ChangeServiceStartType("Sample", 7), ScStatus::kInvalidParameter);
  ASSERT_EQ(QueryServiceConfig("Sample", &config), ScStatus::kOk);
  EXPECT_EQ(config.startType, SERVICE_DEMAND_START);
  EXPECT_EQ(config.displayName, "Renamed");
  EXPECT_EQ(config.commandLine, SampleCommandLine());

  ASSERT_EQ(UninstallService("Sample"), ScStatus::kOk);
  EXPECT_EQ(QueryServiceConfig("Sample", &config), ScStatus::kServiceDoesNotExist);
}

// SIGTERM reaches the host's pipe. RunControlLoop marks the stop and calls the handler with the
// stop control once a handler is installed, so the lines match those of a stop sent over the
// socket.
TEST_F(ServiceControlTest, SigtermIsTheStopControl) {
  InstallSample();
  const pid_t pid = StartSample();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_TRUE(WaitForState("Sample", SERVICE_STOPPED));
  EXPECT_TRUE(WaitUntil([&] { return ProcessGone(pid); }));
  EXPECT_EQ(Transitions(),
            (std::vector<std::string>{"args Sample", "running", "stop pending", "stopped"}));
}

// SIGKILL runs no cleanup, so the socket file stays behind. The flock on the lock file ends with
// the process, however.
TEST_F(ServiceControlTest, StaleSocketOfAKilledProgramDoesNotLookRunning) {
  InstallSample();
  const pid_t pid = StartSample();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_TRUE(WaitUntil([&] { return ProcessGone(pid); }));
  // The leftover file is there, so the checks below show that its presence alone does not count as
  // running.
  ASSERT_TRUE(fs::exists(m_root + "/run/Sample.ctl"));

  ServiceStatus status;
  ASSERT_EQ(QueryServiceStatus("Sample", &status), ScStatus::kOk);
  // No program listens on the leftover socket, so the manager reports stopped.
  EXPECT_EQ(status.currentState, SERVICE_STOPPED);
  EXPECT_EQ(ControlService("Sample", SERVICE_CONTROL_STOP, &status), ScStatus::kNotActive);
  // A new program takes the name over the leftover file.
  const pid_t second = StartSample();
  EXPECT_GT(second, 0);
  EXPECT_NE(second, pid);
}

TEST_F(ServiceControlTest, UninstallStopsARunningService) {
  InstallSample();
  const pid_t pid = StartSample();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(UninstallService("Sample"), ScStatus::kOk);
  EXPECT_TRUE(WaitUntil([&] { return ProcessGone(pid); }));
  ServiceStatus status;
  EXPECT_EQ(QueryServiceStatus("Sample", &status), ScStatus::kServiceDoesNotExist);
  // Uninstall waited for, or at least caused, the program's own orderly stop rather than a kill.
  EXPECT_EQ(Transitions().back(), "stopped");
}

TEST_F(ServiceControlTest, RefusesControlsFromAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // The uid the child switches to must be able to walk into the root to reach the socket.
  ASSERT_EQ(chmod(m_root.c_str(), 0755), 0);
  InstallSample();
  const pid_t pid = StartSample();
  ASSERT_GT(pid, 0);
  const std::string socketPath = ControlSocketPath("Sample");

  // 0600 is the file's own gate; 0666 leaves only the peer check to refuse.
  for (mode_t mode : {mode_t{0600}, mode_t{0666}}) {
    ASSERT_EQ(chmod(socketPath.c_str(), mode), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group goes first: once the uid is dropped, setgid is no longer allowed. Exit code 90
      // marks a failed switch.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
      ServiceStatus status;
      // With 0600 the connection itself is refused. With 0666 the host reads the request, sees
      // through PeerMayControl that the peer is neither root nor its own uid, and replies
      // kAccessDenied.
      const ScStatus result = ExchangeControl(socketPath, SERVICE_CONTROL_STOP, 10000, &status);
      // Any other result exits as 10 plus its value, so the failure message shows what came back
      // instead.
      _exit(result == ScStatus::kAccessDenied ? 0 : 10 + static_cast<int>(result));
    }
    int waitStatus = 0;
    ASSERT_EQ(waitpid(child, &waitStatus, 0), child);
    ASSERT_TRUE(WIFEXITED(waitStatus));
    EXPECT_EQ(WEXITSTATUS(waitStatus), 0) << "mode " << std::oct << mode;
  }
  // Neither attempt reached the handler: the program is still running.
  EXPECT_EQ(StateOf("Sample"), SERVICE_RUNNING);
}

// Without the manager's environment the sample runs as an ordinary process. LogEvent writes to
// stdout, and the stop handler is driven by SIGTERM and SIGINT through WatchStopSignals.
TEST_F(ServiceControlTest, PlainStartRunsAsAProcessAndStopsOnSigint) {
  int outPipe[2];
  // O_CLOEXEC keeps the child from inheriting either original pipe end. The dup2 onto descriptor 1
  // is what carries the write end into the child.
  ASSERT_EQ(pipe2(outPipe, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  std::string program = SAMPLE_SERVICE_PATH;
  char* argv[] = {program.data(), m_transitions.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed, or the reads below would never see end of file.
  close(outPipe[1]);

  // LogEvent of a plain process writes to standard output.
  std::string out;
  char buffer[256];
  // Reading until the start line makes sure the stop handler is watching before SIGINT is sent.
  while (out.find("Service started\n") == std::string::npos) {
    const ssize_t got = read(outPipe[0], buffer, sizeof(buffer));
    // 0 means the program ended, or closed its output, before starting; the text so far is
    // printed.
    ASSERT_GT(got, 0) << out;
    out.append(buffer, static_cast<size_t>(got));
  }
  ASSERT_EQ(kill(pid, SIGINT), 0);
  // Reads to end of file, which comes when the program exits and its stdout closes.
  for (ssize_t got; (got = read(outPipe[0], buffer, sizeof(buffer))) > 0;) {
    out.append(buffer, static_cast<size_t>(got));
  }
  close(outPipe[0]);
  int waitStatus = 0;
  ASSERT_EQ(waitpid(pid, &waitStatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(waitStatus));
  EXPECT_EQ(WEXITSTATUS(waitStatus), 0);
  EXPECT_EQ(out, "Service started\nService stopped\n");
  // A plain start writes "plain" instead of an args line.
  EXPECT_EQ(Transitions(), (std::vector<std::string>{"plain", "stop pending", "stopped"}));
}

TEST_F(ServiceControlTest, VelmoraScDrivesAServiceThroughItsLife) {
  const std::string sc = VELMORA_SC_PATH;
  // Tool arguments: command, name, display name, command line and a start-type word.
  ASSERT_EQ(Run({sc, "install", "Sample", "Sample Service", SampleCommandLine(), "auto"}).exitCode,
            0);
  ProgramResult config = Run({sc, "config", "Sample"});
  EXPECT_EQ(config.exitCode, 0);
  // Config prints the start type as its number and then its word.
  EXPECT_NE(config.out.find("start: 2 auto\n"), std::string::npos) << config.out;
  ASSERT_EQ(Run({sc, "config", "Sample", "start=demand"}).exitCode, 0);
  EXPECT_NE(Run({sc, "config", "Sample"}).out.find("start: 3 demand\n"), std::string::npos);

  // Words after the name become start arguments, as the first transition line shows.
  ASSERT_EQ(Run({sc, "start", "Sample", "from-sc"}).exitCode, 0);
  ASSERT_TRUE(WaitForState("Sample", SERVICE_RUNNING));
  const pid_t pid = ProgramPid("Sample");
  // State lines are printed as the state's number and then its word.
  EXPECT_EQ(Run({sc, "query", "Sample"}).out, "4 running\n");
  EXPECT_EQ(Run({sc, "pause", "Sample"}).out, "7 paused\n");
  EXPECT_EQ(Run({sc, "query", "Sample"}).out, "7 paused\n");
  EXPECT_EQ(Run({sc, "continue", "Sample"}).out, "4 running\n");

  // stop returns once the service has stopped.
  const ProgramResult stop = Run({sc, "stop", "Sample"});
  EXPECT_EQ(stop.exitCode, 0) << stop.err;
  EXPECT_EQ(stop.out, "1 stopped\n");
  EXPECT_TRUE(WaitUntil([&] { return ProcessGone(pid); }));
  EXPECT_EQ(Transitions().front(), "args Sample from-sc");

  ASSERT_EQ(Run({sc, "uninstall", "Sample"}).exitCode, 0);
  const ProgramResult gone = Run({sc, "query", "Sample"});
  // Exit code 1 means the operation failed; 2 means the command line was wrong, whether no command
  // or an unknown start word.
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_EQ(gone.err, "velmora-sc: query Sample: the service does not exist\n");
  EXPECT_EQ(Run({sc, "stop", "Sample"}).exitCode, 1);
  EXPECT_EQ(Run({sc}).exitCode, 2);
  EXPECT_EQ(Run({sc, "config", "Sample", "start=sometimes"}).exitCode, 2);
}

// A program that stops during its start fails the start with its reason,
// which the stopped service keeps until its next program starts; a running
// program's words stand beside its state.
TEST_F(ServiceControlTest, AStartThatStopsSaysWhyAndTheStateCarriesTheProgramsWords) {
  const std::string sc = VELMORA_SC_PATH;
  InstallSample();
  const std::string reason = "SampleSetting \"x\" is not a number";
  // The sample reads this file at start, stops with exit code 1 and reports the file's text as its
  // reason.
  std::ofstream(m_transitions + ".refuse") << reason;

  ServiceStatus status;
  // The reason comes back through the optional status argument.
  EXPECT_EQ(StartService("Sample", {}, &status), ScStatus::kStoppedAtStart);
  EXPECT_EQ(status.exitCode, 1u);
  EXPECT_EQ(status.statusText, reason);
  const ProgramResult start = Run({sc, "start", "Sample"});
  EXPECT_EQ(start.exitCode, 1);
  EXPECT_EQ(start.err, "velmora-sc: start Sample: the service stopped during its start: " + reason + "\n");
  // The reason outlives the program, through the exit record the host wrote because the exit code
  // was not 0.
  EXPECT_EQ(Run({sc, "query", "Sample"}).out, "1 stopped, exit code 1: " + reason + "\n");

  // The run folder is the account's: a record it put there as a link is
  // not read through the link.
  ServiceStatus planted;
  planted.exitCode = 7;
  planted.statusText = "planted";
  // Writes run/Planted.exit, which the link below points at.
  ASSERT_TRUE(WriteExitRecord("Planted", planted));
  fs::remove(m_root + "/run/Sample.exit");
  fs::create_symlink(m_root + "/run/Planted.exit", m_root + "/run/Sample.exit");
  // The record reached through the link is ignored, and nothing beyond the bare state is shown.
  EXPECT_EQ(Run({sc, "query", "Sample"}).out, "1 stopped\n");

  fs::remove(m_transitions + ".refuse");
  // This file makes the running sample put its text into the status.
  std::ofstream(m_transitions + ".text") << "not answering: its port is taken";
  const ProgramResult running = Run({sc, "start", "Sample"});
  EXPECT_EQ(running.exitCode, 0) << running.err;
  // The text follows the state after a comma.
  EXPECT_EQ(running.out, "4 running, not answering: its port is taken\n");
  ProgramPid("Sample");
  // symlink_status looks at the link itself: the host's RemoveExitRecord at start took it away.
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_root + "/run/Sample.exit")));
  // A clean stop leaves exit code 0, so no record is written and no text is shown.
  EXPECT_EQ(Run({sc, "stop", "Sample"}).out, "1 stopped\n");
}

// A start that comes while the program is still stopping is refused as
// such, not as a start of a running service; once it has stopped, it starts.
TEST_F(ServiceControlTest, AStartDuringTheStopSaysTheServiceIsStopping) {
  const std::string sc = VELMORA_SC_PATH;
  InstallSample();
  const std::string hold = m_transitions + ".hold";
  // While this file exists, the sample stays in stop pending after a stop.
  std::ofstream(hold).close();
  const pid_t pid = StartSample();
  ServiceStatus status;
  ASSERT_EQ(ControlService("Sample", SERVICE_CONTROL_STOP, &status), ScStatus::kOk);
  // Exactly stop pending, because the hold file keeps the sample from finishing its stop.
  ASSERT_EQ(status.currentState, SERVICE_STOP_PENDING);

  const ProgramResult start = Run({sc, "start", "Sample"});
  EXPECT_EQ(start.exitCode, 1);
  EXPECT_EQ(start.err,
            "velmora-sc: start Sample: the service is stopping; start it once it has stopped\n");
  EXPECT_EQ(StartService("Sample"), ScStatus::kStopPending);

  fs::remove(hold);
  // Once the hold is gone the program finishes its stop, and the next start succeeds.
  ASSERT_TRUE(WaitUntil([&] { return ProcessGone(pid); }));
  EXPECT_EQ(Run({sc, "start", "Sample"}).exitCode, 0);
  EXPECT_TRUE(WaitForState("Sample", SERVICE_RUNNING));
  ProgramPid("Sample");
}

TEST_F(ServiceControlTest, StartAutoStartsTheAutomaticServicesOnly) {
  const std::string sc = VELMORA_SC_PATH;
  // With no records at all, start-auto succeeds and does nothing.
  EXPECT_EQ(Run({sc, "start-auto"}).exitCode, 0);  // no records yet
  ASSERT_EQ(InstallService("Auto", "", SampleCommandLine(), SERVICE_AUTO_START), ScStatus::kOk);
  ASSERT_EQ(InstallService("Demand", "", SampleCommandLine(), SERVICE_DEMAND_START), ScStatus::kOk);
  ASSERT_EQ(InstallService("Broken", "", "/nonexistent/program", SERVICE_AUTO_START), ScStatus::kOk);
  ASSERT_EQ(InstallService("Later", "", SampleCommandLine(), SERVICE_AUTO_START), ScStatus::kOk);

  const ProgramResult run = Run({sc, "start-auto"});

  // The broken one is told; those after it start all the same.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "Auto started\nLater started\n");
  EXPECT_NE(run.err.find("start-auto Broken"), std::string::npos) << run.err;
  EXPECT_TRUE(WaitForState("Auto", SERVICE_RUNNING));
  EXPECT_TRUE(WaitForState("Later", SERVICE_RUNNING));
  ProgramPid("Auto");
  ProgramPid("Later");
  EXPECT_EQ(StateOf("Demand"), SERVICE_STOPPED);
  // Running ones are left as they are.
  const ProgramResult again = Run({sc, "start-auto"});
  // Running services are reported as started again, and the tool still exits normally.
  EXPECT_EQ(again.out, "Auto started\nLater started\n");
}

// The program takes its lock in run/, which its account owns and may have
// filled as it liked: a lock that is a link, or a second name of another
// file, is refused whatever it leads to, and velmora-sc names it. Once it
// is gone, the service starts.
TEST_F(ServiceControlTest, ALockThatIsALinkIsRefusedAndNamed) {
  const std::string sc = VELMORA_SC_PATH;
  InstallSample();
  // No program has run yet, so run/ has to be made here to hold the planted lock.
  fs::create_directory(m_root + "/run");
  const std::string lock = m_root + "/run/Sample.lock";
  const std::string other = m_root + "/other.lock";
  std::ofstream(other).close();
  using MakeLink = void (*)(const fs::path&, const fs::path&);
  for (const MakeLink makeLink : {static_cast<MakeLink>(fs::create_symlink), static_cast<MakeLink>(fs::create_hard_link)}) {
    // other is the target and lock the new name: a symbolic link in the first round, a second name
    // with link count 2 in the second.
    makeLink(other, lock);

    const ProgramResult start = Run({sc, "start", "Sample"});

    EXPECT_EQ(start.exitCode, 1);
    EXPECT_EQ(start.err, "velmora-sc: start Sample: the lock file " + lock +
                             " is a link or not a file of its own: remove it, then start the service again\n");
    // The refused start left nothing running.
    EXPECT_EQ(StateOf("Sample"), SERVICE_STOPPED);
    // Only the link goes, so other stays for the next round.
    ASSERT_TRUE(fs::remove(lock));
  }
  EXPECT_EQ(Run({sc, "start", "Sample"}).exitCode, 0);
  ProgramPid("Sample");
}

// A field of /proc/<pid>/status ("Uid", "CapEff", ...), as it stands there.
std::string ProcStatusField(pid_t pid, const std::string& field) {
  std::istringstream text(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(text, line);) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) return line.substr(line.find_first_not_of(" \t", field.size() + 1));
  }
  return {};
}

std::string UserName(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  // Empty when the uid has no password entry.
  return entry != nullptr ? entry->pw_name : "";
}

TEST_F(ServiceControlTest, TheProgramRunsUnderTheRecordedAccountWithOnlyItsPrivileges) {
  InstallSample();
  // Privileges without an account are refused when the record is changed.
  EXPECT_EQ(ChangeServiceAccount("Sample", "", "CAP_SYS_ADMIN"), ScStatus::kInvalidParameter);
  // An unknown account is accepted into the record and fails only at start, as a logon failure.
  ASSERT_EQ(ChangeServiceAccount("Sample", "no-such-velmora-account", ""), ScStatus::kOk);
  EXPECT_EQ(StartService("Sample"), ScStatus::kLogonFailed);

  if (geteuid() != 0) {
    // Only root starts a program as someone else; one's own account is no change.
    ASSERT_EQ(ChangeServiceAccount("Sample", "nobody", ""), ScStatus::kOk);
    EXPECT_EQ(StartService("Sample"), ScStatus::kAccessDenied);
    ASSERT_EQ(ChangeServiceAccount("Sample", UserName(geteuid()), ""), ScStatus::kOk);
    const pid_t pid = StartSample();
    // The real uid is the first tab-separated field of the line.
    EXPECT_TRUE(ProcStatusField(pid, "Uid").starts_with(std::to_string(geteuid()) + "\t"));
    return;
  }

  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // The account needs search access to the root, its own run/ and a writable transitions file.
  ASSERT_NO_FATAL_FAILURE(LetTheSampleRunAs(*nobody));

  ASSERT_EQ(ChangeServiceAccount("Sample", "nobody", kPrivilegeBindLowPorts), ScStatus::kOk);
  pid_t pid = StartSample();
  const std::string uid = std::to_string(nobody->pw_uid);
  // Real, effective, saved and filesystem ids all changed, so the program cannot switch back.
  EXPECT_EQ(ProcStatusField(pid, "Uid"), uid + "\t" + uid + "\t" + uid + "\t" + uid);
  const std::string gid = std::to_string(nobody->pw_gid);
  EXPECT_EQ(ProcStatusField(pid, "Gid"), gid + "\t" + gid + "\t" + gid + "\t" + gid);
  // Binding low ports alone (bit 10), kept across exec as an ambient capability.
  for (const char* set : {"CapEff", "CapPrm", "CapAmb"}) EXPECT_EQ(ProcStatusField(pid, set), "0000000000000400") << set;
  ServiceStatus status;
  ASSERT_EQ(ControlService("Sample", SERVICE_CONTROL_STOP, &status), ScStatus::kOk);
  ASSERT_TRUE(WaitForState("Sample", SERVICE_STOPPED));

  // An empty privilege list leaves every capability set at zero.
  ASSERT_EQ(ChangeServiceAccount("Sample", "nobody", ""), ScStatus::kOk);
  pid = StartSample();
  for (const char* set : {"CapEff", "CapPrm", "CapAmb"}) EXPECT_EQ(ProcStatusField(pid, set), "0000000000000000") << set;
}

// The program opens its output file itself, under its account, in the log
// folder the account owns. A link the account put there under that name,
// to a file only root may change, reaches nothing: velmora-sc runs as root,
// the program as the account.
TEST_F(ServiceControlTest, TheProgramsOutputIsOpenedUnderItsAccountAndNeverThroughALink) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a program as another user";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ASSERT_NO_FATAL_FAILURE(LetTheSampleRunAs(*nobody));
  const std::string logDir = m_root + "/log";
  // The account owns the log folder, so it could have planted anything under the output's name.
  ASSERT_EQ(chown(logDir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const std::string secret = m_root + "/shadow";
  std::ofstream(secret) << "root's own\n";
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  // The owner, mode and bytes are taken now, to prove afterwards that nothing reached the file.
  const std::string untouched = OwnerModeAndBytes(secret);
  const std::string output = logDir + "/Sample.out";
  // The link is created as the account, so it is owned the way a link planted by that account
  // would be.
  ASSERT_TRUE(AsUser(nobody->pw_uid, nobody->pw_gid, [&] { return symlink(secret.c_str(), output.c_str()) == 0; }));
  InstallSample();
  ASSERT_EQ(ChangeServiceAccount("Sample", "nobody", ""), ScStatus::kOk);
  const std::string sc = VELMORA_SC_PATH;

  ASSERT_EQ(Run({sc, "start", "Sample"}).exitCode, 0);
  ProgramPid("Sample");
  // At least two lines (args and running) show the program got past opening its output.
  ASSERT_TRUE(WaitUntil([&] { return Transitions().size() >= 2; }));
  ASSERT_EQ(Run({sc, "stop", "Sample"}).exitCode, 0);

  EXPECT_EQ(OwnerModeAndBytes(secret), untouched);
  // With the link gone, the next start creates a real output file.
  ASSERT_TRUE(fs::remove(output));
  ASSERT_EQ(Run({sc, "start", "Sample"}).exitCode, 0);
  ProgramPid("Sample");
  const std::string line = "sample: running as " + std::to_string(nobody->pw_uid) + "\n";
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(output) == line; })) << ReadFile(output);
  struct stat info {};
  // lstat inspects the output itself, and its owner shows the account created it.
  ASSERT_EQ(lstat(output.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, nobody->pw_uid);
}

}  // namespace
}  // namespace velmora
