#include "shared/sync/mutex.h"

#include <gtest/gtest.h>

#include <thread>

namespace velmora {
namespace {

#ifndef NDEBUG
// The analysis knows no lock that can be taken twice.
void LockTwiceUnlockOnce(CRecursiveMutex& mutex) NO_THREAD_SAFETY_ANALYSIS {
  mutex.lock();
  mutex.lock();
  mutex.unlock();
}

// AssertHeld passes on the thread that holds the lock, as long as it holds
// it however often it took it, and stops any other.
TEST(MutexDeathTest, AssertHeldKnowsTheHolder) {
  CRecursiveMutex recursive;
  LockTwiceUnlockOnce(recursive);
  recursive.AssertHeld();  // still held once
  std::thread other([&] { EXPECT_DEATH(recursive.AssertHeld(), "this thread holds the lock"); });
  other.join();
  recursive.unlock();
  EXPECT_DEATH(recursive.AssertHeld(), "this thread holds the lock");

  CMutex mutex;
  ASSERT_TRUE(mutex.try_lock());
  mutex.AssertHeld();
  mutex.unlock();
  EXPECT_DEATH(mutex.AssertHeld(), "this thread holds the lock");
  {
    CLock<CMutex> lock(mutex);
    mutex.AssertHeld();
  }
  EXPECT_DEATH(mutex.AssertHeld(), "this thread holds the lock");
}
#endif

}  // namespace
}  // namespace velmora
