#include "admin/stats/stat_commands.h"

#include "admin/core/frame/command_frame.h"
#include "admin/core/request/request_cookies.h"
#include "admin/stats/stat_form.h"
#include "admin/stats/stat_report.h"

namespace velmora {
namespace {

const std::string kNoPart;

// The page an object's statistics were deleted from; null for the objects
// that have none to go back to.
const char* ModifyPage(uint8_t objectType) {
  switch (objectType) {
    case qvObjectTypeCampaign: return "?ModifyCampaign?CampId=";
    case qvObjectTypeOrder: return "?ModifyOrder?OrderId=";
    case qvObjectTypeBanner: return "?ModifyBanner?BannerId=";
    default: return nullptr;
  }
}

// The permission type the rights of an object type are asked with.
uint8_t PermTypeOf(uint8_t objectType) {
  switch (objectType) {
    case qvObjectTypeAdvertiser: return PERM_TYPE_ADVERTISERS;
    case qvObjectTypeOrder: return PERM_TYPE_ORDERS;
    case qvObjectTypePage: return PERM_TYPE_PAGES;
    default: return 0;
  }
}

}  // namespace

CStatCommands::CStatCommands(CHttpServer& table, const CPageServices& services, CLookups& lookups)
    : CCommandGroup(table, services),
      m_services(services),
      m_lookups(lookups),
      m_page(services, {TEXT_ID_STATISTICS, "", ""}) {
  const auto showArgs = [](const char* idName) {
    return std::vector<ArgSpec>{LongArg(idName, "-1"), TextArg("StatFromDt", "~"), TextArg("StatToDt", "~")};
  };
  AddCommand("Stat", &CStatCommands::Stat, {});
  AddCommand("SelectObjectType", &CStatCommands::SelectObjectType, {ShortArg("ObjectTypeId", "-1")});
  AddCommand("ShowAdvertiserStat", &CStatCommands::ShowAdvertiserStat, showArgs("AdId"));
  AddCommand("ShowOrderStat", &CStatCommands::ShowOrderStat, showArgs("OrderId"));
  AddCommand("ShowZoneStat", &CStatCommands::ShowZoneStat, showArgs("ZoneId"));
  AddCommand("DeleteStat", &CStatCommands::DeleteStat, {LongArg("ObjectId", "-1"), ShortArg("ObjectTypeId", "-1")},
             CommandEffect::kWrites);
}

void CStatCommands::Stat(CHttpServerContext* pCtxt) {
  CCommandFrame frame(m_contexts, pCtxt);
  FormPage(pCtxt, CStatRecord());
}

void CStatCommands::SelectObjectType(CHttpServerContext* pCtxt, int16_t nObjectTypeId) {
  CCommandFrame frame(m_contexts, pCtxt);
  CStatRecord record;
  if (nObjectTypeId >= 0) record.m_bObjectTypeId = static_cast<uint8_t>(nObjectTypeId);
  FormPage(pCtxt, record);
}

void CStatCommands::FormPage(CHttpServerContext* pCtxt, const CStatRecord& record) {
  CStatForm form(m_services, pCtxt);
  if (form.StatisticsAccess() <= 0) {
    *pCtxt << m_page.RefusedPage(pCtxt);
    return;
  }
  *pCtxt << m_page.Page(
      pCtxt, RC_NONE, [&] { return form.GetStatForm(record, CStatPeriod()); }, [] { return kNoPart; });
}

void CStatCommands::ShowAdvertiserStat(CHttpServerContext* pCtxt, int32_t lAdId, const std::string& statFromDt,
                                       const std::string& statToDt) {
  ReportPage(pCtxt, CStatRecord{lAdId, qvObjectTypeAdvertiser}, PERM_TYPE_ADVERTISERS, statFromDt, statToDt);
}

void CStatCommands::ShowOrderStat(CHttpServerContext* pCtxt, int32_t lOrderId, const std::string& statFromDt,
                                  const std::string& statToDt) {
  ReportPage(pCtxt, CStatRecord{lOrderId, qvObjectTypeOrder}, PERM_TYPE_ORDERS, statFromDt, statToDt);
}

void CStatCommands::ShowZoneStat(CHttpServerContext* pCtxt, int32_t lZoneId, const std::string& statFromDt,
                                 const std::string& statToDt) {
  ReportPage(pCtxt, CStatRecord{lZoneId, qvObjectTypeZone}, 0, statFromDt, statToDt);
}

void CStatCommands::ReportPage(CHttpServerContext* pCtxt, const CStatRecord& record, uint8_t permType,
                               const std::string& statFromDt, const std::string& statToDt) {
  CCommandFrame frame(m_contexts, pCtxt);
  const CStatPeriod period{ParseStatBound(statFromDt), ParseStatBound(statToDt)};
  if (m_rights.GetObjectRights(pCtxt, LOGIN_ID_CURRENT, record.m_lObjectId, record.m_bObjectTypeId, permType) <= 0) {
    *pCtxt << m_page.RefusedPage(pCtxt);
    return;
  }
  CStatForm form(m_services, pCtxt);
  CStatReport report(m_services, m_lookups, pCtxt, period);
  *pCtxt << m_page.Page(
      pCtxt, RC_NONE, [&] { return form.GetStatForm(record, period); },
      [&] { return report.GetStatReport(record); });
}

// The manage right on the object itself: a right on all orders does not
// reach a zone's or an advertiser's statistics. The rows of a zone, a page
// or an advertiser count the deliveries of many orders, so they also need
// the manage right on all orders. Types that name no object have no
// statistics to delete.
bool CStatCommands::MayDeleteStat(CHttpServerContext* pCtxt, const CStatRecord& record) {
  const uint8_t type = record.m_bObjectTypeId;
  if (type < qvObjectTypeZone || type > qvObjectTypePage) return false;
  if (!CanManage(m_rights.GetObjectRights(pCtxt, LOGIN_ID_CURRENT, record.m_lObjectId, type, PermTypeOf(type)))) {
    return false;
  }
  const bool coversOrders = type == qvObjectTypeZone || type == qvObjectTypePage || type == qvObjectTypeAdvertiser;
  return !coversOrders ||
         CanManage(m_rights.GetObjectRights(pCtxt, LOGIN_ID_CURRENT, -1, qvObjectTypeOrder, PERM_TYPE_ORDERS));
}

void CStatCommands::DeleteStat(CHttpServerContext* pCtxt, int32_t lObjectId, int16_t nObjectTypeId) {
  CCommandFrame frame(m_contexts, pCtxt);
  const CStatRecord record{lObjectId, static_cast<uint8_t>(nObjectTypeId)};
  if (!MayDeleteStat(pCtxt, record)) return;
  const uint8_t type = record.m_bObjectTypeId;
  const int32_t code = DbDeleteStat(m_contexts, pCtxt, record);
  if (const char* page = ModifyPage(type); page != nullptr) {
    Redirect(pCtxt, m_contexts.ScriptUrl() + page + std::to_string(lObjectId) +
                                 "&ReturnCodeId=" + std::to_string(code == 0 ? RC_STATS_DELETED : code));
  }
}

}  // namespace velmora
