/*
 * Registers the campaign commands (list, add, update, delete, show) with their arguments, rights
 * rules and workers, and renders the campaign form and list. Bind turns a request's arguments into
 * a CCampaignRecord. The add and update workers pass it through CheckRecord, which looks up the
 * zone, order and type before it checks any value, and then write through CRecordTable with
 * kCampaignColumns; the update also runs the banner fit check first. Page starts the whole-list
 * count as a side query before it builds the form, then hands that count to GetCampaignList, whose
 * statements come from BuildCampaignListQuery. The constructor also attaches an order-embedded
 * list to the order page.
 */
#include "admin/advertising/campaigns.h"

#include <algorithm>

#include "admin/advertising/banner_fit.h"
#include "admin/advertising/campaign_list_query.h"
#include "admin/core/base/cookie_text.h"
#include "admin/core/base/form_dates.h"
#include "admin/core/base/form_fields.h"
#include "admin/core/base/page_text.h"
#include "admin/core/base/row_reading.h"
#include "shared/cookies/administration_cookies.h"

namespace velmora {
namespace {

// Carries RC_CAMPAIGN_NOT_FOUND as the code for a missing row in update, delete and load.
const CTableDef kCampaigns{"campaigns", "camp_id", "camp_id", RC_CAMPAIGN_NOT_FOUND, 0};
// What a campaign names, looked up by the add and update workers.
const CTableDef kCampaignZones{"zones", "zone_id", "zone_name", RC_CAMPAIGN_ZONE_MISSING, 0};
// Each definition carries the code CheckRecord returns when the id has no row; for example, an
// unknown OrderId answers RC_CAMPAIGN_ORDER_MISSING.
const CTableDef kCampaignOrders{"orders", "order_id", "order_name", RC_CAMPAIGN_ORDER_MISSING, 0};
const CTableDef kCampaignTypes{"campaign_types", "camp_type_id", "camp_type_name", RC_CAMPAIGN_TYPE_MISSING, 0};

// The arguments of the commands (command_args.h).
CCommandFields CampaignFields() {
  // An absent argument takes its default: -1 for ids and optional numbers, which Bind passes on
  // and the form and columns treat as no value, and "~" for texts. CampImprCount alone is a needed
  // number, tied to RC_CAMPAIGN_COUNT_NEGATIVE.
  return {LongArg("CampId", "-1"),
          LongArg("ZoneId", "-1"),
          ShortArg("CampTypeId", "50"),
          LongArg("OrderId", "-1"),
          TextArg("CampSubZonesActive", "~"),
          DateText(TextArg("CampFromDt", "~")),
          ShortArg("CampClientMaxCount", "-1"),
          DateText(TextArg("CampToDt", "~")),
          ShortArg("CampClientPeriodCount", "-1"),
          DateText(TextArg("CampFromTm", "~")),
          ShortArg("CampClientPeriodTime", "-1"),
          DateText(TextArg("CampToTm", "~")),
          NeededNumber(LongArg("CampImprCount", "-1"), RC_CAMPAIGN_COUNT_NEGATIVE),
          ShortArg("CampWeekday", "-1"),
          LongArg("CampPriority", "-1"),
          LongText(TextArg("CampDesc", "~"))};
}

// A date, a time of day, a number below 0 or an empty description that
// has no value is NULL.
const CRecordColumns<CCampaignRecord> kCampaignColumns{
    Key(NumberColumn("camp_id", &CCampaignRecord::m_lCampId)),
    NumberColumn("zone_id", &CCampaignRecord::m_lZoneId),
    NumberColumn("order_id", &CCampaignRecord::m_lOrderId),
    NumberColumn("camp_type_id", &CCampaignRecord::m_bCampTypeId),
    NumberColumn("camp_sub_zones_active", &CCampaignRecord::m_nCampSubZonesActive),
    DateColumn("camp_from_dt", &CCampaignRecord::m_dtCampFrom),
    DateColumn("camp_to_dt", &CCampaignRecord::m_dtCampTo),
    DateColumn("camp_from_tm", &CCampaignRecord::m_tmCampFrom),
    DateColumn("camp_to_tm", &CCampaignRecord::m_tmCampTo),
    OptionalNumberColumn("camp_weekday", &CCampaignRecord::m_lCampWeekday),
    OptionalNumberColumn("camp_client_max_count", &CCampaignRecord::m_nCampClientMaxCount),
    OptionalNumberColumn("camp_client_period_count", &CCampaignRecord::m_nCampClientPeriodCount),
    OptionalNumberColumn("camp_client_period_time", &CCampaignRecord::m_nCampClientPeriodTime),
    NumberColumn("camp_impr_count", &CCampaignRecord::m_lCampImprCount),
    OptionalNumberColumn("camp_priority", &CCampaignRecord::m_lCampPriority),
    OptionalTextColumn("camp_desc", &CCampaignRecord::m_strCampDesc)};

// A number the form shows: "" when it has no value.
std::string OptionalText(int32_t value) { return value < 0 ? std::string() : std::to_string(value); }

}  // namespace

CCampaignCommands::CCampaignCommands(CHttpServer& table, const CPageServices& services, CLookups& lookups,
                                     COrderCommands& orders)
    : CObjectCommands(table, services, {TEXT_ID_CAMPAIGNS, "Campaign", kCampaignListCookie}, CampaignFields()),
      m_lookups(lookups),
      m_orders(orders) {
  // Add and update take every field; the other commands take only the id and, for show, the return
  // code.
  const std::vector<std::string_view> fields = RecordFields();
  // A campaign belongs to an order and to a zone: writing needs a manage
  // bit on the order and a right on the zone, for the campaign as sent and,
  // when it is stored already, as stored, so that no campaign is taken from
  // an order or zone the caller may not change.
  const auto mayWrite = Rule::On(qvObjectTypeOrder, &CCampaignRecord::m_lOrderId, CNeed::kManage) &&
                        Rule::On(qvObjectTypeZone, &CCampaignRecord::m_lZoneId, CNeed::kSee);
  // The stored rule reads the order and zone from the campaign's row by its number, so rights
  // follow where the campaign is now and not only the ids posted. orderNeed lets update and delete
  // demand manage, while show needs only see.
  const auto stored = [this](CNeed orderNeed) {
    return Rule::OnStored(
               qvObjectTypeOrder,
               [this](const CAdminRequest& request, const CCampaignRecord& record) {
                 return m_lookups.GetCampaignOrderId(request, record.m_lCampId);
               },
               orderNeed) &&
           Rule::OnStored(
               qvObjectTypeZone,
               [this](const CAdminRequest& request, const CCampaignRecord& record) {
                 return m_lookups.GetCampaignZoneId(request, record.m_lCampId);
               },
               CNeed::kSee);
  };
  // The AdWizard goes on from the zone last written to, whatever came of it.
  const auto rememberZone = [](const CAdminRequest& request, const CCampaignRecord& record) {
    std::string line;
    // The default ZoneId -1 sets no cookie, and when AddSetCookie fails no header is added.
    if (record.m_lZoneId >= 0 && AddSetCookie(&line, kLastZoneIdCookie, std::to_string(record.m_lZoneId))) {
      request.pCtxt->AddHeader(line);
    }
  };
  // Update must pass both the rule on the posted record and the rule on the stored one; delete and
  // show check the stored one alone.
  AddCommands({
      // Some right on the advertiser side and some on the site side.
      Command{.name = "Campaign",
              .args = {"Position"},
              .use = CCommandUse::kList,
              .rights =
                  Rule::OrBelow(qvObjectTypeAdvertiser, CNeed::kSee) && Rule::OrBelow(qvObjectTypePage, CNeed::kSee)},
      Command{.name = "AddCampaign",
              .args = fields,
              .use = CCommandUse::kAdd,
              .rights = mayWrite,
              .worker = Worker(&CCampaignCommands::DbAddCampaign),
              .successCode = RC_CAMPAIGN_ADDED,
              .before = rememberZone},
      Command{.name = "UpdateCampaign",
              .args = fields,
              .use = CCommandUse::kUpdate,
              .rights = mayWrite && stored(CNeed::kManage),
              .worker = Worker(&CCampaignCommands::DbUpdateCampaign),
              .successCode = RC_CAMPAIGN_UPDATED,
              .before = rememberZone},
      Command{.name = "DeleteCampaign",
              .args = {"CampId"},
              .use = CCommandUse::kDelete,
              .rights = stored(CNeed::kManage),
              .worker = Worker(&CCampaignCommands::DbDeleteCampaign),
              .successCode = RC_CAMPAIGN_DELETED},
      Command{.name = "ModifyCampaign",
              .args = {"CampId", "ReturnCodeId"},
              .use = CCommandUse::kShow,
              .rights = stored(CNeed::kSee),
              .worker = Worker(&CCampaignCommands::DbLoadCampaign)},
  });
  // The order page's part is a record holding only the order id, at position 1 and embedded in the
  // order, so BuildCampaignListQuery checks the caller's rights on that order and yields empty
  // text when there are none.
  orders.AddPart([this](const CAdminRequest& request, int32_t orderId) {
    CCampaignRecord record;
    record.m_lOrderId = orderId;
    return GetCampaignList(request, record, 1, qvObjectTypeOrder);
  });
}

// With -1 as orderId this gives the caller's rights on all orders, as GetCampaignList and
// StartWholeListCount use it.
int32_t CCampaignCommands::OrderRights(const CAdminRequest& request, int32_t orderId) {
  return m_rights.GetObjectRights(request, LOGIN_ID_CURRENT, orderId, qvObjectTypeOrder, PERM_TYPE_ORDERS);
}

// Zone rights are read with permission type 0, the same call shape that BuildCampaignListQuery
// uses for a zone.
int32_t CCampaignCommands::ZoneRights(const CAdminRequest& request, int32_t zoneId) {
  return m_rights.GetObjectRights(request, LOGIN_ID_CURRENT, zoneId, qvObjectTypeZone, 0);
}

// Applies the same test as the mayWrite rule, for the form: manage on the order and any positive
// right on the zone.
bool CCampaignCommands::MayWrite(const CAdminRequest& request, int32_t orderId, int32_t zoneId) {
  return CanManage(OrderRights(request, orderId)) && ZoneRights(request, zoneId) > 0;
}

CCampaignRecord CCampaignCommands::Bind(CHttpServerContext* /*pCtxt*/, const CCommandArgs& args, CCommandUse use) {
  CCampaignRecord record;
  record.m_lCampId = args.Long("CampId");
  // List, delete and show commands send only the id, so every other field keeps the record's
  // defaults.
  if (!SendsRecord(use)) return record;
  record.m_lZoneId = args.Long("ZoneId");
  // Only the low 8 bits are kept: 300 becomes 44 and -1 becomes 255.
  record.m_bCampTypeId = static_cast<uint8_t>(args.Short("CampTypeId") & 0xFF);
  record.m_lOrderId = args.Long("OrderId");
  // Only the checkbox value "on" counts as set; it is stored as -1 and anything else as 0, the
  // only two values CheckRecord accepts.
  record.m_nCampSubZonesActive = args.Text("CampSubZonesActive") == "on" ? -1 : 0;
  record.m_dtCampFrom = ParseFormDay(args.Text("CampFromDt"));
  record.m_dtCampTo = ParseFormDay(args.Text("CampToDt"));
  record.m_tmCampFrom = ParseFormTime(args.Text("CampFromTm"));
  record.m_tmCampTo = ParseFormTime(args.Text("CampToTm"));
  // The weekday mask is read as a short, so it fits in 16 bits.
  record.m_lCampWeekday = args.Short("CampWeekday");
  record.m_nCampClientMaxCount = args.Short("CampClientMaxCount");
  record.m_nCampClientPeriodCount = args.Short("CampClientPeriodCount");
  record.m_nCampClientPeriodTime = args.Short("CampClientPeriodTime");
  record.m_lCampImprCount = args.Long("CampImprCount");
  record.m_lCampPriority = args.Long("CampPriority");
  record.m_strCampDesc = args.Given("CampDesc");
  return record;
}

std::string CCampaignCommands::Page(const Call& call) {
  // The count is started before the form is built, so it runs while the form is made; the list
  // lambda takes it by reference and picks it up at the end.
  CSideQuery<int32_t> wholeListCount = StartWholeListCount(call.Request());
  return m_page.Page(
      call.Request(), call.code, [&] { return GetCampaignForm(call.Request(), call.record); },
      [&] {
        return Parts(call) +
               GetCampaignList(call.Request(), call.record, call.position, qvObjectTypeAll, &wholeListCount);
      });
}

// The count reads every campaign (CountCampaignsWithTheirObjects): on the
// server database it joins them, on the file database it checks the
// objects they name. Either costs about as much as the rest of the page, so
// it runs beside the page as a side query.
CSideQuery<int32_t> CCampaignCommands::StartWholeListCount(const CAdminRequest& request) {
  // Rights on every order and every page: the list has no condition (see
  // BuildCampaignListQuery).
  if (OrderRights(request, -1) <= 0 ||
      m_rights.GetObjectRights(request, LOGIN_ID_CURRENT, -1, qvObjectTypePage, PERM_TYPE_PAGES) <= 0) {
    // The list gets conditions for this caller, so no whole-list count is needed, and an empty
    // side query is returned.
    return {};
  }
  // Runs CountCampaignsWithTheirObjects on a connection from m_contexts, apart from the page's
  // own.
  return StartSideQuery<int32_t>(m_contexts, request.context, &CountCampaignsWithTheirObjects);
}

// ---- Workers ----------------------------------------------------------------

int32_t CCampaignCommands::CheckRecord(const CAdminRequest& request, const CCampaignRecord& record) {
  // Zone, then order, then type: the first missing one decides. If both the zone and the type are
  // unknown, the answer is RC_CAMPAIGN_ZONE_MISSING.
  const struct {
    const CTableDef& table;
    int32_t id;
  } owners[] = {{kCampaignZones, record.m_lZoneId},
                {kCampaignOrders, record.m_lOrderId},
                {kCampaignTypes, record.m_bCampTypeId}};
  for (const auto& owner : owners) {
    if (const int32_t code = CRecordTable(request.context, owner.table).CheckExists(owner.id); code != 0) {
      return code;
    }
  }
  // Only 0 and -1 are accepted, the two values Bind can produce.
  if (record.m_nCampSubZonesActive != 0 && record.m_nCampSubZonesActive != -1) {
    return RC_CAMPAIGN_SUB_ZONES_INVALID;
  }
  const struct {
    const CDateTime& value;
    int32_t code;
  } dates[] = {{record.m_dtCampFrom, RC_CAMPAIGN_FROM_DATE_INVALID},
               {record.m_dtCampTo, RC_CAMPAIGN_TO_DATE_INVALID},
               {record.m_tmCampFrom, RC_CAMPAIGN_FROM_TIME_INVALID},
               {record.m_tmCampTo, RC_CAMPAIGN_TO_TIME_INVALID}};
  // Only a value whose status is kInvalid fails; a date or time left without a value passes.
  for (const auto& date : dates) {
    if (date.value.GetStatus() == CDateTime::kInvalid) return date.code;
  }
  // Reversal is checked only when both days are valid; a start without an end passes, while an end
  // a day before the start fails.
  if (record.m_dtCampFrom.IsValid() && record.m_dtCampTo.IsValid() && record.m_dtCampTo < record.m_dtCampFrom) {
    return RC_CAMPAIGN_DAYS_REVERSED;
  }
  // The default -1 fails here, so every stored campaign has a count of 0 or more.
  if (record.m_lCampImprCount < 0) return RC_CAMPAIGN_COUNT_NEGATIVE;
  // For the percent type the count is a share: 100 passes and 101 fails.
  if (record.m_bCampTypeId == qvCampTypePerc && record.m_lCampImprCount > 100) return RC_CAMPAIGN_PERCENT_TOO_HIGH;
  for (const int16_t cap :
       {record.m_nCampClientMaxCount, record.m_nCampClientPeriodCount, record.m_nCampClientPeriodTime}) {
    // -1 means no cap and is shown as empty text; -2 or lower fails.
    if (cap < -1) return RC_CAMPAIGN_CAP_NEGATIVE;
  }
  return 0;
}

int32_t CCampaignCommands::DbAddCampaign(const CAdminRequest& request, const CCampaignRecord& record) {
  // An invalid record is refused before anything is written.
  if (const int32_t code = CheckRecord(request, record); code != 0) return code;
  return CRecordTable(request.context, kCampaigns).Add(kCampaignColumns.Values(record));
}

int32_t CCampaignCommands::DbUpdateCampaign(const CAdminRequest& request, const CCampaignRecord& record) {
  if (const int32_t code = CheckRecord(request, record); code != 0) return code;
  // Runs only after the record checks pass, so a record that is invalid and also fails the fit
  // reports its own error first.
  if (const int32_t code =
          CheckWeightsFit(request.context, CampaignZoneFitQuestion(record.m_lCampId, record.m_lZoneId),
                          RC_CAMPAIGN_BANNERS_DO_NOT_FIT);
      code != 0) {
    return code;
  }
  return CRecordTable(request.context, kCampaigns).Update(record.m_lCampId, kCampaignColumns.Values(record));
}

int32_t CCampaignCommands::DbDeleteCampaign(const CAdminRequest& request, const CCampaignRecord& record) {
  // Passes banner_weights rows keyed by object_id under the campaign type along with the delete,
  // the same pattern the banner tests show removing a banner's weights.
  return CRecordTable(request.context, kCampaigns)
      .Delete(record.m_lCampId, {{"banner_weights", "object_id", 0, qvObjectTypeCampaign}});
}

int32_t CCampaignCommands::DbLoadCampaign(const CAdminRequest& request, CCampaignRecord* record) {
  return CRecordTable(request.context, kCampaigns).Load(kCampaignColumns, record);
}

// Both outputs are zeroed first, so a caller that ignores a false result, as the form does, shows
// 0 and 0.
bool CCampaignCommands::GetCampaignDelivered(const CAdminRequest& request, const CCampaignRecord& record,
                                             int32_t* viewed, int32_t* left) {
  *viewed = 0;
  *left = 0;
  // The stored campaign's type chooses the counter: clicks, image loads or
  // page views of its daily rows.
  const std::string sql =
      "SELECT (SELECT CASE WHEN c.camp_type_id=" + std::to_string(qvCampTypeClicks) +
      " THEN SUM(s.stat_click_count) WHEN c.camp_type_id=" + std::to_string(qvCampTypeImages) +
      " THEN SUM(s.stat_image_count) ELSE SUM(s.stat_page_count) END FROM stats s WHERE s.object_type_id=" +
      std::to_string(qvObjectTypeCampaign) + " AND s.stat_type_id=" + std::to_string(qvStatTypeDaily) +
      " AND s.object_id=c.camp_id) AS camp_viewed FROM campaigns c WHERE c.camp_id=?";
  CAdoConnection& connection = request.Connection();
  CAdoRecordset recordset(&connection);
  // Fails when the query fails or no row has the record's number; a new campaign has the number
  // -1.
  if (!OpenRows(&recordset, connection, sql, CDbParams{record.m_lCampId}) || recordset.IsEOF()) return false;
  CDbValue delivered;
  if (!recordset.GetFieldValue("camp_viewed", &delivered)) return false;
  // The sum is NULL when the campaign has no daily rows, and viewed then stays 0.
  if (!delivered.IsNull()) *viewed = delivered.AsLong();
  // The counter follows the stored row's type, while whether anything is left follows the record's
  // type. Only types below qvCampTypePerc get a remainder: a count of 500 with 120 viewed leaves
  // 380, and 600 viewed leaves 0, not -100.
  if (record.m_bCampTypeId < qvCampTypePerc) *left = std::max(record.m_lCampImprCount - *viewed, 0);
  return true;
}

// ---- Page parts -------------------------------------------------------------

std::string CCampaignCommands::GetCampaignTypeSelect(const CAdminRequest& request, uint8_t currentType, int32_t size,
                                                     int32_t maxTextLength) {
  CAdoConnection& connection = request.Connection();
  CAdoRecordset recordset(&connection);
  // A failed query or an empty type table gives empty text, so the form has no type picker.
  if (!OpenRows(&recordset, connection, "SELECT * FROM campaign_types ORDER BY camp_type_id ASC", {}) ||
      recordset.IsEOF()) {
    return {};
  }
  CSelectList select("CampTypeId", size, {}, SelectTextLimit(maxTextLength));
  for (; !recordset.IsEOF(); recordset.MoveNext()) {
    int32_t typeId = 0;
    CDbValue name;
    // A row that cannot be read ends the picker with the options already added.
    if (!ReadLong(recordset, "camp_type_id", &typeId) || !recordset.GetFieldValue("camp_type_name", &name)) break;
    // Image campaigns are not offered for new ones, but a campaign that has
    // the type keeps it.
    if (typeId == qvCampTypeImages && currentType != qvCampTypeImages) continue;
    // When the current type has no row, no option is selected.
    select.AddOption(typeId, name.AsText(), typeId == currentType);
  }
  return select.Finish();
}

std::string CCampaignCommands::GetCampaignForm(const CAdminRequest& request, const CCampaignRecord& record) {
  CHttpServerContext* pCtxt = request.pCtxt;
  // A caller who may not write this order and zone gets no form, only the list. For a new campaign
  // both ids are -1, so the rights asked for are those on all orders and zones.
  if (!MayWrite(request, record.m_lOrderId, record.m_lZoneId)) return {};
  std::string form = m_frame.LoadTemplate(pCtxt, AdminTemplate("Forms/Camp.htm"));
  FillFormFrame(&form, request.ScriptUrl(),
                CFormFrame{"AddCampaign", "UpdateCampaign", "Campaign", "CampId", record.m_lCampId});
  int32_t viewed = 0, left = 0;
  // The result is not checked: for a new or unreadable campaign, both counters stay 0.
  GetCampaignDelivered(request, record, &viewed, &left);
  FillPlaceholders(&form, {{"{ZoneSelect}", m_lookups.GetZoneSelect(request, record.m_lZoneId, 1, 255, true, nullptr)},
                           {"{OrderSelect}", m_orders.GetOrderSelect(request, record.m_lOrderId, 1, 255)},
                           {"{CampTypeSelect}", GetCampaignTypeSelect(request, record.m_bCampTypeId, 1, 255)},
                           {"{CampSubZonesActive}", CheckedText(record.m_nCampSubZonesActive != 0)},
                           {"{CampFromDt}", FormDayText(record.m_dtCampFrom)},
                           {"{CampToDt}", FormDayText(record.m_dtCampTo)},
                           {"{CampFromTm}", FormTimeText(record.m_tmCampFrom)},
                           {"{CampToTm}", FormTimeText(record.m_tmCampTo)},
                           {"{CampWeekday}", OptionalText(record.m_lCampWeekday)},
                           {"{CampClientMaxCount}", OptionalText(record.m_nCampClientMaxCount)},
                           {"{CampClientPeriodCount}", OptionalText(record.m_nCampClientPeriodCount)},
                           {"{CampClientPeriodTime}", OptionalText(record.m_nCampClientPeriodTime)},
                           {"{CampImprCount}", OptionalText(record.m_lCampImprCount)},
                           {"{CampPriority}", OptionalText(record.m_lCampPriority)},
                           {"{CampDesc}", HtmlEscape(record.m_strCampDesc)},
                           {"{DateFormat}", kFormDayFormat},
                           {"{TimeFormat}", kFormTimeFormat},
                           {"{CampViewed}", std::to_string(viewed)},
                           {"{CampLeft}", std::to_string(left)}});
  // Each weekday box as the mask holds its day (bit 2^d, 1 Sunday); no mask
  // ticks none.
  constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // Day d is bit 1 << d, so Sunday is 2 and Saturday 128. A mask of 6 ticks Sunday and Monday; bit
  // 1 is never read, and a negative mask ticks no box.
  for (int day = 1; day <= 7; ++day) {
    FillPlaceholder(&form, std::string("{CampWeekday") + kWeekdays[day - 1] + "}",
                    CheckedText(record.m_lCampWeekday >= 0 && (record.m_lCampWeekday & (1 << day)) != 0));
  }
  return form;
}

std::string CCampaignCommands::GetCampaignList(const CAdminRequest& request, const CCampaignRecord& record,
                                               int32_t position, uint8_t embeddingType,
                                               CSideQuery<int32_t>* wholeListCount) {
  CHttpServerContext* pCtxt = request.pCtxt;
  // These are the rights on all orders; each row ORs them with its own, so a caller who manages
  // all orders manages every row.
  const int32_t orderRights = OrderRights(request, -1);
  CListRequest list;
  // Embedded in a zone the zone id is passed, otherwise the order id, which the campaign's own
  // list ignores. False gives empty text, so no list is shown.
  if (!BuildCampaignListQuery(m_rights, request, request.Connection(), orderRights, embeddingType,
                              embeddingType == qvObjectTypeZone ? record.m_lZoneId : record.m_lOrderId, wholeListCount,
                              &list)) {
    return {};
  }
  list.listTemplate = m_frame.LoadTemplate(pCtxt, AdminTemplate("Lists/Camp.htm"));
  list.listCommand = "Campaign";
  list.position = position;
  list.embedded = embeddingType != qvObjectTypeAll;
  const std::string scriptUrl = request.ScriptUrl();
  return m_lists.BuildList(request, list, [&](CAdoRecordset& recordset, std::string* row) {
    int32_t ownRights = 0, subZones = 0;
    // perm_binary is the rights column that BuildCampaignListQuery adds; a value that cannot be
    // read counts as 0.
    ReadLong(recordset, "perm_binary", &ownRights);
    ReadLong(recordset, "camp_sub_zones_active", &subZones);
    const std::string campId = CellText(recordset, "camp_id");
    // A row the caller manages hides the read link; for any other row the read link leads to the
    // show command.
    const bool manage = CanManage(orderRights | ownRights);
    FillRowRights(row, orderRights | ownRights, scriptUrl, "Campaign", "CampId=" + campId);
    FillPlaceholders(row, {{"{DisplayReadHref}", manage ? "none" : "block"},
                           {"{ReadHref}", manage ? kHiddenLink : scriptUrl + "?ModifyCampaign?CampId=" + campId},
                           {"{CampId}", campId},
                           {"{ZoneName}", CellText(recordset, "zone_name")},
                           {"{ZoneHref}", scriptUrl + "?ModifyZone?ZoneId=" + CellText(recordset, "zone_id")},
                           {"{OrderName}", CellText(recordset, "order_name")},
                           {"{OrderHref}", scriptUrl + "?ModifyOrder?OrderId=" + CellText(recordset, "order_id")},
                           {"{CampSubZones}", BooleanImage(subZones != 0)},
                           {"{CampType}", CellText(recordset, "camp_type_name")},
                           {"{CampFromDt}", CellText(recordset, "camp_from_dt")},
                           {"{CampToDt}", CellText(recordset, "camp_to_dt")},
                           {"{CampFromTm}", CellTimeText(recordset, "camp_from_tm")},
                           {"{CampToTm}", CellTimeText(recordset, "camp_to_tm")},
                           {"{CampWeekday}", CellText(recordset, "camp_weekday")},
                           {"{CampMaxcount}", CellText(recordset, "camp_client_max_count")},
                           {"{CampPeriodCount}", CellText(recordset, "camp_client_period_count")},
                           {"{CampPeriodTime}", CellText(recordset, "camp_client_period_time")},
                           {"{CampCount}", CellText(recordset, "camp_impr_count")},
                           {"{CampPriority}", CellText(recordset, "camp_priority")},
                           {"{CampDesc}", CellText(recordset, "camp_desc")},
                           {"{WriterId}", CellText(recordset, "writer_id")},
                           {"{WriteDt}", CellText(recordset, "write_dt")},
                           {"{ChangeDt}", CellText(recordset, "change_dt")}});
  });
}

}  // namespace velmora
