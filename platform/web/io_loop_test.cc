#include "platform/web/io_loop.h"

#include <gtest/gtest.h>

#include <memory>

#include <boost/asio/post.hpp>

namespace velmora {
namespace {

// What a loop owns is its thread's alone: the thread that runs it reaches
// it, and any other thread that reaches for it fails loudly in a debug
// build, where a release build would race.
TEST(IoLoopTest, WhatALoopOwnsIsReachedOnlyFromTheThreadThatRunsIt) {
  const StaticDirectories noFiles{};
  CIoLoop loop(noFiles, {}, nullptr);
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
  CIoLoop other(noFiles, {}, nullptr);
  EXPECT_DEATH(other.idle(), "RunsOnThisThread");
  EXPECT_DEATH(other.fibers(), "RunsOnThisThread");
  EXPECT_DEATH(other.FileCache(nullptr), "RunsOnThisThread");
#endif
}

// A loop's thread runs every fiber to its end before the loop goes (each
// call keeps the loop running meanwhile): one still suspended then would be
// unwound on another thread, through an extension already terminated.
TEST(IoLoopTest, ALoopWithAFiberStillSuspendedFailsLoudlyAsItGoes) {
#ifdef NDEBUG
  GTEST_SKIP() << "the asserts are compiled out of a release build";
#else
  EXPECT_DEATH(
      {
        const StaticDirectories noFiles{};
        auto loop = std::make_unique<CIoLoop>(noFiles, WallClock{}, nullptr);
        boost::asio::post(loop->context(), [&] {
          LoopFibers& fibers = loop->fibers();
          CLoopFiber* fiber = fibers.Take();
          RunAsFiberOf(&fibers, fiber, [fiber] { fiber->Start([] { CLoopFiber::Suspend(); }); });
          loop->StopAccepting();
        });
        loop->Run();
        loop.reset();
      },
      "Suspended");
#endif
}

}  // namespace
}  // namespace velmora
