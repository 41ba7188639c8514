/*
 * Builds the daily statistics list for an order, a campaign or a banner. kStatObjects holds, for
 * each object type, the permission type, the link and the query. The constructor registers
 * GetStatList as a part of each of the three command groups. GetStatList finds the matching entry,
 * checks the caller's rights and reads up to kStatListRows daily rows. It then splits the template
 * at the row markers and fills it. RowText keeps the row-span part in the first row only and
 * removes it from every later row.
 */
#include "admin/advertising/daily_stats.h"

#include <string_view>
#include <vector>

#include "admin/core/base/page_text.h"
#include "admin/core/base/row_reading.h"

namespace velmora {
namespace {

// What tells the three objects' lists apart.
struct CStatObject {
  // Matched against CStatRecord::m_bObjectTypeId to pick the entry.
  uint8_t type;
  // Passed to GetObjectRights; the campaign and banner entries pass 0.
  uint8_t permType;
  const char* name;      // "{Object}"
  const char* pageLink;  // the object's page, before its id
  const char* sql;       // the daily rows with the object's name, newest first
};

// One entry per object type, and each type appears once. Each query binds the object id, the
// object type and the stat type, in that order.
const CStatObject kStatObjects[] = {
    {qvObjectTypeOrder, PERM_TYPE_ORDERS, "Order", "?ModifyOrder?OrderId=",
     "SELECT stats.*, orders.order_name AS object_name FROM orders INNER JOIN stats ON "
     "orders.order_id=stats.object_id WHERE object_id=? AND object_type_id=? AND stat_type_id=? "
     "ORDER BY stats.stat_dt DESC"},
    {qvObjectTypeCampaign, 0, "Campaign", "?ModifyCampaign?CampId=",
     "SELECT stats.*, orders.order_name || ' - ' || zones.zone_name AS object_name FROM stats "
     "INNER JOIN campaigns ON stats.object_id=campaigns.camp_id "
     "INNER JOIN orders ON orders.order_id=campaigns.order_id "
     "INNER JOIN zones ON zones.zone_id=campaigns.zone_id "
     "WHERE object_id=? AND object_type_id=? AND stat_type_id=? ORDER BY stats.stat_dt DESC"},
    {qvObjectTypeBanner, 0, "Banner", "?ModifyBanner?BannerId=",
     "SELECT stats.*, banners.banner_name AS object_name FROM stats INNER JOIN banners ON "
     "stats.object_id=banners.banner_id WHERE object_id=? AND object_type_id=? AND stat_type_id=? "
     "ORDER BY stats.stat_dt DESC"},
};

struct CStatRow {
  std::string objectName, objectId, statDt, pageCount, imageCount, clickCount;
};

// The row text with its row-span part kept (first row) or dropped.
std::string RowText(const std::string& row, bool first) {
  // An example: "a{BeginRowSpan}b{EndRowSpan}c" gives "abc" for the first row and "ac" for later
  // rows.
  constexpr std::string_view kBegin = "{BeginRowSpan}", kEnd = "{EndRowSpan}";
  const size_t begin = row.find(kBegin);
  // The end marker is searched from the begin marker, so an "{EndRowSpan}" before it is not
  // matched.
  const size_t end = begin == std::string::npos ? std::string::npos : row.find(kEnd, begin);
  // If either marker is missing, the row is kept whole for every row.
  if (end == std::string::npos) return row;
  if (!first) return row.substr(0, begin) + row.substr(end + kEnd.size());
  return row.substr(0, begin) + row.substr(begin + kBegin.size(), end - begin - kBegin.size()) +
         row.substr(end + kEnd.size());
}

}  // namespace

CDailyStatList::CDailyStatList(const CPageServices& services, COrderCommands& orders, CCampaignCommands& campaigns,
                               CBannerCommands& banners)
    : m_rights(services.rights), m_frame(services.frame) {
  // Each lambda captures this, so calls made through the groups run on this object.
  orders.AddPart([this](const CAdminRequest& request, int32_t orderId) {
    return GetStatList(request, CStatRecord{orderId, qvObjectTypeOrder});
  });
  campaigns.AddPart([this](const CAdminRequest& request, int32_t campId) {
    return GetStatList(request, CStatRecord{campId, qvObjectTypeCampaign});
  });
  banners.AddPart([this](const CAdminRequest& request, int32_t bannerId) {
    return GetStatList(request, CStatRecord{bannerId, qvObjectTypeBanner});
  });
}

std::string CDailyStatList::GetStatList(const CAdminRequest& request, const CStatRecord& record) {
  CHttpServerContext* pCtxt = request.pCtxt;
  const CStatObject* object = nullptr;
  for (const CStatObject& candidate : kStatObjects) {
    if (candidate.type == record.m_bObjectTypeId) object = &candidate;
  }
  // An object type with no entry in kStatObjects gives "".
  if (object == nullptr) return {};
  const int32_t rights =
      m_rights.GetObjectRights(request, LOGIN_ID_CURRENT, record.m_lObjectId, object->type, object->permType);
  // A caller with no right on the object gets "", not a read-only list.
  if (rights <= 0) return {};
  CAdoConnection& connection = request.Connection();
  CAdoRecordset recordset(&connection);
  // The type is widened to int before binding.
  const CDbParams args{record.m_lObjectId, int{object->type}, qvStatTypeDaily};
  if (!OpenRows(&recordset, connection, object->sql, args)) return {};
  // The rows are read first, so that the list-wide values (the row count
  // among them) go into the template before any database text does.
  std::vector<CStatRow> rows;
  // The query sorts newest first, so stopping at kStatListRows keeps the 31 newest days. With 40
  // daily rows, the 9 oldest are dropped.
  for (; !recordset.IsEOF() && rows.size() < kStatListRows; recordset.MoveNext()) {
    CDbValue name;
    recordset.GetFieldValue("object_name", &name);
    rows.push_back({name.IsNull() ? std::string() : HtmlEscape(name.AsText()), CellText(recordset, "object_id"),
                    CellText(recordset, "stat_dt"), CellText(recordset, "stat_page_count"),
                    CellText(recordset, "stat_image_count"), CellText(recordset, "stat_click_count")});
  }
  // An object with no daily row gives "" without loading the template.
  if (rows.empty()) return {};
  const std::string listTemplate = m_frame.LoadTemplate(pCtxt, AdminTemplate("Lists/Stat.htm"));
  const size_t begin = listTemplate.find("{BeginRow}");
  const size_t end = begin == std::string::npos ? std::string::npos : listTemplate.find("{EndRow}", begin);
  // A template without both row markers gives "".
  if (end == std::string::npos) return {};
  std::string head = listTemplate.substr(0, begin);
  // The literals 10 and 8 are the lengths of "{BeginRow}" and "{EndRow}". They skip the markers
  // themselves.
  std::string row = listTemplate.substr(begin + 10, end - begin - 10);

  const bool manage = CanManage(rights);
  const CPlaceholderValues listValues = {
      {"{RowSpan}", std::to_string(rows.size())},
      {"{ReadOnlyText}", manage ? "" : "Read only"},
      {"{DisplayHref}", manage ? "block" : "none"},
      {"{DeleteAllHref}", manage ? request.ScriptUrl() + "?DeleteStat?ObjectId=" +
                                       std::to_string(record.m_lObjectId) +
                                       "&ObjectTypeId=" + std::to_string(record.m_bObjectTypeId)
                                 : std::string(kHiddenLink)},
      {"{Object}", object->name}};
  // List-wide values are filled into the row once, before the loop, so every row copy already
  // carries them.
  FillPlaceholders(&head, listValues);
  FillPlaceholders(&row, listValues);
  std::string list = head;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Only row 0 keeps the row-span part, whose rowspan is set by the list-wide "{RowSpan}" value.
    std::string text = RowText(row, i == 0);
    FillPlaceholders(&text, {{"{ObjectName}", rows[i].objectName},
                             {"{ObjectHref}", request.ScriptUrl() + object->pageLink + rows[i].objectId},
                             {"{StatDt}", rows[i].statDt},
                             {"{PageCount}", rows[i].pageCount},
                             {"{ImageCount}", rows[i].imageCount},
                             {"{ClickCount}", rows[i].clickCount}});
    list += text + "\r\n";
  }
  // The text after "{EndRow}" is appended unfilled.
  return list + listTemplate.substr(end + 8);
}

}  // namespace velmora
