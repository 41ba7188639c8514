#include "service/selection/default_banner_cache.h"

#include <gtest/gtest.h>

#include <memory>

namespace velmora {
namespace {

std::unique_ptr<CDefaultBanner> Entry(int32_t bannerId) {
  auto entry = std::make_unique<CDefaultBanner>();
  entry->m_lBannerId = bannerId;
  return entry;
}

// Each key finds the entry added last under it; a position of unknown size
// is found by position and code name only.
TEST(DefaultBannerCacheTest, AnEntryIsFoundByEachKeyTheLaterEntryWinning) {
  CDefaultBannerCache cache;
  const CDefaultBanner* top = cache.Add(Entry(1), 1, "home_top", CAdSize{468, 60});
  const CDefaultBanner* side = cache.Add(Entry(2), 2, "home_side", std::nullopt);
  const CDefaultBanner* later = cache.Add(Entry(3), 1, "news_top", CAdSize{468, 60});

  EXPECT_EQ(cache.FindByPosition(1), later);
  EXPECT_EQ(cache.FindByPosition(2), side);
  EXPECT_EQ(cache.FindByPosition(3), nullptr);
  EXPECT_EQ(cache.FindByZoneCode("home_top"), top);
  EXPECT_EQ(cache.FindByZoneCode("news_top"), later);
  EXPECT_EQ(cache.FindByZoneCode("nope"), nullptr);
  EXPECT_EQ(cache.FindBySize({468, 60}), later);
  EXPECT_EQ(cache.FindBySize({120, 600}), nullptr);
  ASSERT_EQ(cache.Entries().size(), 3u);
  EXPECT_EQ(cache.Entries()[0].get(), top);
}

// A cache filled aside is swapped in whole, its entries at their
// addresses; freeing empties every key with the entries.
TEST(DefaultBannerCacheTest, SwapMovesEntriesWholeAndFreeEmptiesEveryKey) {
  CDefaultBannerCache served;
  served.Add(Entry(1), 1, "old", CAdSize{468, 60});
  CDefaultBannerCache loaded;
  const CDefaultBanner* entry = loaded.Add(Entry(2), 2, "new", CAdSize{120, 600});

  served.Swap(loaded);
  EXPECT_EQ(served.FindByZoneCode("new"), entry);
  EXPECT_EQ(served.FindBySize({120, 600}), entry);
  EXPECT_EQ(served.FindByZoneCode("old"), nullptr);
  ASSERT_NE(loaded.FindByPosition(1), nullptr);

  served.Free();
  EXPECT_TRUE(served.Entries().empty());
  EXPECT_EQ(served.FindByPosition(2), nullptr);
  EXPECT_EQ(served.FindByZoneCode("new"), nullptr);
  EXPECT_EQ(served.FindBySize({120, 600}), nullptr);
}

}  // namespace
}  // namespace velmora
