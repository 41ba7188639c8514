/*
 * Tests CallWithRetry with scripted attempts and a pause that only counts, then tests the wrappers
 * against a real CVelmoraRpcServer. The scripted cases check the result, the pause count and the
 * attempt count for each status under both repeat rules. A deadline case checks that a pause is
 * cut short. The fixture starts the server only on request, so a test can first see the failures
 * of a missing service.
 */
#include "shared/rpc/rpc_client.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/rpc/rpc_name_service.h"
#include "shared/rpc/velmora_rpc_server.h"
#include "shared/rpc/velmora_rpc_stubs.h"
#include "shared/rpc/velmora_rpc_test_support.h"

namespace velmora {
namespace {

// INT32_MAX is a status no script otherwise uses, so it can mark an attempt that throws.
constexpr int kRaise = 0x7FFFFFFF;  // in a script: this attempt throws

TEST(CallWithRetryTest, FollowsTheRetryRule) {
  struct Case {
    const char* name;
    std::vector<int> attempts;  // what each attempt does, in order
    int32_t expected;
    int pauses;
  };
  // A raise keeps the previous status, so three raises give E_FAIL, and -3 followed by two raises
  // gives -3. A pause follows each failed attempt, the last included, so three failures pause
  // three times.
  const Case cases[] = {
      {"success at once", {0}, 0, 0},
      {"positive success", {5}, 5, 0},
      {"raise, then 0", {kRaise, 0}, 0, 1},
      {"negative, then success", {-1, 7}, 7, 1},
      {"three negatives", {-1, -2, -5}, -5, 3},
      {"three raises", {kRaise, kRaise, kRaise}, E_FAIL, 3},
      {"negative, then raises", {-3, kRaise, kRaise}, -3, 3},
  };
  for (const Case& c : cases) {
    size_t next = 0;
    int pauses = 0;
    const int32_t result = CallWithRetry(
        [&]() -> int32_t {
          const int step = c.attempts.at(next++);
          if (step == kRaise) throw std::runtime_error("transport");
          return step;
        },
        [&](std::chrono::milliseconds pause) {
          EXPECT_EQ(pause, std::chrono::milliseconds(150));
          ++pauses;
        });
    EXPECT_EQ(result, c.expected) << c.name;
    EXPECT_EQ(pauses, c.pauses) << c.name;
    // Every scripted attempt must be used; at() throws past the script's end, which the wrapper
    // would treat as one more failed attempt.
    EXPECT_EQ(next, c.attempts.size()) << c.name;
  }
}

// A failure that the same call would meet again at once ends the wrapper;
// a call that counts is made again only when it surely never ran.
TEST(CallWithRetryTest, RetriesOnlyFailuresThatMayPass) {
  const struct {
    int32_t status;  // what every attempt returns (kRaise: it throws)
    int attempts;
    int attemptsOfACount;
  } cases[] = {
      {kRpcServerUnavailable, 3, 3},  {kRpcUnknownInterface, 3, 3},   {kRpcEntryNotFound, 3, 3},
      {kRpcNameServiceUnavailable, 3, 3},
      // It may have run: the connection broke after the request left, the
      // procedure answered a failure, or the attempt threw.
      {kRpcCallFailed, 3, 1},         {E_FAIL, 3, 1},                 {kRaise, 3, 1},
      {kRpcCallTimedOut, 1, 1},       {kRpcAccessDenied, 1, 1},       {kRpcProtocolError, 1, 1},
      {kRpcBadStubData, 1, 1},        {kRpcProcnumOutOfRange, 1, 1},  {kRpcInvalidEndpointFormat, 1, 1},
  };
  for (const auto& c : cases) {
    // Each status runs under both rules. kRpcCallFailed, for example, is worth retrying, so
    // kAnyFailure makes 3 attempts; it is not a status RpcCallNeverRan accepts, so a count stops
    // after 1.
    for (const RpcRepeat repeat : {RpcRepeat::kAnyFailure, RpcRepeat::kOnlyIfNeverRan}) {
      int made = 0;
      const int32_t status = CallWithRetry(
          [&]() -> int32_t {
            ++made;
            if (c.status == kRaise) throw std::runtime_error("transport");
            return c.status;
          },
          [](std::chrono::milliseconds) {}, repeat);
      EXPECT_EQ(status, c.status == kRaise ? E_FAIL : c.status);
      EXPECT_EQ(made, repeat == RpcRepeat::kAnyFailure ? c.attempts : c.attemptsOfACount)
          << RpcStatusText(c.status) << (repeat == RpcRepeat::kAnyFailure ? "" : ", a count");
    }
  }
}

// The caller's deadline bounds the attempts and the pauses together: a
// pause is cut to what is left, and nothing follows once it has passed.
TEST(CallWithRetryTest, TheCallersDeadlineEndsTheRetries) {
  using std::chrono::milliseconds;
  // Trace: the first attempt returns about 100 ms before the deadline, so the pause is cut to at
  // most 100 ms. After that pause nothing is left, and the wrapper returns with no second attempt.
  const auto deadline = RpcClock::now() + milliseconds(400);
  const CRpcDeadlineScope scope(deadline);
  int attempts = 0;
  std::vector<milliseconds> pauses;
  const int32_t status = CallWithRetry(
      [&] {
        // The connection breaks just before the deadline.
        if (++attempts == 1) std::this_thread::sleep_until(deadline - milliseconds(100));
        return kRpcCallFailed;
      },
      [&](milliseconds pause) {
        pauses.push_back(pause);
        std::this_thread::sleep_for(pause);
      });
  EXPECT_EQ(status, kRpcCallFailed);
  EXPECT_EQ(attempts, 1);
  ASSERT_EQ(pauses.size(), 1u);
  EXPECT_LE(pauses[0], milliseconds(100));
  EXPECT_GE(RpcClock::now(), deadline);
}

class RpcClientTest : public RpcRootTest {
 protected:
  void TearDown() override {
    // The server is dropped first, before the base fixture's own TearDown runs.
    m_server.reset();
    RpcRootTest::TearDown();
  }
  void StartServer() {
    m_server = std::make_unique<CVelmoraRpcServer>(&m_handler, [](const std::string&) {});
    ASSERT_EQ(m_server->RpcServerStartup(), 0);
  }

  CRecordingHandler m_handler;
  std::unique_ptr<CVelmoraRpcServer> m_server;
};

TEST_F(RpcClientTest, NoServiceGivesANegativeStatusAtOnce) {
  // With no name entry at all, the raw stub fails at once with kRpcEntryNotFound.
  EXPECT_EQ(RpcServerTest(), kRpcEntryNotFound);
  // An entry left behind by a service that is gone.
  std::filesystem::create_directories(m_root + "/run");
  CRegistry store = NameServiceStore();
  ASSERT_EQ(NsExportBindings(store, kVelmoraRpcEntry, {LocalBinding("Velmora")}), kRpcOk);
  RpcString cookie = "c", image, redir, html = "untouched";
  int32_t bannerType = 0;
  EXPECT_EQ(RpcGetBanner(&cookie, 1, 2, 7, &bannerType, &image, &redir, &html), kRpcServerUnavailable);
  // The raw stub runs without retry, and its failed call leaves the in-out cookie and the html
  // output as they were.
  EXPECT_EQ(cookie, "c");
  EXPECT_EQ(html, "untouched");
}

TEST_F(RpcClientTest, ARetryFindsAServiceThatStartsMeanwhile) {
  int pauses = 0;
  // The first attempt fails with no server, a status that both RpcCallNeverRan and
  // RpcFailureWorthRetrying allow. The first pause starts the server, so the second attempt
  // succeeds and the handler sees exactly one call.
  const int32_t result = CallWithRetry([] { return RpcServerTest(); },
                                       [&](std::chrono::milliseconds) {
                                         if (++pauses == 1) StartServer();
                                       });
  EXPECT_EQ(result, rpc_proc::RpcServerTest::kOpnum);
  EXPECT_EQ(pauses, 1);
  ASSERT_EQ(m_handler.Calls().size(), 1u);
}

TEST_F(RpcClientTest, WrappersCallTheirProcedures) {
  StartServer();
  m_handler.writeOuts = true;
  m_handler.result = 0;
  RpcString cookie, image = "img", redir, html;
  EXPECT_EQ(CallRpcGetBanner(&cookie, 11, 12, 7, &image, &redir, &html), 0);
  EXPECT_EQ(cookie, "written");
  // The handler writes "written" into an empty out string and appends it after a "|" to a filled
  // one, as cookie, html and image show.
  EXPECT_EQ(image, "img|written");
  EXPECT_EQ(html, "written");
  EXPECT_EQ(CallRpcGetBannerPageCodeName(&cookie, "home", 21, 1, &image, &redir, &html), 0);
  EXPECT_EQ(CallRpcGetBannerEx(&cookie, std::string("top-zone"), 2, &image, &redir, &html), 0);
  EXPECT_EQ(CallRpcGetBannerAdWare(&cookie, "sport", 468, 60, 4, &image, &redir, &html), 0);
  EXPECT_EQ(CallRpcAddImageCount(1, 2, 3, 4), 0);
  EXPECT_EQ(CallRpcAddClickCount(5, 6, 7, 8), 0);
  EXPECT_EQ(CallRpcServerTest(), 0);
  EXPECT_EQ(CallRpcReInitAllData(), 0);

  const std::vector<CRecordedCall> calls = m_handler.Calls();
  ASSERT_EQ(calls.size(), 8u);
  // Procedure numbers in call order, one for each wrapper called above.
  const std::vector<uint16_t> opnums = {2, 35, 3, 4, 7, 8, 36, 34};
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].opnum, opnums[i]) << i;
  // Arguments arrive as text: an empty cookie travels as a null string, strings appear in quotes
  // and numbers appear bare.
  EXPECT_EQ(calls[0].args[0], "null");  // no cookie: a null string
  EXPECT_EQ(calls[0].args[1], "11");
  EXPECT_EQ(calls[1].args[1], "\"home\"");
  EXPECT_EQ(calls[2].args[1], "\"top-zone\"");
  EXPECT_EQ(calls[3].args[3], "60");
  EXPECT_EQ(calls[5].args, (std::vector<std::string>{"5", "6", "7", "8"}));

  // A routine's negative result is retried and passed on.
  m_handler.result = E_FAIL;
  // E_FAIL is negative and worth retrying, and the default rule retries any such failure, so all 3
  // attempts reach the handler.
  EXPECT_EQ(CallWithRetry([] { return RpcReInitAllData(); }, [](std::chrono::milliseconds) {}), E_FAIL);
  EXPECT_EQ(m_handler.Calls().size(), 8u + 3u);
}

}  // namespace
}  // namespace velmora
