#include "service/stats/stat_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace velmora {
namespace {

std::vector<StatItem> Contents(const CStatList::Items& items) {
  return std::vector<StatItem>(items.begin(), items.end());
}

TEST(StatListTest, ItemsPutBackGoAheadOfThoseAppendedMeanwhile) {
  CStatList list;
  const StatItem a{1, 2, 3, 4}, b{5, 6, 7, 8}, c{9, 10, 11, 12};
  list.Append(a);
  list.Append(b);
  CStatList::Items taken = list.TakeAll();
  EXPECT_EQ(Contents(taken), (std::vector<StatItem>{a, b}));
  EXPECT_EQ(list.GetCount(), 0u);

  list.Append(c);  // arrives while the taker is busy
  list.PutBack(std::move(taken));
  EXPECT_EQ(Contents(list.TakeAll()), (std::vector<StatItem>{a, b, c}));
}

// The items live in chunks of 4,095: a list taken and put back ahead of
// what came meanwhile leaves a part-filled chunk in the middle, and the
// appends after it go on at the end.
TEST(StatListTest, ItemsKeepTheirOrderAcrossChunksAndPutBacks) {
  CStatList list;
  int32_t next = 0;
  const auto append = [&](int count) {
    for (int k = 0; k < count; ++k) list.Append({0, 0, 0, next++});
  };
  append(10000);
  CStatList::Items taken = list.TakeAll();
  append(5000);
  list.PutBack(std::move(taken));
  EXPECT_EQ(list.GetCount(), 15000u);
  append(4096);
  const std::vector<StatItem> items = Contents(list.TakeAll());
  ASSERT_EQ(items.size(), 19096u);
  for (int32_t k = 0; k < 19096; ++k) ASSERT_EQ(items[k].lBannerId, k);
  EXPECT_EQ(list.GetCount(), 0u);
  list.PutBack(CStatList::Items());
  append(1);
  EXPECT_EQ(Contents(list.TakeAll()), (std::vector<StatItem>{{0, 0, 0, 19096}}));
}

// Producers append while a taker keeps taking and, every other time, gives
// its batch back as a failed flush does: every event ends up taken exactly
// once.
TEST(StatListTest, ConcurrentAppendsAreNeitherLostNorDuplicated) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 20000;
  CStatList list;
  std::atomic<int> producersLeft{kProducers};
  std::vector<int> seen(kProducers * kPerProducer, 0);

  std::thread taker([&] {
    bool giveBack = false;
    while (true) {
      const bool last = producersLeft.load() == 0;
      CStatList::Items taken = list.TakeAll();
      if (giveBack && !last) {
        list.PutBack(std::move(taken));
      } else {
        for (const StatItem& item : taken) ++seen[item.lBannerId];
      }
      giveBack = !giveBack;
      if (last) break;
    }
  });
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int k = 0; k < kPerProducer; ++k) list.Append({p, 0, 0, p * kPerProducer + k});
      --producersLeft;
    });
  }
  for (std::thread& producer : producers) producer.join();
  taker.join();

  for (const StatItem& item : list.TakeAll()) ++seen[item.lBannerId];
  for (size_t id = 0; id < seen.size(); ++id) ASSERT_EQ(seen[id], 1) << "event " << id;
}

}  // namespace
}  // namespace velmora
