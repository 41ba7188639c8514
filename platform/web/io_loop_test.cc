#include "platform/web/io_loop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/post.hpp>

#include "platform/rpc/rpc_loop_hooks.h"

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

// A turn's end task (the flush of the service requests its calls made)
// runs once the loop has served everything at hand, handlers posted
// meanwhile included, just before it waits: sent from the middle of the
// turn, the write wakes the service while the loop still has work for the
// core they share.
TEST(IoLoopTest, ATurnsEndTaskRunsOnceWhatIsAtHandIsServed) {
  const StaticDirectories noFiles{};
  CIoLoop loop(noFiles, {}, nullptr);
  std::vector<std::string> order;
  struct Seen {
    CIoLoop* loop;
    std::vector<std::string>* order;
  } seen{&loop, &order};
  boost::asio::post(loop.context(), [&] {
    IoLoopHooks()->atTurnEnd(
        &loop.fibers(),
        [](void* arg) {
          auto* self = static_cast<Seen*>(arg);
          self->order->push_back("turn end");
          self->loop->StopAccepting();
        },
        &seen);
    boost::asio::post(loop.context(), [&] {
      order.push_back("at hand");
      boost::asio::post(loop.context(), [&] { order.push_back("posted meanwhile"); });
    });
  });
  loop.Run();
  EXPECT_EQ(order, (std::vector<std::string>{"at hand", "posted meanwhile", "turn end"}));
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
