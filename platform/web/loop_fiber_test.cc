#include "platform/web/loop_fiber.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {
namespace {

constexpr size_t kStackBytes = 256 * 1024;

// Two fibers that suspend in the middle run their halves in the order the
// loop resumes them, on stacks of their own, and are told apart by Current.
TEST(LoopFiberTest, SuspendedFibersGoOnWhereTheyStoppedInTheOrderResumed) {
  std::vector<std::string> trace;
  CLoopFiber first(kStackBytes);
  CLoopFiber second(kStackBytes);
  auto body = [&trace](const std::string& name, CLoopFiber* self) {
    return [&trace, name, self] {
      EXPECT_EQ(CLoopFiber::Current(), self);
      std::string local = name + " before";  // lives on the fiber's stack across the suspension
      trace.push_back(local);
      CLoopFiber::Suspend();
      EXPECT_EQ(CLoopFiber::Current(), self);
      trace.push_back(name + " after, still " + local);
    };
  };
  EXPECT_EQ(CLoopFiber::Current(), nullptr);
  first.Start(body("first", &first));
  second.Start(body("second", &second));
  EXPECT_TRUE(first.Suspended());
  EXPECT_EQ(CLoopFiber::Current(), nullptr);
  second.Resume();
  first.Resume();
  EXPECT_TRUE(first.Ended());
  EXPECT_TRUE(second.Ended());
  EXPECT_EQ(trace, (std::vector<std::string>{"first before", "second before", "second after, still second before",
                                              "first after, still first before"}));

  // An ended fiber takes another body.
  first.Start([&trace] { trace.push_back("again"); });
  EXPECT_TRUE(first.Ended());
  EXPECT_EQ(trace.back(), "again");
}

// What the body throws reaches whoever ran it last, at its Start or at the
// Resume it ended in; the fiber can run again afterwards.
TEST(LoopFiberTest, AnExceptionLeavesThroughTheCallThatRanTheBody) {
  CLoopFiber fiber(kStackBytes);
  EXPECT_THROW(fiber.Start([] { throw std::runtime_error("at once"); }), std::runtime_error);
  EXPECT_TRUE(fiber.Ended());

  fiber.Start([] {
    CLoopFiber::Suspend();
    throw std::runtime_error("after a suspension");
  });
  EXPECT_TRUE(fiber.Suspended());
  try {
    fiber.Resume();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "after a suspension");
  }
  EXPECT_TRUE(fiber.Ended());
}

// A fiber started from inside another returns to it, not to the thread's
// own stack; and the captures of an ended body are released at its end.
TEST(LoopFiberTest, AFiberStartedInAnotherReturnsToItAndReleasesItsBody) {
  CLoopFiber outer(kStackBytes);
  CLoopFiber inner(kStackBytes);
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  int steps = 0;
  outer.Start([&, held = std::move(held)] {
    inner.Start([&] {
      EXPECT_EQ(CLoopFiber::Current(), &inner);
      ++steps;
      CLoopFiber::Suspend();
      ++steps;
    });
    EXPECT_EQ(CLoopFiber::Current(), &outer);
    CLoopFiber::Suspend();
    inner.Resume();
    EXPECT_EQ(*held, 7);
  });
  EXPECT_EQ(steps, 1);
  outer.Resume();
  EXPECT_EQ(steps, 2);
  EXPECT_TRUE(outer.Ended());
  EXPECT_TRUE(watch.expired());
}

// Deep frames fit in the stack given, and the sanitizer, told of every
// switch, follows the fibers' stacks without a false report.
int Depth(int n) {
  volatile char frame[512];
  frame[0] = static_cast<char>(n);
  if (n == 0) {
    CLoopFiber::Suspend();
    return frame[0];
  }
  return Depth(n - 1) + 1;
}

TEST(LoopFiberTest, DeepFramesSurviveManySwitchesOnManyFibers) {
  std::vector<std::unique_ptr<CLoopFiber>> fibers;
  std::vector<int> results(16, -1);
  for (size_t i = 0; i < results.size(); ++i) {
    fibers.push_back(std::make_unique<CLoopFiber>(kStackBytes));
    fibers.back()->Start([&results, i] { results[i] = Depth(100); });
  }
  for (auto it = fibers.rbegin(); it != fibers.rend(); ++it) (*it)->Resume();
  for (int result : results) EXPECT_EQ(result, 100);
}

}  // namespace
}  // namespace velmora
