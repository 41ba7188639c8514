#include "admin/stats/stat_commands.h"

#include "admin/core/base/row_reading.h"
#include "admin/core/request/request_cookies.h"
#include "admin/stats/stat_form.h"
#include "admin/stats/stat_report.h"

namespace velmora {
namespace {

// The arguments of the commands (command_args.h).
CCommandFields StatFields() {
  return {ShortArg("ObjectTypeId", "-1"), LongArg("AdId", "-1"),    LongArg("OrderId", "-1"), LongArg("ZoneId", "-1"),
          TextArg("StatFromDt", "~"),     TextArg("StatToDt", "~"), LongArg("ObjectId", "-1")};
}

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
    : CObjectCommands(table, services, {TEXT_ID_STATISTICS, "", ""}, StatFields()),
      m_services(services),
      m_lookups(lookups) {
  const auto objectId = [](const CStatPage& page) { return page.record.m_lObjectId; };
  // Any right on advertisers, orders or pages (or the global right) opens
  // the form.
  const Rule statistics =
      Rule::Own([this](const CAdminRequest& request, const CStatPage&) { return m_rights.AnyRights(request) > 0; });
  AddCommands({
      Command{.name = "Stat", .rights = statistics},
      Command{.name = "SelectObjectType", .args = {"ObjectTypeId"}, .rights = statistics},
      Command{.name = "ShowAdvertiserStat",
              .args = {"AdId", "StatFromDt", "StatToDt"},
              .rights = Rule::On(qvObjectTypeAdvertiser, objectId, CNeed::kSee)},
      Command{.name = "ShowOrderStat",
              .args = {"OrderId", "StatFromDt", "StatToDt"},
              .rights = Rule::On(qvObjectTypeOrder, objectId, CNeed::kSee)},
      Command{.name = "ShowZoneStat",
              .args = {"ZoneId", "StatFromDt", "StatToDt"},
              .rights = Rule::On(qvObjectTypeZone, objectId, CNeed::kSee)},
      // A refused delete deletes nothing and answers with an empty body.
      Command{.name = "DeleteStat",
              .args = {"ObjectId", "ObjectTypeId"},
              .rights = Rule::Own([this](const CAdminRequest& request, const CStatPage& page) {
                return MayDeleteStat(request, page.record);
              }),
              .answer = [this](Call& call) { DeleteStat(call); },
              .refusal = CRefusal::kNothing,
              .writes = true},
  });
}

CStatPage CStatCommands::Bind(CHttpServerContext* /*pCtxt*/, const CCommandArgs& args, CCommandUse /*use*/) {
  CStatPage page;
  if (args.Takes("ObjectId")) {
    page.record = CStatRecord{args.Long("ObjectId"), static_cast<uint8_t>(args.Short("ObjectTypeId"))};
    return page;
  }
  if (args.Takes("ObjectTypeId")) {
    if (args.Short("ObjectTypeId") >= 0)
      page.record.m_bObjectTypeId = static_cast<uint8_t>(args.Short("ObjectTypeId"));
    return page;
  }
  for (const auto& [field, type] : {std::pair{"AdId", qvObjectTypeAdvertiser},
                                    std::pair{"OrderId", qvObjectTypeOrder}, std::pair{"ZoneId", qvObjectTypeZone}}) {
    if (!args.Takes(field)) continue;
    page.record = CStatRecord{args.Long(field), type};
    page.period = ReadStatPeriod(args.Text("StatFromDt"), args.Text("StatToDt"));
    page.report = IsStatPeriodUsable(page.period);
  }
  return page;
}

// The manage right on the object itself: a right on all orders does not
// reach a zone's or an advertiser's statistics. The rows of a zone, a page
// or an advertiser count the deliveries of many orders, so they also need
// the manage right on all orders. Types that name no object have no
// statistics to delete.
bool CStatCommands::MayDeleteStat(const CAdminRequest& request, const CStatRecord& record) {
  const uint8_t type = record.m_bObjectTypeId;
  if (type < qvObjectTypeZone || type > qvObjectTypePage) return false;
  if (!CanManage(m_rights.GetObjectRights(request, LOGIN_ID_CURRENT, record.m_lObjectId, type, PermTypeOf(type)))) {
    return false;
  }
  const bool coversOrders = type == qvObjectTypeZone || type == qvObjectTypePage || type == qvObjectTypeAdvertiser;
  return !coversOrders ||
         CanManage(m_rights.GetObjectRights(request, LOGIN_ID_CURRENT, -1, qvObjectTypeOrder, PERM_TYPE_ORDERS));
}

std::string CStatCommands::Page(const Call& call) {
  const CAdminRequest request{call.pCtxt, call.context};
  const CStatPage& page = call.record;
  CStatForm form(m_services, request);
  bool reportShown = false;
  bool reportEmpty = false;
  return m_page.Page(
      call.Request(), call.code, [&] { return form.GetStatForm(page.record, page.period); },
      [&] {
        if (!page.report) return std::string();
        std::string report =
            CStatReport(m_services, m_lookups, request, page.period.period).GetStatReport(page.record);
        reportShown = !report.empty();
        // No object asked for (id -1) shows no report either, and needs no
        // word on why.
        reportEmpty = report.empty() && page.record.m_lObjectId >= 0;
        return report;
      },
      [&] {
        // A report shown is something to see, though the picker above it
        // offers nothing (a zone a page's right reaches, whose campaigns'
        // orders the caller may not see).
        const bool nothingShown = (form.OffersNoObject() && !reportShown) || reportEmpty;
        if (!nothingShown) return RC_NONE;
        // An empty picker would list no object of the type, an empty report
        // nothing of its object, to any caller when there are no rows.
        const int32_t objectId = form.OffersNoObject() ? -1 : page.record.m_lObjectId;
        if (!HasStatistics(request, page.record.m_bObjectTypeId, objectId)) return RC_STATS_NONE_YET;
        return NothingShownCode(request, page.record.m_bObjectTypeId);
      });
}

bool CStatCommands::HasStatistics(const CAdminRequest& request, uint8_t objectType, int32_t objectId) {
  // Advertisers have no rows of their own: theirs are their orders'.
  const bool advertiser = objectType == qvObjectTypeAdvertiser;
  std::string sql = "SELECT object_id FROM stats WHERE object_type_id=?";
  CDbParams args{static_cast<int32_t>(advertiser ? qvObjectTypeOrder : objectType)};
  if (objectId >= 0) {
    sql += advertiser ? " AND object_id IN (SELECT order_id FROM orders WHERE ad_id=?)" : " AND object_id=?";
    args.push_back(objectId);
  }
  CAdoRecordset recordset(&request.Connection());
  // A failed look is no proof of none: the page then says what rights say.
  return !OpenRows(&recordset, request.Connection(), sql + " LIMIT 1", args) || !recordset.IsEOF();
}

int32_t CStatCommands::NothingShownCode(const CAdminRequest& request, uint8_t objectType) {
  // Zones are narrowed to the campaigns of the orders the caller sees,
  // advertisers and orders to the campaigns in the zones it sees.
  if (objectType == qvObjectTypeZone) {
    return m_rights.SeesAnyAdvertiser(request) ? RC_STATS_NONE_SHOWN : RC_STATS_NONE_SHOWN_WITHOUT_ADVERTISERS;
  }
  return m_rights.SeesAnyPage(request) ? RC_STATS_NONE_SHOWN : RC_STATS_NONE_SHOWN_WITHOUT_PAGES;
}

void CStatCommands::DeleteStat(Call& call) {
  const CStatRecord& record = call.record.record;
  const int32_t code = DbDeleteStat(*call.context.m_pConnection, record);
  if (const char* page = ModifyPage(record.m_bObjectTypeId); page != nullptr) {
    Redirect(call.pCtxt, call.Request().ScriptUrl() + page + std::to_string(record.m_lObjectId) +
                             "&ReturnCodeId=" + std::to_string(code == 0 ? RC_STATS_DELETED : code));
  }
}

}  // namespace velmora
