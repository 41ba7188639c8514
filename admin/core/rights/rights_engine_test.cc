// The rights engine through the extension's members, on the inventory of
// rights_test_support.h, on a real database of each provider.
#include <gtest/gtest.h>

#include <string>

#include "admin/core/rights/rights_test_support.h"

namespace velmora {
namespace {

using admin_testing::CRightsTest;
using namespace admin_testing;  // the test logins

class RightsEngineTest : public CRightsTest {};

// The permission type callers pass beside each object type.
uint8_t PermTypeOf(uint8_t objectType) {
  switch (objectType) {
    case qvObjectTypeAll:
      return PERM_TYPE_ALL;
    case qvObjectTypeAdvertiser:
      return PERM_TYPE_ADVERTISERS;
    case qvObjectTypeOrder:
      return PERM_TYPE_ORDERS;
    case qvObjectTypePage:
      return PERM_TYPE_PAGES;
    default:
      return 0;
  }
}

enum Question { kObject, kOrBelow, kChild, kDirect };

struct CRightsCase {
  int32_t login;
  Question question;
  int32_t objectId;
  uint8_t objectType;
  int32_t expected;
};

constexpr uint8_t kAll = qvObjectTypeAll, kZone = qvObjectTypeZone, kCamp = qvObjectTypeCampaign,
                  kOrder = qvObjectTypeOrder, kBanner = qvObjectTypeBanner,
                  kAd = qvObjectTypeAdvertiser, kPage = qvObjectTypePage;

const CRightsCase kRightsCases[] = {
    // The global row reaches every object of every type, and all of a type.
    {kGlobal, kObject, -1, kAll, 14},
    {kGlobal, kObject, -1, kAd, 14},
    {kGlobal, kObject, 6, kAd, 14},
    {kGlobal, kObject, 60, kOrder, 14},
    {kGlobal, kObject, 600, kCamp, 14},
    {kGlobal, kObject, -1, kCamp, 14},
    {kGlobal, kObject, 904, kBanner, 14},
    {kGlobal, kObject, -1, kBanner, 14},
    {kGlobal, kObject, 13, kPage, 14},
    {kGlobal, kObject, 108, kZone, 14},
    {kGlobal, kObject, -1, kZone, 14},
    {kGlobal, kObject, 4242, kOrder, 14},
    {kGlobal, kOrBelow, -1, kAd, 14},
    {kGlobal, kOrBelow, -1, kPage, 14},
    {kGlobal, kObject, 5, 7, 0},  // no such object type
    // Read on advertiser 5: the advertiser, its orders and their campaigns.
    {kReader5, kObject, 5, kAd, 16},
    {kReader5, kObject, 6, kAd, 0},
    {kReader5, kObject, -1, kAd, 0},
    {kReader5, kObject, 50, kOrder, 16},
    {kReader5, kObject, 51, kOrder, 16},
    {kReader5, kObject, 60, kOrder, 0},
    {kReader5, kObject, -1, kOrder, 0},
    {kReader5, kObject, 500, kCamp, 16},
    {kReader5, kObject, 501, kCamp, 16},
    {kReader5, kObject, 600, kCamp, 0},
    {kReader5, kObject, 9999, kCamp, 0},
    {kReader5, kObject, 901, kBanner, 16},
    {kReader5, kObject, 900, kBanner, 16},  // weighted nowhere: rights on or below advertisers
    {kReader5, kObject, 902, kBanner, 0},   // its campaign's zone is out of sight
    {kReader5, kOrBelow, -1, kAd, 16},
    {kReader5, kDirect, -1, kAd, 16},
    {kReader5, kDirect, 5, kAd, 0},
    {kReader5, kOrBelow, -1, kPage, 0},
    // All orders: every order and campaign, nothing on advertisers as such.
    {kAllOrders, kObject, 50, kOrder, 14},
    {kAllOrders, kObject, 60, kOrder, 14},
    {kAllOrders, kObject, -1, kOrder, 14},
    {kAllOrders, kObject, 600, kCamp, 14},
    {kAllOrders, kObject, -1, kAd, 0},
    {kAllOrders, kObject, 5, kAd, 0},
    {kAllOrders, kOrBelow, -1, kAd, 14},
    {kAllOrders, kChild, 5, kAd, 14},
    {kAllOrders, kChild, 4242, kAd, 14},
    {kAllOrders, kDirect, -1, kAd, 0},
    {kAllOrders, kDirect, -1, kOrder, 0},
    {kAllOrders, kDirect, 0, kAll, 14},
    {kAllOrders, kObject, 901, kBanner, 14},
    {kAllOrders, kObject, 902, kBanner, 0},  // full rights on the order, none on the zone
    // Page 7: its subtree and the zones there, not its master.
    {kPage7, kObject, 7, kPage, 14},
    {kPage7, kObject, 11, kPage, 14},
    {kPage7, kObject, 13, kPage, 14},
    {kPage7, kObject, 1, kPage, 0},
    {kPage7, kObject, 2, kPage, 0},
    {kPage7, kObject, -1, kPage, 0},
    {kPage7, kObject, 170, kZone, 14},
    {kPage7, kObject, 111, kZone, 14},
    {kPage7, kObject, 100, kZone, 0},
    {kPage7, kObject, 9999, kZone, 0},
    {kPage7, kObject, -1, kZone, 14},
    {kPage7, kOrBelow, -1, kPage, 14},
    {kPage7, kChild, 1, kPage, 14},
    {kPage7, kChild, 7, kPage, 0},
    {kPage7, kChild, 11, kPage, 0},
    {kPage7, kChild, -5, kPage, 0},
    {kPage7, kOrBelow, -1, kAd, 0},
    {kPage7, kObject, 900, kBanner, 0},
    {kPage7, kObject, 904, kBanner, 0},  // the zone is in sight, the order is not
    // A weight on a campaign counts where the login sees the campaign's zone.
    {kOrder50Page10, kObject, 902, kBanner, 14},
    {kOrder50Page10, kObject, 903, kBanner, 0},
    {kOrder50Page10, kObject, 901, kBanner, 14},
    {kOrder50Page10, kObject, 904, kBanner, 0},
    // A banner weighted nowhere: changed only by a manager of all advertisers
    // and by the login that wrote it; the others read it.
    {kOrder50Page10, kObject, 900, kBanner, 16},
    {kOrder50Page10, kObject, 905, kBanner, 14},
    {kAllOrders, kObject, 900, kBanner, 16},
    {kAllAdvertisers, kObject, 900, kBanner, 14},
    {kGlobal, kObject, 900, kBanner, 14},
    {kOrder50Page10, kObject, 7, kPage, 0},
    {kOrder50Page10, kObject, 11, kPage, 16},
    // Pages 8 and 9 are each other's master: answers, no hang.
    {kPage9, kObject, 8, kPage, 16},
    {kPage9, kObject, 9, kPage, 16},
    {kPage9, kObject, 108, kZone, 16},
    {kPage9, kChild, 8, kPage, 16},
    {kPage9, kChild, 9, kPage, 0},
    {kPage9, kOrBelow, 9, kPage, 16},
    // NULL rights are no rights.
    {kNulls, kObject, -1, kAll, 0},
    {kNulls, kObject, 5, kAd, 0},
    {kNulls, kObject, 6, kAd, 16},
    // Nobody, and a login without rows.
    {LOGIN_ID_NONE, kObject, -1, kAll, 0},
    {LOGIN_ID_NONE, kOrBelow, -1, kAd, 0},
    {LOGIN_ID_NONE, kDirect, 0, kAll, 0},
    {kNoRows, kOrBelow, -1, kPage, 0},
    {kNoRows, kObject, 900, kBanner, 0},
};

TEST_P(RightsEngineTest, RowsReachTheObjectsBelowThem) {
  auto command = Begin();
  const CAdminRequest request = command->Request();
  for (const CRightsCase& c : kRightsCases) {
    const uint8_t permType = PermTypeOf(c.objectType);
    int32_t rights = -1;
    switch (c.question) {
      case kObject:
        rights = m_extension->Rights().GetObjectRights(request, c.login, c.objectId, c.objectType, permType);
        break;
      case kOrBelow:
        rights = m_extension->Rights().GetRightsOrBelow(request, c.login, c.objectId, c.objectType, permType);
        break;
      case kChild:
        rights = m_extension->Rights().GetChildRights(request, c.login, c.objectId, c.objectType, permType);
        break;
      case kDirect:
        rights = m_extension->Rights().GetDirectChildRights(request, c.login, c.objectId, c.objectType, permType);
        break;
    }
    EXPECT_EQ(rights, c.expected) << "login " << c.login << ", question " << c.question
                                  << ", object " << c.objectId << " of type " << int{c.objectType};
  }
}

TEST_P(RightsEngineTest, SingleRowsAndPermissionTypes) {
  auto command = Begin();
  const CAdminRequest request = command->Request();
  EXPECT_EQ(m_extension->Rights().GetPermission(request, kPage7, 7, kPage, PERM_TYPE_PAGES), 14);
  EXPECT_EQ(m_extension->Rights().GetPermission(request, kPage7, 11, kPage, PERM_TYPE_PAGES), 0)
      << "one row only, nothing combined";
  EXPECT_EQ(m_extension->Rights().GetPermission(request, kPage7, 7, kPage, PERM_TYPE_ORDERS), 0);

  EXPECT_EQ(m_extension->Rights().GetPermTypeRights(request, kOrder50Page10, PERM_TYPE_ORDERS), 14);
  EXPECT_EQ(m_extension->Rights().GetPermTypeRights(request, kOrder50Page10, PERM_TYPE_PAGES), 16);
  EXPECT_EQ(m_extension->Rights().GetPermTypeRights(request, kOrder50Page10, PERM_TYPE_ADVERTISERS), 0);
  EXPECT_EQ(m_extension->Rights().GetPermTypeRights(request, kOrderMix, PERM_TYPE_ORDERS), 30);
  EXPECT_EQ(m_extension->Rights().GetPermTypeRights(request, kNulls, PERM_TYPE_ADVERTISERS), 16);
  EXPECT_EQ(m_extension->Rights().GetPermTypeRights(request, kNulls, PERM_TYPE_ALL), 0);
  EXPECT_EQ(m_extension->Rights().GetPermTypeRights(request, LOGIN_ID_NONE, PERM_TYPE_ALL), 0);
}

TEST_P(RightsEngineTest, CurrentLoginIsTheCallerAndChangesCountAtOnce) {
  auto caller = Begin("page7");
  const CAdminRequest request = caller->Request();
  EXPECT_EQ(m_extension->Rights().GetObjectRights(request, LOGIN_ID_CURRENT, 11, kPage, PERM_TYPE_PAGES), 14);
  m_root->Execute("UPDATE login_permissions SET perm_binary=16 WHERE login_id=?", {kPage7});
  EXPECT_EQ(m_extension->Rights().GetObjectRights(request, LOGIN_ID_CURRENT, 11, kPage, PERM_TYPE_PAGES), 16);

  auto nobody = Begin();
  EXPECT_EQ(m_extension->Rights().GetObjectRights(nobody->Request(), LOGIN_ID_CURRENT, 11, kPage, 4), 0);
}

TEST_P(RightsEngineTest, AllOrdersCountBelowAdvertisersOnlyWhenOneExists) {
  m_root->Execute("DELETE FROM advertisers");
  auto command = Begin();
  EXPECT_EQ(m_extension->Rights().GetRightsOrBelow(command->Request(), kAllOrders, -1, kAd, 2), 0);
  EXPECT_EQ(m_extension->Rights().GetObjectRights(command->Request(), kAllOrders, 50, kOrder, 3), 14);
}

// A row counts only while its object, and the objects above it, exist.
TEST_P(RightsEngineTest, RowsOfDeletedObjectsCountNoLonger) {
  m_root->Execute("DELETE FROM advertisers WHERE ad_id=5");
  m_root->Execute("DELETE FROM pages WHERE page_id=7");
  auto command = Begin();
  const CAdminRequest request = command->Request();
  const CRightsCase cases[] = {
      {kReader5, kOrBelow, -1, kAd, 0},
      {kOrderMix, kOrBelow, -1, kAd, 14},  // order 60's row; advertiser 5 and order 50 are gone
      {kPage7, kOrBelow, -1, kPage, 0},
      {kPage7, kObject, 11, kPage, 0},  // 11 hangs below the deleted 7
      {kPage7, kChild, 1, kPage, 0},
      {kOrder50Page10, kObject, 11, kPage, 16},
  };
  for (const CRightsCase& c : cases) {
    const uint8_t permType = PermTypeOf(c.objectType);
    const int32_t rights =
        c.question == kObject
            ? m_extension->Rights().GetObjectRights(request, c.login, c.objectId, c.objectType, permType)
        : c.question == kChild
            ? m_extension->Rights().GetChildRights(request, c.login, c.objectId, c.objectType, permType)
            : m_extension->Rights().GetRightsOrBelow(request, c.login, c.objectId, c.objectType, permType);
    EXPECT_EQ(rights, c.expected) << "login " << c.login << ", object " << c.objectId;
  }
}

// The menu of the page header asks the engine.
TEST_P(RightsEngineTest, HeaderShowsWhatTheCallerMaySee) {
  const struct {
    const char* login;
    bool advertisers;
    bool orders;
    bool pages;
  } cases[] = {
      {"page7", false, false, true},
      {"reader5", true, true, false},
      {"allorders", false, true, false},
      {"norows", false, false, false},
  };
  for (const auto& c : cases) {
    auto command = Begin(c.login);
    const std::string header = m_extension->Frame().GetPageHeader(command->Request(), RC_NONE);
    EXPECT_EQ(header.find("\"/admin.dll?Advertiser\"") != std::string::npos, c.advertisers)
        << c.login;
    EXPECT_EQ(header.find("\"/admin.dll?Order\"") != std::string::npos, c.orders) << c.login;
    EXPECT_EQ(header.find("\"/admin.dll?Page\"") != std::string::npos, c.pages) << c.login;
    EXPECT_EQ(header.find("\"/admin.dll?Zone\"") != std::string::npos, c.pages) << c.login;
  }
}

VELMORA_INSTANTIATE_DB_TEST(RightsEngineTest);

}  // namespace
}  // namespace velmora
