// The inventory and logins the tests of the rights engine, the id lists,
// the object lookups and the shared records run against, on a real database
// of the test program's provider. Tests only.
//
//   advertisers 5 (orders 50, 51) and 6 (order 60)
//   pages       1 - 7 -+- 10 - 11        2          8 <-> 9 (each the
//                      +- 12 - 13                   other's master)
//   zones       100 on 1, 170 on 7, 111 on 11, 120 on 12, 102 on 2, 108 on 8
//               (page 13 has none)
//   campaigns   500 (order 50, zone 111), 501 (order 50, zone 102),
//               600 (order 60, zone 170)
//   banners     900 weighted nowhere, 901 on order 50, 902 on campaign 500,
//               903 on campaign 501, 904 on campaign 600, 905 weighted
//               nowhere and written by login 5 (the others by login 0)
//
// Logins and their rows (permission type, object, object type, rights):
//   1  global          (1, -1, 0, 14)
//   2  reader5         (2, 5, 5, 16): read on advertiser 5
//   3  allorders       (3, -1, 3, 14)
//   4  page7           (4, 7, 6, 14)
//   5  order50page10   (3, 50, 3, 14), (4, 10, 6, 16)
//   6  page9           (4, 9, 6, 16): inside the cycle
//   7  nulls           (1, -1, 0, NULL), (2, 5, 5, NULL), (2, 6, 5, 16)
//   8  norows          none
//   9  alladvertisers  (2, -1, 5, 14)
//   10 ordermix        (2, 5, 5, 16), (3, 50, 3, 16), (3, 60, 3, 14)
//   11 allpages50      (3, 50, 3, 14), (4, -1, 6, 16)
//   12 page13          (4, 13, 6, 16): a page without zones
#ifndef VELMORA_ADMIN_CORE_RIGHTS_RIGHTS_TEST_SUPPORT_H_
#define VELMORA_ADMIN_CORE_RIGHTS_RIGHTS_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "admin/core/extension/admin_extension.h"
#include "admin/core/frame/command_frame.h"
#include "admin/core/testing/admin_test_support.h"

namespace velmora::admin_testing {

// The login ids above.
enum TestLogin : int32_t {
  kGlobal = 1,
  kReader5 = 2,
  kAllOrders = 3,
  kPage7 = 4,
  kOrder50Page10 = 5,
  kPage9 = 6,
  kNulls = 7,
  kNoRows = 8,
  kAllAdvertisers = 9,
  kOrderMix = 10,
  kAllPages50 = 11,
  kPage13 = 12,
};

// Writes the inventory above into the database of `root`.
void AddRightsInventory(CAdminTestRoot* root);

// A running command of `extension`, for calling its routines directly:
// its request context now, ended when it goes. `loginName` names the caller
// through REMOTE_USER ("" for nobody).
class CTestCommand {
 public:
  CTestCommand(CAdminExtension* extension, const std::string& loginName);
  CHttpServerContext* Context() { return &m_context; }
  // The request with its context, as the runner hands them on.
  CAdminRequest Request() { return {&m_context, m_scope.Context()}; }

 private:
  CFakeRequest m_request;
  CHttpServerContext m_context;
  CRequestScope m_scope;
};

// A fresh database of the provider with the inventory, and the extension.
class CRightsTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<CTestCommand> Begin(const std::string& loginName = "") {
    return std::make_unique<CTestCommand>(m_extension.get(), loginName);
  }

  std::unique_ptr<CAdminTestRoot> m_root;
  std::unique_ptr<CAdminExtension> m_extension;
};

}  // namespace velmora::admin_testing

#endif  // VELMORA_ADMIN_CORE_RIGHTS_RIGHTS_TEST_SUPPORT_H_
