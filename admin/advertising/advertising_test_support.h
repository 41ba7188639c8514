// The fixture of the advertising page tests: the extension with its logon
// commands and the advertising command groups on a real database of the
// test program's provider, logins with rights, the message box of a page,
// and a running command for calling page builders directly.
// Tests only.
#ifndef VELMORA_ADMIN_ADVERTISING_ADVERTISING_TEST_SUPPORT_H_
#define VELMORA_ADMIN_ADVERTISING_ADVERTISING_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "admin/advertising/advertisers.h"
#include "admin/advertising/banner_types.h"
#include "admin/advertising/banner_weights.h"
#include "admin/advertising/banners.h"
#include "admin/advertising/campaigns.h"
#include "admin/advertising/daily_stats.h"
#include "admin/advertising/orders.h"
#include "admin/core/frame/command_frame.h"
#include "admin/core/logins/logon_test_support.h"

namespace velmora::admin_testing {

class AdvertisingTest : public LogonDbTest {
 protected:
  void SetUp() override {
    LogonDbTest::SetUp();
    const CPageServices services = m_extension->PageServices();
    CLookups& lookups = m_extension->Lookups();
    m_advertisers = std::make_unique<CAdvertiserCommands>(*m_extension, services);
    m_bannerTypes = std::make_unique<CBannerTypeCommands>(*m_extension, services);
    m_orders = std::make_unique<COrderCommands>(*m_extension, services, lookups, *m_advertisers);
    m_campaigns = std::make_unique<CCampaignCommands>(*m_extension, services, lookups, *m_orders);
    m_banners = std::make_unique<CBannerCommands>(*m_extension, services);
    m_bannerWeights =
        std::make_unique<CBannerWeightCommands>(*m_extension, services, lookups, *m_orders, *m_campaigns, *m_banners);
    m_dailyStats = std::make_unique<CDailyStatList>(services, *m_orders, *m_campaigns, *m_banners);
    m_managerId = AddLogin("manager", "pw", PERM_MANAGE);
    m_manager = SessionOf("manager");
  }
  void TearDown() override {
    m_dailyStats.reset();
    m_bannerWeights.reset();
    m_banners.reset();
    m_campaigns.reset();
    m_orders.reset();
    m_bannerTypes.reset();
    m_advertisers.reset();
    LogonDbTest::TearDown();
  }

  // The session cookie of a logon with the password "pw".
  std::string SessionOf(const std::string& name) {
    return "SessionId=" + SessionCookieSent(*LogOn(name, "pw")).value_or("");
  }
  // A login_permissions row of the login.
  void Grant(int32_t loginId, int permType, int32_t objectId, int objectType, int32_t rights) {
    m_root->Execute(
        "INSERT INTO login_permissions (login_id, perm_type_id, object_id, object_type_id, perm_binary, writer_id) "
        "VALUES (?, ?, ?, ?, ?, 0)",
        {loginId, permType, objectId, objectType, rights});
  }

  // A command in progress for `cookies`' caller: its request context now,
  // ended when it goes.
  struct CCommand {
    CCommand(CAdminExtension* extension, const std::string& cookies)
        : request(""), context((request.variables["HTTP_COOKIE"] = cookies, &request)),
          scope(extension->Contexts(), &context) {}
    // The request and its context, as the runner hands them to page parts.
    CAdminRequest Request() { return {&context, scope.Context()}; }

    CFakeRequest request;
    CHttpServerContext context;
    CRequestScope scope;
  };
  std::unique_ptr<CCommand> Begin(const std::string& cookies) {
    return std::make_unique<CCommand>(m_extension.get(), cookies);
  }

  // Everything the extension logged so far.
  std::string LogText() {
    std::string text;
    const std::filesystem::path dir = m_root->Root() + "/log";
    if (!std::filesystem::exists(dir)) return text;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::ifstream in(entry.path());
      std::ostringstream content;
      content << in.rdbuf();
      text += content.str();
    }
    return text;
  }

  std::unique_ptr<CAdvertiserCommands> m_advertisers;
  std::unique_ptr<CBannerTypeCommands> m_bannerTypes;
  std::unique_ptr<COrderCommands> m_orders;
  std::unique_ptr<CCampaignCommands> m_campaigns;
  std::unique_ptr<CBannerCommands> m_banners;
  std::unique_ptr<CBannerWeightCommands> m_bannerWeights;
  std::unique_ptr<CDailyStatList> m_dailyStats;
  int32_t m_managerId = 0;
  std::string m_manager;  // session cookie of a login with a global manage right
};

}  // namespace velmora::admin_testing

#endif  // VELMORA_ADMIN_ADVERTISING_ADVERTISING_TEST_SUPPORT_H_
