// Writes the answer of every administration command, as each of several
// logins sees it, on a fresh demo database of each provider: the page
// dumps by which a change that must not alter any page, header, cookie or
// row is checked. Run it on the tree before the change and on the tree
// after it, and compare the two folders:
//
//   build-bench/bench/admin/admin_page_dump /tmp/dump-before   (old tree)
//   build-bench/bench/admin/admin_page_dump /tmp/dump-after    (new tree)
//   diff -r /tmp/dump-before /tmp/dump-after
//
// One file per provider and login, "<provider>-<login>.txt": each request
// (GET pages, POSTed writes with their refusals and errors, redirects) with
// its status line, header lines and body. Every login starts from the same
// database (db/common/demo.sql, its logins and some daily statistics) and
// runs the same requests in the same order, with the clock fixed and the
// random source scripted, so the dump of one tree is the same on every run.
// What still differs from run to run is blanked: the machine root's path,
// session identifiers, and the date-times the database wrote itself (the
// demo rows' write_dt).
//
// Header lines are listed by name (a Set-Cookie line by its cookie's name),
// lines of one name in the order they were sent: the order of different
// fields means nothing to a browser, so a change may add them in another.
//
// Optional second argument: "SQLite" or "PostgreSQL" for one provider.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "admin/administration.h"
#include "admin/core/request/login_sessions.h"
#include "admin/core/testing/admin_test_support.h"
#include "shared/db/sql_date.h"
#include "shared/log/clock.h"
#include "shared/random/random_source.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using admin_testing::CAdminTestRoot;
using admin_testing::CFakeRequest;

// The logins the requests run as; every one but the last has a session.
struct CDumpLogin {
  const char* name;
  int32_t loginId;  // LOGIN_ID_NONE: no session cookie
};

const CDumpLogin kLogins[] = {
    {"administrator", 0},   // global manage right
    {"advertiser", 21},     // manages advertiser 1 alone
    {"site", 23},           // manages page 3 and below, reads advertiser 2
    {"reader", 22},         // global read right
    {"nobody", LOGIN_ID_NONE},
};

// The logins, their rows of rights and some daily statistics, added to the
// demo inventory.
const char* const kFixtureRows[] = {
    "INSERT INTO logins (login_id, login_name, login_password, writer_id) VALUES "
    "(21, 'acme', '!none', 0), (22, 'reader', '!none', 0), (23, 'site', '!none', 0)",
    "INSERT INTO login_permissions (login_id, perm_type_id, object_id, object_type_id, perm_binary, writer_id) "
    "VALUES (21, 2, 1, 5, 14, 0)",
    "INSERT INTO login_permissions (login_id, perm_type_id, object_id, object_type_id, perm_binary, writer_id) "
    "VALUES (22, 1, -1, 0, 16, 0)",
    "INSERT INTO login_permissions (login_id, perm_type_id, object_id, object_type_id, perm_binary, writer_id) "
    "VALUES (23, 4, 3, 6, 14, 0)",
    "INSERT INTO login_permissions (login_id, perm_type_id, object_id, object_type_id, perm_binary, writer_id) "
    "VALUES (23, 2, 2, 5, 16, 0)",
};

struct CStatRow {
  int32_t objectId;
  int32_t objectType;
  const char* day;
  int32_t pages, images, clicks;
};

const CStatRow kStatRows[] = {
    {1, 5, "2026-03-01", 100, 90, 3}, {1, 5, "2026-03-02", 120, 100, 4}, {2, 5, "2026-03-01", 50, 40, 1},
    {1, 3, "2026-03-01", 100, 90, 3}, {3, 3, "2026-03-02", 50, 40, 1},   {1, 2, "2026-03-01", 100, 90, 3},
    {3, 2, "2026-03-02", 50, 40, 1},  {1, 4, "2026-03-01", 100, 90, 3},  {4, 4, "2026-03-02", 50, 40, 1},
    {1, 1, "2026-03-01", 100, 90, 3}, {4, 1, "2026-03-02", 50, 40, 1},   {1, 6, "2026-03-01", 100, 90, 3},
};

struct CStep {
  const char* method;   // "GET" or "POST"
  std::string query;    // the address's text after "?"
  std::string body;     // a POST's form body
  std::string cookies;  // cookies besides the session's
};

CStep Get(std::string query, std::string cookies = {}) { return {"GET", std::move(query), {}, std::move(cookies)}; }

// A form post that names its command in the field MfcISAPICommand, as the
// administration's forms do.
CStep Post(const std::string& command, const std::string& fields, std::string cookies = {}) {
  return {"POST", {}, "MfcISAPICommand=" + command + (fields.empty() ? "" : "&" + fields), std::move(cookies)};
}

// Every command: its pages, then its writes (a good one, failing ones,
// ones on objects out of a login's reach), in an order in which each
// write's object exists.
std::vector<CStep> Steps() {
  const std::string kWeightCookie = "LastBannerWeight=3_2_4";
  return {
      // The start page, the frame's errors, logon.
      Get(""), Get("ReturnCodeId=38"), Get("Default?ReturnCodeId=-5"), Get("default"), Get("NoSuchCommand"),
      Get("Advertiser?NoSuchArgument=1"), Get("Logon"), Get("Logon?LoginName=jane&ReturnCodeId=39"),
      Post("LogonUser", "LoginName=Administrator&LoginPassword=wrong", "Cookies=Enabled"),
      Post("LogonUser", "LoginName=Administrator&LoginPassword=Tumble"),
      Post("LogonUser", "LoginName=Administrator&LoginPassword=Tumble", "Cookies=Enabled"),
      Post("LogonUser", "LoginName=Administrator&LoginPassword=Tumble&RedirUrl=/admin.dll?Zone",
           "Cookies=Enabled; AdWizard=Off"),
      Post("LogonRaw", "LoginName=jane&LoginPassword=x&RedirUrl=/shop/cart.asp?item=4"),
      Post("LogonRaw", "LoginName=jane&LoginPassword=x"),
      // Users and permissions.
      Get("User"), Get("User?Position=2"), Get("ModifyUser?LoginId=0"), Get("ModifyUser?LoginId=21"),
      Get("ModifyUser?LoginId=999"), Get("Permission"), Get("Permission?Position=1"),
      Get("SelectUser?LoginId=23&PermTypeId=4"), Get("SelectUser?LoginId=21"), Get("SelectUser?LoginId=999&PermTypeId=2"),
      Get("ModifyPermission?LoginPermId=2"), Get("ModifyPermission?LoginPermId=999"),
      // The advertising objects' pages.
      Get("Advertiser"), Get("Advertiser?Position=1"), Get("ModifyAdvertiser?AdId=1"), Get("ModifyAdvertiser?AdId=2"),
      Get("ModifyAdvertiser?AdId=999"), Get("Order"), Get("Order?ReturnCodeId=4&Position=1"),
      Get("ModifyOrder?OrderId=1"), Get("ModifyOrder?OrderId=3&ReturnCodeId=34"), Get("ModifyOrder?OrderId=999"),
      Get("Campaign"), Get("Campaign?Position=3"), Get("ModifyCampaign?CampId=1"), Get("ModifyCampaign?CampId=3"),
      Get("ModifyCampaign?CampId=999"), Get("Banner"), Get("Banner?Position=99"), Get("ModifyBanner?BannerId=1"),
      Get("ModifyBanner?BannerId=4&ReturnCodeId=34"), Get("ModifyBanner?BannerId=999"),
      Get("PreviewBanner?BannerId=4"), Get("PreviewBanner?BannerId=999"), Get("BannerType"),
      Get("ModifyBannerType?BannerTypeId=1"), Get("ModifyBannerType?BannerTypeId=999"), Get("BannerWeight"),
      Get("BannerWeight?Position=2"), Get("ModifyBannerWeight?ObjectId=1&ObjectTypeId=3&BannerId=1"),
      Get("ModifyBannerWeight?ObjectId=3&ObjectTypeId=2&BannerId=4"),
      Get("ModifyBannerWeight?ObjectId=9&ObjectTypeId=2&BannerId=9"),
      // The site structure's pages.
      Get("Page"), Get("Page?Position=2"), Get("ModifyPage?PageId=1"), Get("ModifyPage?PageId=4"),
      Get("ModifyPage?PageId=999"), Get("ModifyPage?PageId=-1"), Get("PagePosition"),
      Get("ModifyPagePosition?PagePositionId=1"), Get("ModifyPagePosition?PagePositionId=999"), Get("Zone"),
      Get("ModifyZone?ZoneId=1"), Get("ModifyZone?ZoneId=7"), Get("ModifyZone?ZoneId=999"), Get("PageCapacity"),
      Get("ModifyPageCapacity?PageId=1"), Get("ModifyPageCapacity?PageId=3"), Get("PageCapacityDay"),
      Get("PageCapacityDay?Position=20"), Get("ModifyPageCapacityDay?PageId=1&PageCapacityHour=5"),
      Get("ModifyPageCapacityDay?PageId=1&PageCapacityHour=99"),
      // Statistics.
      Get("Stat"), Get("SelectObjectType?ObjectTypeId=5"), Get("SelectObjectType?ObjectTypeId=3"),
      Get("SelectObjectType?ObjectTypeId=1"), Get("SelectObjectType?ObjectTypeId=9"),
      Get("ShowAdvertiserStat?AdId=1&StatFromDt=2026-03-01&StatToDt=2026-03-31"), Get("ShowAdvertiserStat?AdId=-1"),
      Get("ShowOrderStat?OrderId=1&StatFromDt=2026-03-01&StatToDt=bad"),
      Get("ShowZoneStat?ZoneId=1&StatFromDt=2026-03-01+00:00&StatToDt=2026-03-31"),
      // The AdWizard, with the guide on for the pages after it.
      Get("AdWizardOn"), Get("Page", "AdWizard=On"), Get("Zone?ReturnCodeId=5", "AdWizard=On"),
      Get("Default?ReturnCodeId=38", "AdWizard=On"), Get("AdWizardRetrieve?ZoneId=1", "AdWizard=On"),
      Get("AdWizardRetrieve?ZoneId=-1", "AdWizard=On; LastZoneId=4"), Get("AdWizardRetrieve", "AdWizard=On"),
      Get("AdWizardOff", "AdWizard=On; LastStep=BannerType"), Get("AdWizardOff", "LastStep=AdWizardRetrieve"),
      Get("AdWizardOff", "LastStep=x<y"), Get("AdWizardFinish", "AdWizard=On"),
      // Advertisers: the writes.
      Post("AddAdvertiser", "AdId=-1&AdName=Dump+advertiser&AdDesc=Written+by+the+dump"),
      Post("AddAdvertiser", "AdId=-1&AdName=&AdDesc=x"), Post("AddAdvertiser", "AdId=-1&AdName=Acme+Outdoor"),
      Post("UpdateAdvertiser", "AdId=1&AdName=Acme+Outdoor+2&AdDesc="),
      Post("UpdateAdvertiser", "AdId=2&AdName=Blue+Harbor+Travel&AdDesc=Changed"),
      Post("UpdateAdvertiser", "AdId=999&AdName=Nobody"), Post("UpdateAdvertiser", "AdId=1&AdName=Blue+Harbor+Travel"),
      Post("DeleteAdvertiser", "AdId=999"),
      // Banner types.
      Post("AddBannerType", "BannerTypeId=-1&BannerTypeName=Dump+type&BannerTypeWidth=10&BannerTypeHeight=20"),
      Post("AddBannerType", "BannerTypeName=No+width"), Post("AddBannerType", "BannerTypeName=No+height&BannerTypeWidth=5"),
      Post("UpdateBannerType", "BannerTypeId=3&BannerTypeName=Rectangle&BannerTypeWidth=300&BannerTypeHeight=250"),
      Post("UpdateBannerType", "BannerTypeId=999&BannerTypeName=None&BannerTypeWidth=1&BannerTypeHeight=1"),
      Post("DeleteBannerType", "BannerTypeId=999"),
      // Orders.
      Post("AddOrder", "OrderId=-1&OrderName=Dump+order&AdId=1&OrderPaid=on&OrderActive=on"),
      Post("AddOrder", "OrderId=-1&OrderName=Other+order&AdId=2"), Post("AddOrder", "OrderName=No+advertiser"),
      Post("AddOrder", "OrderName=Acme+spring&AdId=1"),
      Post("UpdateOrder", "OrderId=2&OrderName=Acme+evergreen&OrderDesc=Changed&AdId=1&OrderActive=on"),
      Post("UpdateOrder", "OrderId=2&OrderName=Acme+evergreen&AdId=2"),
      Post("UpdateOrder", "OrderId=3&OrderName=Blue+Harbor+summer&AdId=2&OrderPaid=on"),
      Post("UpdateOrder", "OrderId=999&OrderName=None&AdId=1"),
      // Campaigns.
      Post("AddCampaign",
           "CampId=-1&ZoneId=1&CampTypeId=10&OrderId=1&CampSubZonesActive=on&CampFromDt=2026-01-01&"
           "CampToDt=2026-12-31&CampFromTm=08:00&CampToTm=18:30&CampImprCount=1000&CampWeekday=62&"
           "CampPriority=3&CampDesc=Dump+campaign"),
      Post("AddCampaign", "ZoneId=5&CampTypeId=50&OrderId=3&CampImprCount=0"),
      Post("AddCampaign", "ZoneId=1&OrderId=1&CampFromDt=2026-13-01&CampImprCount=1"),
      Post("AddCampaign", "ZoneId=999&OrderId=1"), Post("AddCampaign", "ZoneId=1&OrderId=1&CampImprCount=-5"),
      Post("UpdateCampaign", "CampId=4&ZoneId=2&CampTypeId=50&OrderId=2&CampImprCount=0&CampDesc=Changed"),
      Post("UpdateCampaign", "CampId=5&ZoneId=5&CampTypeId=30&OrderId=3&CampImprCount=10"),
      Post("UpdateCampaign", "CampId=999&ZoneId=1&OrderId=1&CampImprCount=0"),
      // Banners.
      Post("AddBanner",
           "BannerId=-1&BannerName=Dump+banner&BannerTypeId=1&BannerFlagId=2&BannerImageUrl=/i.gif&"
           "BannerRedirUrl=http://example.com/&BannerHtml=%3CB%3Edump%3C/B%3E"),
      Post("AddBanner", "BannerName=No+markup&BannerTypeId=1&BannerFlagId=0"),
      Post("AddBanner", "BannerName=No+type&BannerHtml=x"),
      Post("UpdateBanner", "BannerId=1&BannerName=Acme+full+banner&BannerTypeId=1&BannerFlagId=3&BannerHtml=%3CI%3E"),
      Post("UpdateBanner", "BannerId=4&BannerName=Blue+Harbor+full+banner&BannerTypeId=1&BannerFlagId=2&BannerHtml=x"),
      Post("UpdateBanner", "BannerId=999&BannerName=None&BannerTypeId=1&BannerHtml=x"),
      // Banner weights.
      Post("AddBannerWeight", "Object=2_3&BannerId=4&BannerWeight=10&BannerWeightFromDt=2026-01-01"),
      Post("AddBannerWeight", "Object=1_3&BannerId=1&BannerWeight=5"),
      Post("AddBannerWeight", "Object=1_2&BannerId=1&BannerWeight=-1"),
      Post("AddBannerWeight", "Object=999_2&BannerId=1&BannerWeight=5"),
      Post("AddBannerWeight", "Object=1_3&BannerId=4&BannerWeight=5&BannerWeightFromTm=25:00"),
      Post("UpdateBannerWeight", "Object=3_2&BannerId=4&BannerWeight=80", kWeightCookie),
      Post("UpdateBannerWeight", "Object=1_3&BannerId=1&BannerWeight=80", "LastBannerWeight=1_3_1"),
      Post("UpdateBannerWeight", "Object=3_2&BannerId=4&BannerWeight=80", "LastBannerWeight=9_2_9"),
      Post("UpdateBannerWeight", "Object=3_2&BannerId=4&BannerWeight=80"),
      // Pages, page positions, zones and capacities.
      Post("AddPage", "PageId=-1&PageName=Dump+page&PageCodeName=dump_page&PageMasterId=3&PageCategoryId=1&"
                      "CreateZones=on"),
      Post("AddPage", "PageName=Top+page&PageCodeName=top_page&PageMasterId=-1&PageCategoryId=1"),
      Post("AddPage", "PageName=Home&PageCodeName=x&PageCategoryId=1&CreateZones=on"),
      Post("AddPage", "PageName=No+category&PageCodeName=no_category&PageCategoryId=999"),
      Post("UpdatePage", "PageId=4&PageName=Sports+results&PageCodeName=sports_results&PageMasterId=3&"
                         "PageCategoryId=1"),
      Post("UpdatePage", "PageId=3&PageName=Sports&PageCodeName=sports&PageMasterId=4&PageCategoryId=1"),
      Post("UpdatePage", "PageId=2&PageName=News&PageCodeName=news&PageMasterId=3&PageCategoryId=1"),
      Post("UpdatePage", "PageId=999&PageName=None&PageCodeName=none&PageCategoryId=1"),
      Post("AddPagePosition", "PagePositionId=-1&PagePositionName=Dump+position&PagePositionWidth=10&"
                              "PagePositionHeight=10&CreateZones=on"),
      Post("AddPagePosition", "PagePositionName=Top+banner&PagePositionWidth=1&PagePositionHeight=1"),
      Post("AddPagePosition", "PagePositionName=No+size&CreateZones=on"),
      Post("UpdatePagePosition", "PagePositionId=3&PagePositionName=Box&PagePositionWidth=300&"
                                 "PagePositionHeight=250"),
      Post("UpdatePagePosition", "PagePositionId=999&PagePositionName=None&PagePositionWidth=1&PagePositionHeight=1"),
      Post("AddZone", "ZoneId=-1&ZoneName=Dump+zone&ZoneCodeName=dump_zone&PageId=4&PagePositionId=2&"
                      "ZoneMasterZonesActive=on"),
      Post("AddZone", "ZoneName=Home+zone&ZoneCodeName=home_zone&PageId=1&PagePositionId=2"),
      Post("AddZone", "ZoneName=No+code&PageId=4&PagePositionId=2"),
      Post("UpdateZone", "ZoneId=7&ZoneName=sports_results_top_banner&ZoneCodeName=sports_results_top_banner&"
                         "PageId=4&PagePositionId=1"),
      Post("UpdateZone", "ZoneId=7&ZoneName=Moved&ZoneCodeName=moved&PageId=1&PagePositionId=1"),
      Post("UpdateZone", "ZoneId=999&ZoneName=None&ZoneCodeName=none&PageId=4&PagePositionId=1"),
      Post("AddPageCapacity", "PageId=3&PageCapacitySun=1&PageCapacityMon=2&PageCapacityTue=3&PageCapacityWed=4&"
                              "PageCapacityThu=5&PageCapacityFri=6&PageCapacitySat=7"),
      Post("AddPageCapacity", "PageId=1&PageCapacitySun=1"), Post("AddPageCapacity", "PageId=4&PageCapacitySun=1"),
      Post("UpdatePageCapacity", "PageId=2&PageCapacitySun=9&PageCapacityMon=9&PageCapacityTue=9&"
                                 "PageCapacityWed=9&PageCapacityThu=9&PageCapacityFri=9&PageCapacitySat=9"),
      Post("UpdatePageCapacity", "PageId=4&PageCapacitySun=1&PageCapacityMon=1&PageCapacityTue=1&"
                                 "PageCapacityWed=1&PageCapacityThu=1&PageCapacityFri=1&PageCapacitySat=1"),
      Post("AddPageCapacityDay", "PageId=2&PageCapacityHour=7&PageCapacity=70"),
      Post("AddPageCapacityDay", "PageId=1&PageCapacityHour=7&PageCapacity=70"),
      Post("AddPageCapacityDay", "PageId=2&PageCapacityHour=24&PageCapacity=1"),
      Post("UpdatePageCapacityDay", "PageId=1&PageCapacityHour=8&PageCapacity=88"),
      Post("UpdatePageCapacityDay", "PageId=2&PageCapacityHour=9&PageCapacity=1"),
      // Users and permissions: the writes.
      Post("AddUser", "LoginId=-2&LoginName=dumpuser&LoginPassword=secret"),
      Post("AddUser", "LoginName=reader&LoginPassword=x"), Post("AddUser", "LoginName=nopassword"),
      Post("UpdateUser", "LoginId=22&LoginName=reader2&LoginPassword=y"),
      Post("UpdateUser", "LoginId=999&LoginName=none&LoginPassword=y"),
      Post("SetPermissions", "LoginPermId=-1&LoginId=22&PermTypeId=3&Object=1_3&Manage=on"),
      Post("SetPermissions", "LoginPermId=-1&LoginId=0&PermTypeId=1&Object=-1_0&Read=on"),
      Post("SetPermissions", "LoginPermId=-1&LoginId=22&PermTypeId=2&Object=999_5&Read=on"),
      Post("DeletePermission", "LoginPermId=999"),
      // Statistics: deleting them.
      Get("DeleteStat?ObjectId=1&ObjectTypeId=2"), Get("DeleteStat?ObjectId=4&ObjectTypeId=4"),
      Get("DeleteStat?ObjectId=1&ObjectTypeId=5"), Get("DeleteStat?ObjectId=1&ObjectTypeId=9"),
      Get("ModifyOrder?OrderId=1&ReturnCodeId=34"),
      // Deletes, after everything that needed their rows.
      Post("DeleteBannerWeight", "ObjectId=1&ObjectTypeId=3&BannerId=1"),
      Post("DeleteBannerWeight", "ObjectId=9&ObjectTypeId=3&BannerId=9"),
      Post("DeleteCampaign", "CampId=6"), Post("DeleteCampaign", "CampId=999"), Post("DeleteBanner", "BannerId=5"),
      Post("DeleteBanner", "BannerId=999"), Post("DeleteOrder", "OrderId=2"), Post("DeleteOrder", "OrderId=999"),
      Post("DeleteAdvertiser", "AdId=2"), Post("DeleteBannerType", "BannerTypeId=2"),
      Post("DeletePageCapacityDay", "PageId=1&PageCapacityHour=0"),
      Post("DeletePageCapacityDay", "PageId=1&PageCapacityHour=99"), Post("DeletePageCapacity", "PageId=2"),
      Post("DeletePageCapacity", "PageId=999"), Post("DeleteZone", "ZoneId=21"), Post("DeleteZone", "ZoneId=999"),
      Post("DeletePagePosition", "PagePositionId=999"), Post("DeletePage", "PageId=2"),
      Post("DeletePage", "PageId=999"), Post("DeletePermission", "LoginPermId=2"), Post("DeleteUser", "LoginId=0"),
      Post("DeleteUser", "LoginId=21"), Post("DeleteUser", "LoginId=999"),
      // The reload (no service answers here), then logout.
      Get("ReInitAllData"), Get("Logout"),
  };
}

// What differs between two runs of the same tree.
std::string Blank(std::string text, const std::string& root) {
  for (size_t at = text.find(root); !root.empty() && at != std::string::npos; at = text.find(root, at)) {
    text.replace(at, root.size(), "<root>");
  }
  static const std::regex kSessionCookie("SessionId=[^;\\r\\n]+");
  static const std::regex kDateTime("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}");
  text = std::regex_replace(text, kSessionCookie, "SessionId=<session>");
  return std::regex_replace(text, kDateTime, "<date-time>");
}

bool RunScript(CAdminTestRoot& root, const fs::path& path) {
  std::ifstream in(path);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  root.Execute(text.str());
  return true;
}

// A fresh root of `dbKind` with the demo inventory and the dump's rows.
bool FillDatabase(CAdminTestRoot& root, int dbKind, const CDateTime& now) {
  const fs::path scripts = fs::path(admin_testing::SourceDir()) / "db";
  if (!RunScript(root, scripts / "common" / "demo.sql")) return false;
  if (dbKind == DB_KIND_POSTGRESQL && !RunScript(root, scripts / "postgresql" / "demo_sequences.sql")) return false;
  for (const char* sql : kFixtureRows) root.Execute(sql);
  for (const CStatRow& row : kStatRows) {
    root.Execute(
        "INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt, stat_page_count, "
        "stat_image_count, stat_click_count) VALUES (?, ?, 1, ?, ?, ?, ?)",
        {row.objectId, row.objectType, CDbValue(CDateTime::ParseIsoText(row.day)), row.pages, row.images,
         row.clicks});
  }
  for (const CDumpLogin& login : kLogins) {
    if (login.loginId == LOGIN_ID_NONE) continue;
    root.Execute("INSERT INTO login_sessions (login_id, session_id, session_last_access_dt) VALUES (?, ?, ?)",
                 {login.loginId, SessionKey(std::string("dump-") + login.name), CDbValue(now)});
  }
  return true;
}

std::string SessionCookie(const CDumpLogin& login) {
  return login.loginId == LOGIN_ID_NONE ? std::string() : std::string("SessionId=dump-") + login.name;
}

// What orders a header line: its field's name, for Set-Cookie with the
// cookie's name.
std::string HeaderKey(const std::string& line) {
  const std::string name = line.substr(0, line.find(':'));
  if (name != "Set-Cookie") return name;
  const size_t start = line.find_first_not_of(' ', name.size() + 1);
  return name + " " + line.substr(start, line.find('=', start) - start);
}

std::string SortedHeaderLines(const std::string& headers) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < headers.size();) {
    const size_t end = headers.find("\r\n", at);
    lines.push_back(headers.substr(at, end == std::string::npos ? std::string::npos : end + 2 - at));
    at = end == std::string::npos ? headers.size() : end + 2;
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const std::string& a, const std::string& b) { return HeaderKey(a) < HeaderKey(b); });
  std::string sorted;
  for (const std::string& line : lines) sorted += line;
  return sorted;
}

// One request through the extension's dispatch, as a browser of the
// administration's own pages sends it.
std::string Answer(CAdministration& administration, const CStep& step, const std::string& sessionCookie) {
  const bool post = std::string(step.method) == "POST";
  CFakeRequest request(step.query, 1, step.method, step.body);
  request.variables["QUERY_STRING"] = step.query;
  request.variables["REQUEST_METHOD"] = step.method;
  request.variables["SERVER_NAME"] = "localhost";
  request.variables["HTTP_HOST"] = "localhost";
  if (post) {
    request.variables["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
    request.variables["HTTP_ORIGIN"] = "http://localhost";
    request.variables["HTTP_SEC_FETCH_SITE"] = "same-origin";
  }
  std::string cookies = sessionCookie;
  if (!step.cookies.empty()) cookies += (cookies.empty() ? "" : "; ") + step.cookies;
  if (!cookies.empty()) request.variables["HTTP_COOKIE"] = cookies;
  administration.Extension().HttpExtensionProc(&request);
  return "status: " + request.status + "\n" + SortedHeaderLines(request.headers) + "\n" + request.body + "\n";
}

bool DumpLogin(int dbKind, const char* provider, const CDumpLogin& login, const fs::path& out) {
  CFixedClock clock(CDateTime::FromParts(2026, 3, 9, 10, 30, 0));
  SetClock(&clock);
  CScriptedRandom random({3, 7, 1, 10, 0, 5});
  SetRandomSource(&random);
  bool ok = false;
  {
    CAdminTestRoot root(dbKind);
    if (FillDatabase(root, dbKind, clock.Now())) {
      CAdministration administration;
      std::ofstream file(out / (std::string(provider) + "-" + login.name + ".txt"), std::ios::binary);
      const std::string session = SessionCookie(login);
      int number = 0;
      for (const CStep& step : Steps()) {
        file << "==== " << ++number << " " << step.method << " ?" << step.query;
        if (!step.body.empty()) file << " | " << step.body;
        if (!step.cookies.empty()) file << " | Cookie: " << step.cookies;
        file << "\n" << Blank(Answer(administration, step, session), root.Root());
      }
      ok = static_cast<bool>(file);
    }
  }
  SetRandomSource(nullptr);
  SetClock(nullptr);
  return ok;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  using namespace velmora;
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s <output folder> [SQLite|PostgreSQL]\n", argv[0]);
    return 1;
  }
  // The test support finds the database scripts and templates here.
  setenv("VELMORA_SOURCE_DIR", VELMORA_SOURCE_DIR, 0);
  const fs::path out = argv[1];
  fs::create_directories(out);
  const struct {
    int kind;
    const char* name;
  } providers[] = {{DB_KIND_SQLITE, "SQLite"}, {DB_KIND_POSTGRESQL, "PostgreSQL"}};
  for (const auto& provider : providers) {
    if (argc == 3 && std::string(argv[2]) != provider.name) continue;
    for (const CDumpLogin& login : kLogins) {
      if (!DumpLogin(provider.kind, provider.name, login, out)) {
        std::fprintf(stderr, "%s, %s: the dump could not be written\n", provider.name, login.name);
        return 1;
      }
      std::printf("%s, %s: %zu requests\n", provider.name, login.name, Steps().size());
    }
  }
  return 0;
}
