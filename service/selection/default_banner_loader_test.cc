// The default-banner cache loaded from a real database of each provider.
#include "service/selection/default_banner_loader.h"

#include <gtest/gtest.h>

#include "shared/db/db_test_support.h"
#include "shared/db/service_connection.h"

namespace velmora {
namespace {

class DefaultBannerLoaderTest : public testing::CDbTest {
 protected:
  void SetUp() override {
    CDbTest::SetUp();
    Connect(&m_conn);
  }
  std::vector<std::string> InitialScripts() const override { return {"schema", "procedures"}; }

  void Run(const std::string& sql) { ASSERT_TRUE(m_conn.Execute(sql, nullptr, adCmdText)) << sql; }

  // Two pages; the first (page 1) has six zones:
  //   10 at position 1 (468x60, type 1): campaigns 101 and 100, order 50
  //   11 at position 2 (120x600, types 2 and 3): campaign 110, order 52, long markup
  //   12 at position 3 (99x99, no type): campaign 120, order 53
  //   13 at position 4 (120x600 again): campaign 130, order 54
  //   14 at position 5: no campaign
  //   15 at position 6: a campaign whose order weights no banner of the type
  // Zone 20 on page 2 has a campaign and a banner but is not the first page's.
  void InsertInventory() {
    Run("INSERT INTO banner_types (banner_type_id, banner_type_name, banner_type_width, "
        "banner_type_height) VALUES (1, 'full', 468, 60), (2, 'sky', 120, 600), "
        "(3, 'sky again', 120, 600)");
    Run("INSERT INTO page_positions (page_position_id, page_position_name, page_position_width, "
        "page_position_height) VALUES (1, 'top', 468, 60), (2, 'side', 120, 600), "
        "(3, 'odd', 99, 99), (4, 'side2', 120, 600), (5, 'bottom', 468, 60), (6, 'foot', 88, 31)");
    Run("INSERT INTO pages (page_id, page_category_id, page_code_name, page_name) VALUES "
        "(2, 1, 'news', 'News'), (1, 1, 'home', 'Home')");
    Run("INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
        "zone_master_zones_active) VALUES (20, 2, 1, 'news_top', 'News top', 0), "
        "(13, 1, 4, 'home_side2', 'Side 2', 0), (10, 1, 1, 'home_top', 'Top', 0), "
        "(11, 1, 2, 'home_side', 'Side', 0), (12, 1, 3, 'home_odd', 'Odd', 0), "
        "(14, 1, 5, 'home_bottom', 'Bottom', 0), (15, 1, 6, 'home_foot', 'Foot', 0)");
    // Campaign 100 ended long ago; it is still the zone's first.
    Run("INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, "
        "camp_from_dt, camp_to_dt, camp_impr_count) VALUES "
        "(101, 10, 51, 50, 0, NULL, NULL, 0), (100, 10, 50, 10, 0, '2001-01-01 00:00:00', "
        "'2001-01-31 00:00:00', 10), (110, 11, 52, 50, 0, NULL, NULL, 0), "
        "(120, 12, 53, 50, 0, NULL, NULL, 0), (130, 13, 54, 50, 0, NULL, NULL, 0), "
        "(150, 15, 56, 50, 0, NULL, NULL, 0), (200, 20, 55, 50, 0, NULL, NULL, 0)");
    const std::string longHtml(300, 'h');
    Run("INSERT INTO banners (banner_id, banner_type_id, banner_flag_id, banner_name, "
        "banner_image_url, banner_redir_url, banner_html) VALUES "
        "(1001, 1, 0, 'b1001', 'i1001', 'r1001', 'h1001'), "
        "(1000, 1, 3, 'b1000', 'i1000', 'r1000', 'h1000'), "
        "(999, 2, 0, 'b999', '', '', 'type 2'), (997, 1, 0, 'b997', '', '', 'campaign weight'), "
        "(1100, 2, 0, 'b1100', '', '', '" + longHtml + "'), "
        "(1200, 1, 0, 'b1200', '', '', 'h1200'), (1300, 2, 0, 'b1300', '', '', 'h1300'), "
        "(1500, 2, 0, 'b1500', '', '', 'h1500'), (2000, 1, 0, 'b2000', '', '', 'h2000'), "
        "(5100, 1, 0, 'b5100', '', '', 'order 51')");
    // Order 50 weights 1001, 1000 and 999 (another type); a campaign weight
    // that carries order 50's number as its object id does not count.
    Run("INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight) VALUES "
        "(50, 3, 1001, 1), (50, 3, 1000, 1), (50, 3, 999, 1), (50, 2, 997, 1), (51, 3, 5100, 1), "
        "(52, 3, 1100, 1), (53, 3, 1200, 1), (54, 3, 1300, 1), (56, 3, 1500, 1), (55, 3, 2000, 1)");
  }

  CAdoConnection m_conn;
  CDefaultBannerCache m_cache;
};

TEST_P(DefaultBannerLoaderTest, OneEntryPerZoneOfTheFirstPage) {
  InsertInventory();
  ASSERT_TRUE(LoadDefaultBanners(m_cache));

  ASSERT_EQ(m_cache.Entries().size(), 4u);
  const CDefaultBanner& top = *m_cache.Entries()[0];
  EXPECT_EQ(top.m_lBannerId, 1000);
  EXPECT_EQ(top.m_lBannerTypeId, 1);
  EXPECT_EQ(top.m_lBannerFlagId, 3);
  EXPECT_EQ(top.m_strBannerName, "b1000");
  EXPECT_EQ(top.m_strBannerImageUrl, "i1000");
  EXPECT_EQ(top.m_strBannerRedirUrl, "r1000");
  EXPECT_EQ(top.m_strBannerHtml, "h1000");
  EXPECT_EQ(top.m_lZoneId, 10);
  EXPECT_EQ(top.m_lCampId, 100);
  EXPECT_EQ(top.m_lOrderId, 50);
  EXPECT_EQ(top.m_lPageId, 1);
  EXPECT_EQ(top.m_strPageCodeName, "home");

  const auto bannerAt = [&](int32_t position) {
    const CDefaultBanner* found = m_cache.FindByPosition(position);
    return found == nullptr ? 0 : found->m_lBannerId;
  };
  EXPECT_EQ(bannerAt(1), 1000);
  EXPECT_EQ(bannerAt(2), 1100);
  EXPECT_EQ(bannerAt(3), 1200);  // no type of its size: banner type 1
  EXPECT_EQ(bannerAt(4), 1300);
  EXPECT_EQ(bannerAt(5), 0);     // no campaign
  EXPECT_EQ(bannerAt(6), 0);     // no banner of the type

  EXPECT_EQ(m_cache.FindByZoneCode("home_side")->m_strBannerHtml, std::string(300, 'h'));
  EXPECT_EQ(m_cache.FindByZoneCode("news_top"), nullptr);
  // Two positions of one size: the later (higher) position's entry.
  EXPECT_EQ(m_cache.FindBySize({120, 600})->m_lBannerId, 1300);
  EXPECT_EQ(m_cache.FindBySize({468, 60})->m_lBannerId, 1000);
  EXPECT_EQ(m_cache.FindBySize({99, 99})->m_lBannerId, 1200);
}

TEST_P(DefaultBannerLoaderTest, NoPagesOrNoDatabaseLeaveTheCacheEmpty) {
  EXPECT_FALSE(LoadDefaultBanners(m_cache));
  EXPECT_TRUE(m_cache.Entries().empty());

  SetDbSettings({ProviderName(), UnreachableConnectionString()});
  EXPECT_FALSE(LoadDefaultBanners(m_cache));
  EXPECT_TRUE(m_cache.Entries().empty());
  EXPECT_FALSE(TakeLogLines().empty());  // the access layer logged the failure
}

VELMORA_INSTANTIATE_DB_TEST(DefaultBannerLoaderTest);

}  // namespace
}  // namespace velmora
