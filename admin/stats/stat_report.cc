/*
 * Builds the nested statistics report of one advertiser, order or zone as HTML. GetStatReport
 * checks the caller's rights, notes the zones it may see and picks a top report. Each level runs
 * its query through QueryRows, and BuildSection fills a header and one template row per result,
 * calling the level's nested builder and putting what it returns into the row's {StatTwoText}.
 * Advertisers nest orders and then campaigns; orders nest campaigns; a zone nests its advertisers,
 * their orders, then the campaigns in that zone. m_parentPages holds the page total of the object
 * row filled last, which the campaign rows beneath it read for their share.
 */
#include "admin/stats/stat_report.h"

#include <map>

#include "admin/core/base/page_text.h"
#include "admin/core/base/row_reading.h"

namespace velmora {
namespace {

// Object levels are drawn from StatOne and campaign levels from StatTwo; a row's nested section
// replaces kStatTwoText inside that row.
constexpr const char* kStatOne = "Lists/StatOne.htm";
constexpr const char* kStatTwo = "Lists/StatTwo.htm";
constexpr std::string_view kStatTwoText = "{StatTwoText}";
constexpr const char* kCloseSection = "</TABLE>";

// Closes the table a section's header opened, so that every section ends
// inside the row it is nested in and the page after the report stands
// outside it. A level that contributed nothing opened nothing.
void CloseSection(std::string* section) {
  if (!section->empty()) *section += kCloseSection;
}

using CRowValues = CStatReport::CRowValues;

// Fills an advertiser or order row from its id and name columns and returns false when either
// cannot be read, which ends the level in QueryRows. For order 11 the href is
// "?ModifyOrder?OrderId=11", which BuildSection later prefixes with the script URL, and statTwoId
// is "order11".
bool ReadObjectRow(CAdoRecordset& recordset, const char* idColumn, const char* nameColumn, const char* page,
                   const char* idPrefix, uint8_t objectType, CRowValues* row) {
  int32_t id = 0;
  CDbValue name;
  if (!ReadLong(recordset, idColumn, &id) || !recordset.GetFieldValue(nameColumn, &name)) return false;
  row->name = name.AsText();
  row->href = page + std::to_string(id);
  row->statTwoId = idPrefix + std::to_string(id);
  row->object = CStatRecord{id, objectType};
  return true;
}

bool AdvertiserRow(CAdoRecordset& recordset, CRowValues* row) {
  return ReadObjectRow(recordset, "ad_id", "ad_name", "?ModifyAdvertiser?AdId=", "ad", qvObjectTypeAdvertiser,
                       row);
}

bool OrderRow(CAdoRecordset& recordset, CRowValues* row) {
  return ReadObjectRow(recordset, "order_id", "order_name", "?ModifyOrder?OrderId=", "order", qvObjectTypeOrder,
                       row);
}

// A campaign is shown as the zone it serves.
bool CampaignRow(CAdoRecordset& recordset, CRowValues* row) {
  int32_t campId = 0, zoneId = 0;
  CDbValue zoneName;
  if (!ReadLong(recordset, "camp_id", &campId) || !ReadLong(recordset, "zone_id", &zoneId) ||
      !recordset.GetFieldValue("zone_name", &zoneName)) {
    return false;
  }
  row->name = zoneName.AsText();
  row->href = "?ModifyZone?ZoneId=" + std::to_string(zoneId);
  row->statTwoId.clear();
  // The name and link are the zone's, but the figures are read for the campaign id.
  row->object = CStatRecord{campId, qvObjectTypeCampaign};
  return true;
}

}  // namespace

CStatReport::CStatReport(const CPageServices& services, CLookups& lookups, const CAdminRequest& request,
                         const CStatPeriod& period)
    : m_rights(services.rights),
      m_frame(services.frame),
      m_lookups(lookups),
      m_request(request),
      m_pCtxt(request.pCtxt),
      m_connection(request.Connection()),
      m_period(period) {}

std::string CStatReport::GetStatReport(const CStatRecord& record) {
  // Cleared so that a share in this report never uses a total left over from an earlier one.
  m_parentPages.reset();
  const uint8_t type = record.m_bObjectTypeId;
  if (type != qvObjectTypeAdvertiser && type != qvObjectTypeOrder && type != qvObjectTypeZone) return {};
  // A zone is checked with permission type 0; advertisers and orders are checked with their own
  // permission type.
  const uint8_t permType = type == qvObjectTypeAdvertiser ? PERM_TYPE_ADVERTISERS
                           : type == qvObjectTypeOrder    ? PERM_TYPE_ORDERS
                                                          : 0;
  // With no right on the object, the report is empty.
  if (m_rights.GetObjectRights(m_request, LOGIN_ID_CURRENT, record.m_lObjectId, type, permType) <= 0) return {};
  // The advertiser and order reports show only what lies in the zones the
  // caller may see, unless it may see all pages.
  m_permittedZones.reset();
  // Object id -1 asks for the right on all pages. Only when the caller lacks it are the advertiser
  // and order reports narrowed to the zones GetPermittedZoneIds returns. The zone report skips
  // this because the zone itself has already passed the check.
  if (type != qvObjectTypeZone &&
      m_rights.GetObjectRights(m_request, LOGIN_ID_CURRENT, -1, qvObjectTypePage, PERM_TYPE_PAGES) <= 0) {
    m_permittedZones = m_rights.GetPermittedZoneIds(m_request, LOGIN_ID_CURRENT, PERM_ANY);
  }
  std::string report;
  switch (type) {
    case qvObjectTypeAdvertiser: report = AdvertiserReport(record.m_lObjectId).text; break;
    case qvObjectTypeOrder: report = OrderReport(record.m_lObjectId).text; break;
    default: report = ZoneReport(record.m_lObjectId).text; break;
  }
  // Closes the top section's table so that the page after the report stays outside it.
  CloseSection(&report);
  return report;
}

// ---- The reports --------------------------------------------------------------

CStatReport::CSection CStatReport::AdvertiserReport(int32_t adId) {
  const CStatQuery query = StatAdvertiserQuery(adId, m_permittedZones);
  // Because top is set, the header's title is the first row's name. Each advertiser row nests that
  // advertiser's orders.
  CLevel level{true, false, {"block", "0", {}, "Advertisers"}, [this](const CRowValues& row) {
                 return Orders(row.object.m_lObjectId, row.name);
               }};
  return BuildSection(level, QueryRows(query.sql, query.args, AdvertiserRow));
}

CStatReport::CSection CStatReport::OrderReport(int32_t orderId) {
  const CStatQuery query = StatOrderQuery(orderId, m_permittedZones);
  CLevel level{true, false, {"block", "0", {}, "Orders"}, [this](const CRowValues& row) {
                 return Campaigns(row.object.m_lObjectId, row.name, "8", std::nullopt);
               }};
  return BuildSection(level, QueryRows(query.sql, query.args, OrderRow));
}

CStatReport::CSection CStatReport::ZoneReport(int32_t zoneId) {
  CZoneRecord zone;
  zone.m_lZoneId = zoneId;
  // A zone that cannot be loaded gives no report. The zone is a single row built here rather than
  // queried.
  if (m_lookups.DbLoadZone(m_request, &zone) != 0) return {};
  CRows top;
  top.rows.push_back({zone.m_strZoneName, "?ModifyZone?ZoneId=" + std::to_string(zoneId),
                      "zone" + std::to_string(zoneId), CStatRecord{zoneId, qvObjectTypeZone}});
  CLevel level{true, false, {"block", "0", {}, "Zones"}, [this, zoneId](const CRowValues& row) {
                 return ZoneAdvertisers(zoneId, row.name);
               }};
  return BuildSection(level, top);
}

// ---- The nested levels --------------------------------------------------------

CStatReport::CSection CStatReport::Orders(int32_t adId, const std::string& adName) {
  const CStatQuery query = StatOrdersQuery(adId, m_permittedZones);
  CLevel level{false, false, {"none", "8", adName, "Orders"}, [this](const CRowValues& row) {
                 return Campaigns(row.object.m_lObjectId, row.name, "16", std::nullopt);
               }};
  return BuildSection(level, QueryRows(query.sql, query.args, OrderRow));
}

CStatReport::CSection CStatReport::ZoneAdvertisers(int32_t zoneId, const std::string& zoneName) {
  std::optional<std::string> permittedAds;
  // Without the right on all advertisers, the zone lists only the advertisers the caller may see.
  if (m_rights.GetObjectRights(m_request, LOGIN_ID_CURRENT, -1, qvObjectTypeAdvertiser, PERM_TYPE_ADVERTISERS) <= 0) {
    permittedAds = m_rights.GetPermittedAdIds(m_request, LOGIN_ID_CURRENT, PERM_ANY);
  }
  const CStatQuery query = StatZoneAdvertisersQuery(zoneId, permittedAds);
  CLevel level{false, false, {"none", "8", zoneName, "Advertisers"}, [this, zoneId](const CRowValues& row) {
                 return ZoneOrders(row.object.m_lObjectId, row.name, zoneId);
               }};
  return BuildSection(level, QueryRows(query.sql, query.args, AdvertiserRow));
}

CStatReport::CSection CStatReport::ZoneOrders(int32_t adId, const std::string& adName, int32_t zoneId) {
  const CStatQuery query = StatZoneOrdersQuery(adId, zoneId);
  CLevel level{false, false, {"none", "16", adName, "Orders"}, [this, zoneId](const CRowValues& row) {
                 // Passing the zone narrows the campaigns to the one in this zone.
                 return Campaigns(row.object.m_lObjectId, row.name, "16", zoneId);
               }};
  return BuildSection(level, QueryRows(query.sql, query.args, OrderRow));
}

CStatReport::CSection CStatReport::Campaigns(int32_t orderId, const std::string& orderName, const char* padding,
                                             std::optional<int32_t> zoneId) {
  // When a zone is given, the campaigns are narrowed to it and the permitted zones are not passed.
  // Without one, the caller's zones narrow them whenever they are set.
  const CStatQuery query = StatCampaignsQuery(orderId, zoneId.has_value() ? std::nullopt : m_permittedZones, zoneId);
  CLevel level{false, true, {"none", padding, orderName, "Zones"}, nullptr};
  return BuildSection(level, QueryRows(query.sql, query.args, CampaignRow));
}

// ---- Sections and rows --------------------------------------------------------

CStatReport::CRows CStatReport::QueryRows(const std::string& sql, const CDbParams& args, const RowReader& read) {
  CRows result;
  CAdoRecordset recordset(&m_connection);
  // A query that cannot be opened gives no rows and a failed level. A row that cannot be read
  // stops the reading there, and the rows before it are kept.
  if (!OpenRows(&recordset, m_connection, sql, args)) {
    result.failed = true;
    return result;
  }
  for (; !recordset.IsEOF(); recordset.MoveNext()) {
    CRowValues row;
    if (!read(recordset, &row)) {
      result.failed = true;
      break;
    }
    result.rows.push_back(std::move(row));
  }
  return result;
}

CStatReport::CSection CStatReport::BuildSection(const CLevel& level, const CRows& rows) {
  CSection section;
  section.campaigns = level.campaigns;
  section.failed = rows.failed;
  // An empty result gives no text, so CloseSection adds no table end for it. A template that
  // cannot be split also leaves the text empty.
  if (rows.rows.empty()) return section;
  CStatTemplate parts;
  const std::string file = AdminTemplate(level.campaigns ? kStatTwo : kStatOne);
  if (!SplitStatTemplate(m_frame.LoadTemplate(m_pCtxt, file), &parts)) return section;

  CStatSectionTitle title = level.title;
  if (level.top) title.name = rows.rows.front().name;
  section.text = FillStatHeader(parts.header, title);
  // A campaign section reads the totals of all its campaigns at once.
  std::map<int32_t, CStatTotalsRecord> campaignTotals;
  bool campaignTotalsRead = false;
  if (level.campaigns) {
    CIdList ids;
    for (const CRowValues& values : rows.rows) ids.push_back(values.object.m_lObjectId);
    campaignTotalsRead =
        DbGetStatTotalsOfEach(m_connection, qvObjectTypeCampaign, ids, m_period, &campaignTotals) == 0;
  }
  for (const CRowValues& values : rows.rows) {
    std::string row = parts.row;
    FillPlaceholders(&row, {{"{ObjectName}", HtmlEscape(values.name)},
                            {"{ObjectHref}", m_request.ScriptUrl() + values.href},
                            {"{StatTwoId}", values.statTwoId}});
    if (level.campaigns) {
      const auto found = campaignTotals.find(values.object.m_lObjectId);
      const CStatTotalsRecord none;
      FillCampaignFigures(&row, campaignTotalsRead ? (found != campaignTotals.end() ? &found->second : &none)
                                                   : nullptr);
    } else {
      // The object's figures are filled before its nested level is built. This sets m_parentPages
      // to this row's page total, which the campaign rows below it then use.
      FillObjectFigures(&row, values.object);
    }
    if (!level.nested) {
      section.text += row + "\r\n";
      continue;
    }
    const CSection nested = level.nested(values);
    // In the advertiser and zone reports, the top row is added in full, and its nested text fills
    // the {StatTwoText} still open in the section. The order report's top nests campaigns, so it
    // takes the general path below.
    if (level.top && !nested.campaigns) {
      // The top row goes into the section at once, and its nested section
      // into the whole of it, as far as it was built.
      section.text += row + "\r\n";
      std::string placed = nested.text;
      CloseSection(&placed);
      FillPlaceholder(&section.text, kStatTwoText, placed);
      continue;
    }
    if (nested.failed && !nested.campaigns) {
      // An order or advertiser level that failed ends this level too; the
      // row in progress goes with it.
      section.failed = true;
      break;
    }
    // A campaign level that failed is left out of its row.
    std::string placed = nested.failed ? std::string() : nested.text;
    CloseSection(&placed);
    FillPlaceholder(&row, kStatTwoText, placed);
    section.text += row + "\r\n";
  }
  return section;
}

void CStatReport::FillObjectFigures(std::string* row, const CStatRecord& object) {
  CStatTotalsRecord totals;
  const bool read = DbGetStatTotals(m_connection, object, m_period, &totals) == 0;
  // When the totals cannot be read, m_parentPages becomes empty and the row's figures get nullptr.
  // As a result, the campaigns under it are never measured against another object's total.
  m_parentPages = read ? std::optional<int64_t>(totals.m_lTotalPageCount) : std::nullopt;
  FillStatFigures(row, read ? &totals : nullptr, {});
}

void CStatReport::FillCampaignFigures(std::string* row, const CStatTotalsRecord* totals) {
  // A campaign whose totals were not read gets an empty share. Otherwise ShareText sets its page
  // count against the parent total.
  FillStatFigures(row, totals, totals != nullptr ? ShareText(totals->m_lTotalPageCount, m_parentPages) : std::string());
}

}  // namespace velmora
