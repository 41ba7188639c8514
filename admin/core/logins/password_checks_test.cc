// Where the password checks wait: the share of one source, the lane of
// proven devices and its turn first, with checks held until the test lets
// them end.
#include "admin/core/logins/password_checks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>


namespace velmora {
namespace {

using CLane = CPasswordChecks::CLane;

// Checks that note when they start and end only once let go, one by one.
class HeldChecks {
 public:
  std::function<void()> Check(std::string name) {
    return [this, name] {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_started.push_back(name);
      m_changed.notify_all();
      m_changed.wait(lock, [&] { return m_letGo > 0; });
      --m_letGo;
    };
  }
  // Lets `count` checks end.
  void LetGo(int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_letGo += count;
    m_changed.notify_all();
  }
  // Waits until `count` checks have started; their names in order.
  std::vector<std::string> WaitForStarted(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_started.size() >= count; });
    return m_started;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_started;
  int m_letGo = 0;
};

TEST(PasswordChecksTest, OneSourceHoldsItsShareAndProvenDevicesWaitApartAndFirst) {
  HeldChecks held;
  {
    CPasswordChecks checks({.threads = 2, .anyoneQueue = 3, .deviceQueue = 1, .perSource = 2});
    // A flood from one address: two places, waiting or running, and no more.
    EXPECT_TRUE(checks.TryRun("address a", CLane::kAnyone, held.Check("a1")));
    EXPECT_TRUE(checks.TryRun("address a", CLane::kAnyone, held.Check("a2")));
    EXPECT_EQ(held.WaitForStarted(2).size(), 2u);
    EXPECT_FALSE(checks.TryRun("address a", CLane::kAnyone, held.Check("a3")));
    // Others still find the queue.
    for (const char* source : {"address b", "address c", "address d"}) {
      EXPECT_TRUE(checks.TryRun(source, CLane::kAnyone, held.Check(source))) << source;
    }
    EXPECT_FALSE(checks.TryRun("address e", CLane::kAnyone, held.Check("e"))) << "the open lane is full";
    // A browser that proved its device has a place the others cannot take.
    EXPECT_TRUE(checks.TryRun("device d", CLane::kProvenDevice, held.Check("device d")));
    EXPECT_FALSE(checks.TryRun("device f", CLane::kProvenDevice, held.Check("device f")));
    // The proven device's check runs first when a thread frees up.
    held.LetGo(1);
    EXPECT_EQ(held.WaitForStarted(3).back(), "device d");
    // A source's places come back as its checks end.
    held.LetGo(1);
    held.WaitForStarted(4);
    EXPECT_TRUE(checks.TryRun("address a", CLane::kAnyone, held.Check("a4")));
    held.LetGo(100);
  }
  EXPECT_EQ(held.WaitForStarted(7).size(), 7u) << "the checks still waiting ran before the queue ended";
}

// Checks handed in together take the free threads before any counts as
// waiting, however soon the threads come to them.
TEST(PasswordChecksTest, ABurstFillsTheFreeThreadsBeforeTheQueue) {
  HeldChecks held;
  {
    CPasswordChecks checks({.threads = 2, .anyoneQueue = 1, .deviceQueue = 1, .perSource = 1});
    for (const char* source : {"address a", "address b", "address c"}) {
      EXPECT_TRUE(checks.TryRun(source, CLane::kAnyone, held.Check(source))) << source;
    }
    EXPECT_FALSE(checks.TryRun("address d", CLane::kAnyone, held.Check("d")));
    held.LetGo(100);
  }
  EXPECT_EQ(held.WaitForStarted(3).size(), 3u);
}

}  // namespace
}  // namespace velmora
