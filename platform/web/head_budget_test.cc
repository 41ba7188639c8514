// The budget for unfinished heads shared out by source: who gives way to
// whom when it runs short, and that what a closed head held is given back
// once.
#include "platform/web/head_budget.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace velmora {
namespace {

// A head of a client at an address, counting how often the budget closed it.
class Head final : private CHeadShare::IOwner {
 public:
  explicit Head(std::string address) : m_address(std::move(address)) {}
  CHeadShare& share() { return m_share; }
  int closings() const { return m_closings; }

 private:
  void HeadClosedForOthers() override { ++m_closings; }

  const std::string m_address;
  CHeadShare m_share{m_address, this};
  int m_closings = 0;
};

class HeadBudgetTest : public ::testing::Test {
 protected:
  static constexpr size_t kBudget = 10;

  // A head of `address` that holds `bytes` (taken, in the order of the
  // calls, from the budget's free bytes).
  Head& Holding(const std::string& address, size_t bytes) {
    Head& head = m_heads.emplace_back(address);
    EXPECT_TRUE(m_budget.Hold(&head.share(), bytes)) << address;
    return head;
  }

  void TearDown() override {
    for (Head& head : m_heads) m_budget.Hold(&head.share(), 0);
    EXPECT_EQ(m_budget.free(), kBudget);
  }

  CHeadBudget m_budget{kBudget};
  std::deque<Head> m_heads;
};

// The budget is full: 10.0.0.0/24 holds 7 (10.0.0.1 holds 5 of it, in two
// heads), 192.0.2.0/24 holds 3. A newcomer of another network takes from
// the network that holds the most, from its address that holds the most,
// from that address's head that took first.
TEST_F(HeadBudgetTest, AnotherNetworkTakesFromTheSlowestHeadOfTheAddressThatHoldsTheMost) {
  Head& slowest = Holding("10.0.0.1", 3);
  Head& later = Holding("10.0.0.1", 2);
  Head& sibling = Holding("10.0.0.2", 2);
  Head& other = Holding("192.0.2.9", 3);
  Head& newcomer = m_heads.emplace_back("198.51.100.1");
  ASSERT_TRUE(m_budget.Hold(&newcomer.share(), 2));
  EXPECT_EQ(slowest.closings(), 1);
  EXPECT_TRUE(slowest.share().closedForOthers());
  for (Head* held : {&later, &sibling, &other, &newcomer}) {
    EXPECT_EQ(held->closings(), 0);
    EXPECT_FALSE(held->share().closedForOthers());
  }
  EXPECT_EQ(m_budget.free(), 1u);
  // A closed head takes nothing more, even from what is free, and what it
  // held comes back once: the budget is whole at the end (TearDown).
  EXPECT_FALSE(m_budget.Hold(&slowest.share(), 1));
  EXPECT_TRUE(m_budget.Hold(&slowest.share(), 0));
  EXPECT_EQ(m_budget.free(), 1u);
  // Its connection's next head starts anew.
  slowest.share().NextHead();
  EXPECT_TRUE(m_budget.Hold(&slowest.share(), 1));
}

// Who gives way to whom, the budget full with 10.0.0.1 holding 6 in three
// heads, 10.0.0.2 holding 1 and 192.0.2.9 holding 3: a source gives way
// only to one that would hold less than it after taking, so that shares
// even out; the one that holds the most is refused and closes nobody.
TEST_F(HeadBudgetTest, ASourceGivesWayOnlyToOneThatWouldStillHoldLess) {
  const struct {
    const char* asker;
    size_t bytes;
    bool held;  // by closing the slowest head of 10.0.0.1, and no other; a refusal closes none
  } cases[] = {
      {"10.0.0.3", 2, true},         // the same network: between its addresses
      {"10.0.0.2", 2, true},         // 1 + 2 is still less than 6
      {"10.0.0.2", 5, false},        // 1 + 5 would be as much as 6
      {"10.0.0.3", 5, false},        // 6 is more than 5, but 4 after one head is not
      {"10.0.0.1", 1, false},        // holds the most already
      {"192.0.2.9", 2, true},        // network 3 + 2 is less than 7
      {"192.0.2.9", 4, false},       // 3 + 4 would be as much as 7
      {"192.0.2.10", 1, true},       // its network's 3 and 1 still less
      {"2001:db8::1", 2, true},      // IPv6: its /64 holds nothing
      {"::ffff:10.0.0.7", 1, true},  // mapped: the same network, another address
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.asker << " asks " << c.bytes);
    std::deque<Head> heads;
    CHeadBudget budget(kBudget);
    for (const auto& [address, bytes] :
         {std::pair{"10.0.0.1", 2}, {"10.0.0.1", 2}, {"10.0.0.1", 2}, {"10.0.0.2", 1}, {"192.0.2.9", 3}}) {
      ASSERT_TRUE(budget.Hold(&heads.emplace_back(address).share(), static_cast<size_t>(bytes)));
    }
    Head& asker = heads.emplace_back(c.asker);
    EXPECT_EQ(budget.Hold(&asker.share(), c.bytes), c.held);
    int closings = 0;
    for (Head& head : heads) closings += head.closings();
    EXPECT_EQ(closings, c.held ? 1 : 0);
    EXPECT_EQ(heads.front().closings(), c.held ? 1 : 0);
    for (Head& head : heads) budget.Hold(&head.share(), 0);
    EXPECT_EQ(budget.free(), kBudget);
  }
}

// One ask may close several heads, slowest first, while they are of the
// source that holds the most; an ask they cannot make room for closes none
// and leaves them in their order.
TEST_F(HeadBudgetTest, OneAskClosesAsManyHeadsAsItNeeds) {
  Head& first = Holding("10.0.0.1", 2);
  Head& second = Holding("10.0.0.1", 2);
  Head& third = Holding("10.0.0.1", 2);
  Head& fourth = Holding("10.0.0.1", 2);
  Holding("192.0.2.9", 2);
  Head& greedy = m_heads.emplace_back("192.0.2.10");
  EXPECT_FALSE(m_budget.Hold(&greedy.share(), 5));
  for (Head* head : {&first, &second, &third, &fourth}) EXPECT_EQ(head->closings(), 0);
  EXPECT_EQ(m_budget.free(), 0u);
  Head& newcomer = m_heads.emplace_back("198.51.100.1");
  ASSERT_TRUE(m_budget.Hold(&newcomer.share(), 3));
  EXPECT_EQ(first.closings(), 1);
  EXPECT_EQ(second.closings(), 1);
  EXPECT_EQ(third.closings(), 0);
  EXPECT_EQ(fourth.closings(), 0);
  EXPECT_EQ(m_budget.free(), 1u);
}

TEST(HeadBudget, NetworksAreTheSlash24OfIpv4AndTheSlash64OfIpv6) {
  const auto same = [](const char* a, const char* b) {
    return CHeadBudget::NetworkKey(a) == CHeadBudget::NetworkKey(b);
  };
  EXPECT_TRUE(same("10.0.0.1", "10.0.0.254"));
  EXPECT_FALSE(same("10.0.0.1", "10.0.1.1"));
  EXPECT_TRUE(same("10.0.0.1", "::ffff:10.0.0.9"));
  EXPECT_TRUE(same("2001:db8::1", "2001:db8::ffff:1"));
  EXPECT_FALSE(same("2001:db8::1", "2001:db8:0:1::1"));
  EXPECT_FALSE(same("not an address", "10.0.0.1"));
}

}  // namespace
}  // namespace velmora
