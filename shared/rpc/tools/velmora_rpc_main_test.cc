// The velmora-rpc program, run as a real process against a real server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "shared/rpc/velmora_rpc_server.h"
#include "shared/rpc/velmora_rpc_test_support.h"

namespace velmora {
namespace {

// One run of the tool: its exit status and everything it printed. exitCode stays -1 when popen
// fails or the tool does not exit normally.
struct ToolRun {
  int exitCode = -1;
  std::string output;  // standard output and standard error
};

// `prefix` runs the tool under another user when set (a setpriv command line).
ToolRun RunTool(const std::string& arguments, const std::string& prefix = "") {
  ToolRun run;
  // The line goes through the shell, so test strings quote arguments ('zone 7', '') and 2>&1
  // merges error messages into the captured output.
  const std::string command = prefix + std::string(VELMORA_RPC_TOOL_PATH) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) run.output.append(buffer, n);
  const int status = pclose(pipe);
  // A tool ended by a signal gives -1, so no exit-status check can pass by chance.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class VelmoraRpcToolTest : public RpcRootTest {};

TEST_F(VelmoraRpcToolTest, CallsAProcedureAndPrintsWhatCameBack) {
  CRecordingHandler handler;
  handler.result = 0;
  handler.writeOuts = true;
  CVelmoraRpcServer server(&handler, [](const std::string&) {});
  ASSERT_EQ(server.RpcServerStartup(), 0);

  // Traced in order: bstrCookie null, lpszZoneCodeName "zone 7", lContextTypes 5, plBannerTypeId
  // 3, pbstrImage empty, pbstrRedir null. pbstrHtml is out and takes no argument, so six arguments
  // fill seven parameters.
  const ToolRun run = RunTool("RpcGetBannerEx --null 'zone 7' 5 3 '' --null");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output,
            "result: 0 (ok (0))\n"
            "bstrCookie: \"written\"\n"
            "plBannerTypeId: 1003\n"
            "pbstrImage: \"|written\"\n"
            "pbstrRedir: \"written\"\n"
            "pbstrHtml: \"written\"\n");
  ASSERT_EQ(handler.Calls().size(), 1u);
  // The out string arrives null and the empty image stays "", not null.
  EXPECT_EQ(handler.Calls()[0].args,
            (std::vector<std::string>{"null", "\"zone 7\"", "5", "3", "\"\"", "null", "null"}));

  handler.result = E_FAIL;
  // -61 parses as a valid long, so the call reaches the server, and the negative E_FAIL result
  // gives exit status 1.
  const ToolRun failed = RunTool("RpcSetAdvInterval -61");
  EXPECT_EQ(failed.exitCode, 1);
  // Only the result line, since this procedure has no in-out or out parameters.
  EXPECT_EQ(failed.output, "result: -2147467259 (0x80004005)\n");
}

TEST_F(VelmoraRpcToolTest, RefusesWrongCommandLines) {
  const char* cases[] = {
      "",                                  // no procedure
      "RpcNoSuchThing",                    // unknown procedure
      "RpcSetAdvInterval",                 // missing argument
      "RpcSetAdvInterval 1 2",             // one too many
      "RpcSetAdvInterval ten",             // not a number
      "RpcSetAdvInterval 2147483648",      // does not fit a long
  };
  // Each case is refused before any call, with exit status 2; 2147483648 is one past INT32_MAX.
  for (const char* arguments : cases) {
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments << "\n" << run.output;
  }
}

TEST_F(VelmoraRpcToolTest, ReportsAServiceThatIsNotThere) {
  // No server is started here, so the name-service lookup fails before any call.
  const ToolRun run = RunTool("RpcServerTest");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("name-service entry not found (1761)"), std::string::npos) << run.output;
}

TEST_F(VelmoraRpcToolTest, AUserTheServiceKeepsOutIsToldAccessDenied) {
  // setpriv can switch to another uid only when run as root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool under another uid";
  CRecordingHandler handler;
  CVelmoraRpcServer server(&handler, [](const std::string&) {});
  ASSERT_EQ(server.RpcServerStartup(), 0);
  // Lets uid 65534 reach the root and its run directory.
  chmod(m_root.c_str(), 0755);
  chmod((m_root + "/run").c_str(), 0755);
  const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

  // The settings store is private to the service: the lookup is refused.
  ToolRun run = RunTool("RpcServerTest", asNobody);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("result: -2147024891 (access denied (5))"), std::string::npos) << run.output;

  // The store readable, the socket's mode (0660) refuses the connection.
  chmod((m_root + "/registry").c_str(), 0644);
  chmod((m_root + "/registry.lock").c_str(), 0644);
  run = RunTool("RpcServerTest", asNobody);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("(access denied (5))"), std::string::npos) << run.output;
  // Neither refused attempt reached a handler routine.
  EXPECT_TRUE(handler.Calls().empty());
}

}  // namespace
}  // namespace velmora
