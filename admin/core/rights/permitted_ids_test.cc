// The permitted-id lists through the extension's members, on the inventory
// of rights_test_support.h, on a real database of each provider.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "admin/core/base/id_list.h"
#include "admin/core/rights/rights_test_support.h"

namespace velmora {
namespace {

using admin_testing::CRightsTest;
using namespace admin_testing;  // the test logins

class PermittedIdsTest : public CRightsTest {};

enum List { kAdList, kOrderList, kPageList, kZoneList, kBannerList };

// The ids of a list, which come in no promised order; a list that is not
// ",id,id..." or lists an id twice fails the test.
std::multiset<int32_t> IdsOf(const std::string& list) {
  EXPECT_EQ(FormatIdList(ParseIdList(list)), list) << "not a list of ids";
  const CIdList ids = ParseIdList(list);
  const std::multiset<int32_t> set(ids.begin(), ids.end());
  EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), ids.size())
      << list << " repeats an id";
  return set;
}

struct CListCase {
  int32_t login;
  List list;
  int32_t mask;
  std::multiset<int32_t> expected;  // {-999} for ",-999"
};

const CListCase kListCases[] = {
    // Nothing granted: every list is ",-999".
    {kNoRows, kAdList, PERM_ANY, {-999}},
    {kNoRows, kOrderList, PERM_ANY, {-999}},
    {kNoRows, kPageList, PERM_ANY, {-999}},
    {kNoRows, kZoneList, PERM_ANY, {-999}},
    {kNoRows, kBannerList, PERM_ANY, {-999}},
    {LOGIN_ID_NONE, kBannerList, PERM_ANY, {-999}},
    // Rows for all objects and the global row list no single objects...
    {kAllAdvertisers, kAdList, PERM_ANY, {-999}},
    {kGlobal, kOrderList, PERM_ANY, {-999}},
    {kGlobal, kZoneList, PERM_ANY, {-999}},
    // ... but count for the banners weighted nowhere.
    {kAllAdvertisers, kBannerList, PERM_ANY, {900, 905}},
    {kAllAdvertisers, kBannerList, PERM_MANAGE, {900, 905}},
    {kGlobal, kBannerList, PERM_ANY, {900, 905}},
    // Read on advertiser 5: seen with PERM_ANY, not with PERM_MANAGE.
    {kReader5, kAdList, PERM_ANY, {5}},
    {kReader5, kAdList, PERM_MANAGE, {-999}},
    {kReader5, kOrderList, PERM_ANY, {50, 51}},
    {kReader5, kOrderList, PERM_MANAGE, {-999}},
    {kReader5, kBannerList, PERM_ANY, {900, 901, 905}},  // 902 and 903: zones out of sight
    {kReader5, kBannerList, PERM_MANAGE, {-999}},
    // An advertiser's orders and single orders, each once.
    {kOrderMix, kOrderList, PERM_ANY, {50, 51, 60}},
    {kOrderMix, kOrderList, PERM_MANAGE, {60}},
    // A page and every page below it, and the zones on them.
    {kPage7, kPageList, PERM_ANY, {7, 10, 11, 12, 13}},
    {kPage7, kZoneList, PERM_ANY, {170, 111, 120}},
    {kPage7, kZoneList, PERM_READ, {-999}},
    {kPage13, kPageList, PERM_ANY, {13}},
    {kPage13, kZoneList, PERM_ANY, {-999}},  // a page without zones
    {kPage9, kPageList, PERM_ANY, {8, 9}},   // the cycle ends the walk
    {kPage9, kZoneList, PERM_ANY, {108}},
    // Campaign weights count on zones the login may see, whatever the mask;
    // everywhere for a login with rights on all pages.
    {kOrder50Page10, kZoneList, PERM_ANY, {111}},
    {kOrder50Page10, kBannerList, PERM_ANY, {900, 901, 902, 905}},
    // Of the banners weighted nowhere, only those it wrote (905) to change.
    {kOrder50Page10, kBannerList, PERM_MANAGE, {901, 902, 905}},
    {kAllPages50, kBannerList, PERM_ANY, {900, 901, 902, 903, 905}},
};

TEST_P(PermittedIdsTest, ListsHoldTheGrantedObjectsAndWhatIsBelowThem) {
  auto command = Begin();
  const CAdminRequest request = command->Request();
  for (const CListCase& c : kListCases) {
    std::string list;
    switch (c.list) {
      case kAdList:
        list = m_extension->Rights().GetPermittedAdIds(request, c.login, c.mask);
        break;
      case kOrderList:
        list = m_extension->Rights().GetPermittedOrderIds(request, c.login, c.mask);
        break;
      case kPageList:
        list = m_extension->Rights().GetPermittedPageIds(request, c.login, c.mask);
        break;
      case kZoneList:
        list = m_extension->Rights().GetPermittedZoneIds(request, c.login, c.mask);
        break;
      case kBannerList:
        list = m_extension->Rights().GetPermittedBannerIds(request, c.login, c.mask);
        break;
    }
    EXPECT_EQ(IdsOf(list), c.expected)
        << "login " << c.login << ", list " << c.list << ", mask " << c.mask << ": " << list;
  }
}

TEST_P(PermittedIdsTest, RestrictedQueriesOfCallersFindNothingForAnEmptyList) {
  auto caller = Begin("norows");
  const CAdminRequest request = caller->Request();
  const std::string list = m_extension->Rights().GetPermittedAdIds(request, LOGIN_ID_CURRENT, PERM_ANY);
  EXPECT_EQ(list, ",-999");
  CDbParams args;
  const std::string sql =
      "SELECT COUNT(*) FROM advertisers WHERE ad_id IN (" + BindIdList(list, &args) + ")";
  EXPECT_EQ(m_root->QueryValue(sql, args).AsLong(), 0);

  auto reader = Begin("reader5");
  args.clear();
  const std::string granted = m_extension->Rights().GetPermittedOrderIds(reader->Request(), LOGIN_ID_CURRENT, PERM_ANY);
  EXPECT_EQ(m_root
                ->QueryValue("SELECT COUNT(*) FROM orders WHERE order_id IN (" +
                                 BindIdList(granted, &args) + ")",
                             args)
                .AsLong(),
            2);
}

TEST_P(PermittedIdsTest, GrantedObjectsThatAreGone) {
  // An order row of a deleted order still lists it; a deleted granted page
  // lists only the pages still below it.
  m_root->Execute("DELETE FROM orders WHERE order_id=60; DELETE FROM pages WHERE page_id=7");
  auto command = Begin();
  const CAdminRequest request = command->Request();
  EXPECT_EQ(IdsOf(m_extension->Rights().GetPermittedOrderIds(request, kOrderMix, PERM_MANAGE)),
            std::multiset<int32_t>{60});
  EXPECT_EQ(IdsOf(m_extension->Rights().GetPermittedPageIds(request, kPage7, PERM_ANY)),
            (std::multiset<int32_t>{10, 11, 12, 13}));
}

VELMORA_INSTANTIATE_DB_TEST(PermittedIdsTest);

}  // namespace
}  // namespace velmora
