// The object lookups through the extension's members, on the inventory of
// rights_test_support.h, on a real database of each provider; and what
// every routine of the rights area answers when the database cannot be read.
#include <gtest/gtest.h>

#include <string>

#include "admin/core/request/admin_settings.h"
#include "admin/core/rights/rights_test_support.h"
#include "shared/db/sql_date.h"

namespace velmora {
namespace {

using admin_testing::CRightsTest;

// Each test runs once per database provider through VELMORA_INSTANTIATE_DB_TEST, on the inventory
// the CRightsTest fixture sets up.
class ObjectLookupsTest : public CRightsTest {};

TEST_P(ObjectLookupsTest, ContainersOfCampaignsOrdersAndZones) {
  auto command = Begin();
  const CAdminRequest request = command->Request();
  EXPECT_EQ(m_extension->Lookups().GetCampaignOrderId(request, 500), 50);
  // An unknown id gives -999, the no-object value, rather than 0.
  EXPECT_EQ(m_extension->Lookups().GetCampaignOrderId(request, 4242), -999);
  EXPECT_EQ(m_extension->Lookups().GetCampaignZoneId(request, 600), 170);
  EXPECT_EQ(m_extension->Lookups().GetCampaignZoneId(request, 4242), -999);
  EXPECT_EQ(m_extension->Lookups().GetOrderAdId(request, 60), 6);
  // Passing -999 or -1 back in finds no order row, since stored ids are never negative.
  EXPECT_EQ(m_extension->Lookups().GetOrderAdId(request, -999), -999);
  EXPECT_EQ(m_extension->Lookups().GetOrderAdId(request, -1), -999);
  EXPECT_EQ(m_extension->Lookups().GetZonePageId(request, 111), 11);
  EXPECT_EQ(m_extension->Lookups().GetZonePageId(request, 4242), -999);
}

TEST_P(ObjectLookupsTest, WalksUpAndDownThePageTree) {
  auto command = Begin();
  const CAdminRequest request = command->Request();
  const struct {
    int32_t page;
    const char* ancestors;
    const char* descendants;
  } cases[] = {
      {1, ",1", ",7,10,11,12,13"},  // each child followed by its subtree
      {7, ",7,1", ",10,11,12,13"}, {13, ",13,12,7,1", ""},
      {4242, ",4242", ""},  // no row: the page alone
      {8, ",8,9", ",9"},    // 8 and 9 are each other's master
      {9, ",9,8", ",8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(m_extension->Lookups().GetPageAncestors(request, c.page), c.ancestors) << c.page;
    EXPECT_EQ(m_extension->Lookups().GetPageDescendants(request, c.page), c.descendants) << c.page;
  }
  // A longer cycle, 20 -> 21 -> 22 -> 20, entered from below by 23.
  m_root->Execute(
      "INSERT INTO pages (page_id, page_master_id, page_category_id, page_code_name, page_name) "
      "VALUES (20, 22, 15, 'c20', 'C20'), (21, 20, 15, 'c21', 'C21'), (22, 21, 15, 'c22', 'C22'), "
      "(23, 21, 15, 'c23', 'C23')");
  // Walking up from 23: master 21, then 20, then 22. The master of 22 is 21, which is already in
  // the chain, so the walk stops there.
  EXPECT_EQ(m_extension->Lookups().GetPageAncestors(request, 23), ",23,21,20,22");
  const std::string below = m_extension->Lookups().GetPageDescendants(request, 20);
  // The database may return 21's children 22 and 23 in either order, so both orders pass. Page 20
  // comes back as the child of 22 and is skipped as the starting page.
  EXPECT_TRUE(below == ",21,22,23" || below == ",21,23,22") << below;
  // The master chain of page 23 cycles without reaching page 7, so kPage7 gets 0 rights on it, and
  // the call has to return rather than loop.
  EXPECT_EQ(m_extension->Rights().GetObjectRights(request, admin_testing::kPage7, 23, qvObjectTypePage, 4), 0);
}

TEST_P(ObjectLookupsTest, ObjectExists) {
  // Deleting every advertiser makes -1 of type 5 true with no rows at all, while advertiser 5 is
  // now false.
  m_root->Execute("DELETE FROM advertisers");
  auto command = Begin();
  const CAdminRequest request = command->Request();
  const struct {
    int32_t id;
    int type;
    bool exists;
  } cases[] = {
      {-1, 0, true},    {-1, 3, true},    {-1, 5, true},  // all objects, even of none
      {-1, 6, true},    {-1, 1, false},   {-1, 2, false},   {-1, 4, false},   {111, 1, true},
      {500, 2, true},   {60, 3, true},    {904, 4, true},   {13, 6, true},    {5, 5, false},
      {4242, 1, false}, {4242, 2, false}, {4242, 3, false}, {4242, 4, false}, {4242, 6, false},
      {12, 7, false},   {0, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(m_extension->Lookups().ObjectExists(request, c.id, c.type), c.exists) << c.id << " of type " << c.type;
  }
}

// A database that cannot be reached reads as nothing: no rights, empty
// lists, neutral lookups, failed loads, no zone select.
TEST_P(ObjectLookupsTest, UnreachableDatabaseErrsTowardsNothing) {
  // Pointing at an unreachable database and building a fresh extension makes every later query
  // fail.
  m_root->PointAtUnreachableDatabase();
  m_extension = std::make_unique<CAdminExtension>();
  auto command = Begin("global");
  const CAdminRequest request = command->Request();
  // Each rights question answers 0, not an error.
  EXPECT_EQ(m_extension->Rights().GetPermission(request, admin_testing::kGlobal, -1, 0, 1), 0);
  EXPECT_EQ(m_extension->Rights().GetRightsOrBelow(request, admin_testing::kGlobal, -1, 5, 2), 0);
  EXPECT_EQ(m_extension->Rights().GetObjectRights(request, admin_testing::kGlobal, 902, 4, 0), 0);
  EXPECT_EQ(m_extension->Rights().GetPermTypeRights(request, admin_testing::kGlobal, 1), 0);
  EXPECT_EQ(m_extension->Rights().GetPermittedPageIds(request, admin_testing::kPage7, PERM_ANY), ",-999");
  EXPECT_EQ(m_extension->Rights().GetPermittedBannerIds(request, admin_testing::kGlobal, PERM_ANY), ",-999");
  // The lookups fall back to their neutral values: -999, the starting page alone, and an empty
  // descendant list.
  EXPECT_EQ(m_extension->Lookups().GetCampaignOrderId(request, 500), -999);
  EXPECT_EQ(m_extension->Lookups().GetPageAncestors(request, 13), ",13");
  EXPECT_EQ(m_extension->Lookups().GetPageDescendants(request, 1), "");
  EXPECT_FALSE(m_extension->Lookups().ObjectExists(request, 13, 6));
  EXPECT_TRUE(m_extension->Lookups().ObjectExists(request, -1, 5)) << "needs no query";
  // The record carries only its id, so the load must fail without filling in the page name.
  CPageRecord page;
  page.m_lPageId = 13;
  const int32_t code = m_extension->Lookups().DbLoadPage(request, &page);
  EXPECT_LT(code, RC_PAGE_POSITION_NOT_FOUND) << "a failure code, not a return code";
  EXPECT_EQ(page.m_strPageName, "");
  // The zone picker gives "" when nothing can be read.
  EXPECT_EQ(m_extension->Lookups().GetZoneSelect(command->Request(), -1, 1, 255, true, nullptr), "");
}

VELMORA_INSTANTIATE_DB_TEST(ObjectLookupsTest);

}  // namespace
}  // namespace velmora
