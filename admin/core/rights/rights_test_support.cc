/*
 * Seeds each test's database with a small fixed inventory of advertisers, orders, pages, zones,
 * campaigns, banners, logins and permission rows, and builds commands whose caller is a chosen
 * login. CInserts collects every insert into one statement text with its bound values, so
 * AddRightsInventory writes the whole inventory in a single Execute. CRightsTest::SetUp creates
 * the database root for the provider parameter, writes the inventory, then creates the extension,
 * and TearDown releases them in reverse. CTestCommand hands the extension's contexts a context
 * built on a fake request that carries the caller in REMOTE_USER.
 */
#include "admin/core/rights/rights_test_support.h"

#include <unistd.h>

#include <climits>
#include <initializer_list>
#include <string>

namespace velmora::admin_testing {
namespace {

// Many INSERTs as one text with its bound values, run at once.
class CInserts {
 public:
  // `insert` is "INSERT INTO t (a, b, ...)"; one "?" per value.
  void Row(const char* insert, std::initializer_list<CDbValue> values) {
    m_sql += insert;
    m_sql += " VALUES (";
    // One placeholder per value, comma-separated, so three values give "(?, ?, ?)". The values go
    // onto m_args in the same order, which keeps placeholders and arguments aligned across all
    // rows.
    for (size_t k = 0; k < values.size(); ++k) m_sql += k == 0 ? "?" : ", ?";
    m_sql += ");\n";
    m_args.insert(m_args.end(), values.begin(), values.end());
  }
  // Nothing reaches the database until Run, and then every row added so far goes in one call.
  void Run(CAdminTestRoot* root) { root->Execute(m_sql, m_args); }

 private:
  std::string m_sql;
  CDbParams m_args;
};

// The request of a command whose caller REMOTE_USER names.
CFakeRequest* WithCaller(CFakeRequest* request, const std::string& loginName) {
  // An empty name leaves REMOTE_USER unset, which gives a command with no caller.
  if (!loginName.empty()) {
    char host[HOST_NAME_MAX + 1] = {};
    // The buffer starts zeroed and one byte is held back, so the name stays terminated even if it
    // is cut short. The result reads like host\page7.
    gethostname(host, sizeof host - 1);
    request->variables["REMOTE_USER"] = std::string(host) + "\\" + loginName;
  }
  return request;
}

struct CIdName {
  int id;
  const char* name;
};

struct CIdPair {
  int id;
  int other;
};

}  // namespace

void AddRightsInventory(CAdminTestRoot* root) {
  CInserts rows;
  for (const CIdName ad : {CIdName{5, "Ad five"}, CIdName{6, "Ad six"}}) {
    rows.Row("INSERT INTO advertisers (ad_id, ad_name)", {ad.id, ad.name});
  }
  // Orders 50 and 51 belong to advertiser 5, and order 60 belongs to advertiser 6.
  for (const CIdPair order : {CIdPair{50, 5}, CIdPair{51, 5}, CIdPair{60, 6}}) {
    rows.Row("INSERT INTO orders (order_id, ad_id, order_name, order_paid, order_active)",
             {order.id, order.other, "Order " + std::to_string(order.id), 0, -1});
  }
  const CDbValue top;  // NULL: a top-level page
  // Page 7 hangs under top page 1, with 10 and 12 under 7, 11 under 10 and 13 under 12. Pages 8
  // and 9 name each other as master, a cycle with no top.
  const std::pair<int, CDbValue> pages[] = {{1, top}, {7, 1},   {10, 7}, {11, 10}, {12, 7},
                                            {13, 12}, {2, top}, {8, 9},  {9, 8}};
  for (const auto& [id, master] : pages) {
    rows.Row(
        "INSERT INTO pages (page_id, page_master_id, page_category_id, page_code_name, page_name)",
        {id, master, 15, "p" + std::to_string(id), "Page " + std::to_string(id)});
  }
  const struct {
    int id;
    int page;
    const char* name;
  } zones[] = {{100, 1, "Zone top"},     {170, 7, "Zone seven"}, {111, 11, "Zone eleven"},
               {120, 12, "Zone twelve"}, {102, 2, "Zone two"},   {108, 8, "Zone eight"}};
  for (const auto& zone : zones) {
    rows.Row(
        "INSERT INTO zones (zone_id, page_id, page_position_id, zone_code_name, zone_name, "
        "zone_master_zones_active)",
        {zone.id, zone.page, 1, "z" + std::to_string(zone.id), zone.name, 0});
  }
  const struct {
    int id;
    int zone;
    int order;
  } campaigns[] = {{500, 111, 50}, {501, 102, 50}, {600, 170, 60}};
  for (const auto& campaign : campaigns) {
    rows.Row(
        "INSERT INTO campaigns (camp_id, zone_id, order_id, camp_type_id, camp_sub_zones_active, "
        "camp_impr_count)",
        {campaign.id, campaign.zone, campaign.order, 50, 0, 1000});
  }
  // Only banner 905 records a writer, kOrder50Page10; every other banner carries 0.
  for (const int id : {900, 901, 902, 903, 904, 905}) {
    rows.Row("INSERT INTO banners (banner_id, banner_type_id, banner_flag_id, banner_name, writer_id)",
             {id, 1, 0, "Banner " + std::to_string(id), id == 905 ? kOrder50Page10 : 0});
  }
  const struct {
    int object;
    int type;
    int banner;
  } weights[] = {{50, 3, 901}, {500, 2, 902}, {501, 2, 903}, {600, 2, 904}};
  for (const auto& weight : weights) {
    rows.Row("INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight)",
             {weight.object, weight.type, weight.banner, 1});
  }
  const CIdName logins[] = {{kGlobal, "global"},
                            {kReader5, "reader5"},
                            {kAllOrders, "allorders"},
                            {kPage7, "page7"},
                            {kOrder50Page10, "order50page10"},
                            {kPage9, "page9"},
                            {kNulls, "nulls"},
                            {kNoRows, "norows"},
                            {kAllAdvertisers, "alladvertisers"},
                            {kOrderMix, "ordermix"},
                            {kAllPages50, "allpages50"},
                            {kPage13, "page13"}};
  for (const CIdName login : logins) {
    rows.Row("INSERT INTO logins (login_id, login_name, login_password)",
             {login.id, login.name, "x"});
  }
  // A default CDbValue is NULL, so kNulls gets rows whose perm_binary is NULL, while kNoRows gets
  // no permission row at all.
  const CDbValue null;
  const struct {
    int login;
    int permType;
    int objectId;
    int objectType;
    CDbValue rights;
  } grants[] = {
      {kGlobal, 1, -1, 0, 14},     {kReader5, 2, 5, 5, 16},         {kAllOrders, 3, -1, 3, 14},
      {kPage7, 4, 7, 6, 14},       {kOrder50Page10, 3, 50, 3, 14},  {kOrder50Page10, 4, 10, 6, 16},
      {kPage9, 4, 9, 6, 16},       {kNulls, 1, -1, 0, null},        {kNulls, 2, 5, 5, null},
      {kNulls, 2, 6, 5, 16},       {kAllAdvertisers, 2, -1, 5, 14}, {kOrderMix, 2, 5, 5, 16},
      {kOrderMix, 3, 50, 3, 16},   {kOrderMix, 3, 60, 3, 14},       {kAllPages50, 3, 50, 3, 14},
      {kAllPages50, 4, -1, 6, 16}, {kPage13, 4, 13, 6, 16}};
  for (const auto& grant : grants) {
    rows.Row(
        "INSERT INTO login_permissions (login_id, perm_type_id, object_id, object_type_id, "
        "perm_binary)",
        {grant.login, grant.permType, grant.objectId, grant.objectType, grant.rights});
  }
  // All inserts above run here as one Execute.
  rows.Run(root);
}

// The request starts empty, and WithCaller sets its caller before the context is built from it.
// The scope receives the extension's contexts and this context.
CTestCommand::CTestCommand(CAdminExtension* extension, const std::string& loginName)
    : m_request(""), m_context(WithCaller(&m_request, loginName)), m_scope(extension->Contexts(), &m_context) {}

void CRightsTest::SetUp() {
  m_root = std::make_unique<CAdminTestRoot>(GetParam());
  // The inventory is written before the extension is created.
  AddRightsInventory(m_root.get());
  m_extension = std::make_unique<CAdminExtension>();
}

void CRightsTest::TearDown() {
  // Released in the reverse of SetUp's order: first the extension, then the root.
  m_extension.reset();
  m_root.reset();
}

}  // namespace velmora::admin_testing
