/*
 * Checks that a line reaches the installed sink, and goes to standard error once the sink is reset
 * to null.
 */
#include "platform/log/platform_log.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

std::string g_received;

TEST(PlatformLogTest, LinesGoToTheInstalledSinkElseToStandardError) {
  // A lambda without captures converts to the plain function pointer the sink type takes.
  SetPlatformLogSink([](const char* line) { g_received += line; });
  PlatformLogError("RPC: %s %d\r\n", "peer", 7);
  EXPECT_EQ(g_received, "RPC: peer 7\r\n");

  SetPlatformLogSink(nullptr);
  ::testing::internal::CaptureStderr();
  PlatformLogError("%s", "webhost: no sink\r\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "webhost: no sink\r\n");
  // The replaced sink received nothing more.
  EXPECT_EQ(g_received, "RPC: peer 7\r\n");
}

}  // namespace
}  // namespace velmora
