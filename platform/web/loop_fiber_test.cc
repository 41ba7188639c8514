#include "platform/web/loop_fiber.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

// A fiber destroyed while suspended is unwound: what its frames hold is
// let go, also through a frame that caught everything and suspended again.
TEST(LoopFiberTest, ASuspendedFiberIsUnwoundWhenDestroyed) {
  auto held = std::make_shared<int>(1);
  int suspensionsLeftThrowing = 0;
  {
    CLoopFiber fiber(kStackBytes);
    fiber.Start([keep = held, &suspensionsLeftThrowing] {
      const std::shared_ptr<int> onTheStack = keep;
      try {
        CLoopFiber::Suspend();
      } catch (...) {
        ++suspensionsLeftThrowing;  // swallowed, as a retry loop would
      }
      try {
        CLoopFiber::Suspend();
      } catch (const CLoopFiber::Unwind&) {
        ++suspensionsLeftThrowing;
        throw;
      }
      ADD_FAILURE() << "ran on past a suspension while being destroyed";
    });
    ASSERT_TRUE(fiber.Suspended());
    EXPECT_EQ(held.use_count(), 3);
  }
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(suspensionsLeftThrowing, 2);
}

// A frame larger than the guard page below a fiber's stack still hits the
// guard as it grows (the stack is probed page by page), never the memory
// mapped below it, such as another fiber's stack.
__attribute__((noinline, no_sanitize("address"))) int LargeFrame(int seed) {
  volatile char frame[64 * 1024];
  frame[0] = static_cast<char>(seed);
  return frame[0];
}

// The start of the mapping that holds `address`, from /proc/self/maps; 0
// when none does.
uintptr_t MappingStart(uintptr_t address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    uintptr_t start = 0;
    uintptr_t end = 0;
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &start, &end) == 2 && start <= address && address < end) {
      return start;
    }
  }
  return 0;
}

TEST(LoopFiberDeathTest, AFrameBeyondTheStackFaultsOnItsGuardPage) {
  constexpr size_t kSmallStack = 16 * 1024;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  EXPECT_DEATH(
      {
        CLoopFiber fiber(kSmallStack);
        fiber.Start([page] {
          // Memory of our own right under the guard page, where a frame
          // that skipped the guard would land unnoticed. The stack's
          // mapping starts right above the guard.
          char probe = 0;
          const uintptr_t stackStart = MappingStart(reinterpret_cast<uintptr_t>(&probe));
          if (stackStart == 0) abort();
          const uintptr_t guard = stackStart - page;
          constexpr size_t kBelow = 128 * 1024;
          void* below = mmap(reinterpret_cast<void*>(guard - kBelow), kBelow, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
          if (below == MAP_FAILED) abort();  // taken already: a fault there proves nothing either way
          LargeFrame(1);
        });
        std::_Exit(0);  // got past the guard unharmed
      },
      "");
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
