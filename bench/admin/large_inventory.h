// A large site for the administration's benchmarks, written into a fresh
// database by set statements that read alike on both providers:
//
//   pages       10 000 in a tree 10 levels deep, 1 000 per level; a page
//               below the top hangs under a page of the level above chosen
//               by a fixed formula, so some have no child and others several
//   zones       5 per page (one per page position), 50 000
//   advertisers 2 000, each with 10 orders (20 000), each order with 5
//               campaigns (100 000) on zones spread over the site
//   banners     30 000; 3 weights per campaign (300 000)
//   statistics  one daily row per day of 2026 for each campaign, order,
//               advertiser and zone of the first kStatAdvertisers advertisers
//   logins      500, ids 1..500: every 5th holds the global right, every
//               5th + 1 read on a few advertisers and a page subtree, every
//               5th + 2 manage on all orders, every 5th + 3 read on all
//               pages, every 5th + 4 a few single orders
//
// Ids are explicit and dense from 1, so a benchmark names its objects by
// formula (LastPageOfLevel, ...). Benchmarks only.
#ifndef VELMORA_BENCH_ADMIN_LARGE_INVENTORY_H_
#define VELMORA_BENCH_ADMIN_LARGE_INVENTORY_H_

#include <cstdint>
#include <string>

#include "admin/core/testing/admin_test_support.h"
#include "shared/db/ado_connection.h"

namespace velmora::bench {

inline constexpr int kLevels = 10;
inline constexpr int kPagesPerLevel = 1000;
inline constexpr int kPages = kLevels * kPagesPerLevel;
inline constexpr int kPositions = 5;
inline constexpr int kZones = kPages * kPositions;
inline constexpr int kAdvertisers = 2000;
inline constexpr int kOrdersPerAdvertiser = 10;
inline constexpr int kOrders = kAdvertisers * kOrdersPerAdvertiser;
inline constexpr int kCampaignsPerOrder = 5;
inline constexpr int kCampaigns = kOrders * kCampaignsPerOrder;
inline constexpr int kBanners = 30000;
inline constexpr int kWeightsPerCampaign = 3;
inline constexpr int kStatAdvertisers = 20;
inline constexpr int kStatDays = 365;
inline constexpr int kLogins = 500;

// The limited login of the benchmarks (5 * k + 1): read on advertisers
// 1..kLimitedAdvertisers and on the subtree of top page kLimitedTopPage.
inline constexpr int32_t kLimitedLogin = 1;
inline constexpr int kLimitedAdvertisers = 5;
inline constexpr int32_t kLimitedTopPage = 7;

// Writes the inventory above through `connection` (open on a fresh
// database of either provider, with the seed rows). False, with the failing
// statement in *failedSql, after a database error.
bool FillLargeInventory(CAdoConnection& connection, std::string* failedSql);

// Writes the inventory into the fresh database of `root`, and on the server
// gathers the planner's statistics; aborts the benchmark when the database
// refuses.
void WriteLargeSite(admin_testing::CAdminTestRoot& root);

}  // namespace velmora::bench

#endif  // VELMORA_BENCH_ADMIN_LARGE_INVENTORY_H_
