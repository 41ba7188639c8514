#include "platform/web/io_loop.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

namespace velmora {
namespace {

// What a loop owns is its thread's alone: the thread that runs it reaches
// it, and any other thread that reaches for it fails loudly in a debug
// build, where a release build would race.
TEST(IoLoopTest, WhatALoopOwnsIsReachedOnlyFromTheThreadThatRunsIt) {
  const StaticDirectories noFiles{};
  CIoLoop loop(noFiles, {});
  EXPECT_FALSE(loop.RunsOnThisThread());
  bool reached = false;
  boost::asio::post(loop.context(), [&] {
    reached = loop.RunsOnThisThread() && loop.idle().empty() && loop.fibers().all.empty() &&
              loop.FileCache(nullptr) == nullptr;
    loop.StopAccepting();
  });
  loop.Run();  // returns once StopAccepting let it go
  EXPECT_TRUE(reached);

#ifdef NDEBUG
  GTEST_SKIP() << "the asserts are compiled out of a release build";
#else
  CIoLoop other(noFiles, {});
  EXPECT_DEATH(other.idle(), "RunsOnThisThread");
  EXPECT_DEATH(other.fibers(), "RunsOnThisThread");
  EXPECT_DEATH(other.FileCache(nullptr), "RunsOnThisThread");
#endif
}

}  // namespace
}  // namespace velmora
