/*
 * Builds the statistics selection form. The free functions read the two typed period bounds and
 * give the message each bound earns, and the commands use the same check to decide whether a
 * report is shown. GetStatForm reads the caller's rights on advertisers, orders and pages, fills
 * the Stat.htm template, and adds the part-2 picker for the chosen type. Each picker is one SQL
 * query, narrowed by the caller's rights and by the rows of stats, and read by Picker into a
 * select list. When a picker is built, its emptiness is kept in m_offersNoObject for the page's
 * nothing-shown code.
 */
#include "admin/stats/stat_form.h"

#include <algorithm>

#include "admin/core/base/form_dates.h"
#include "admin/core/base/form_fields.h"
#include "admin/core/base/id_list.h"
#include "admin/core/base/page_text.h"
#include "admin/core/base/row_reading.h"

namespace velmora {
namespace {

// The object in `column` of the surrounding query has statistics rows (any
// period): one probe of the statistics' key per object, where reading the
// type's statistics rows would read a row per object and day.
std::string HasStats(const char* column, uint8_t objectType) {
  // The column and the type number are written into the SQL text itself. For example,
  // HasStats("zones.zone_id", qvObjectTypeZone) gives "EXISTS (SELECT 1 FROM stats WHERE
  // stats.object_id=zones.zone_id AND stats.object_type_id=" followed by that type's number and
  // ")".
  return std::string("EXISTS (SELECT 1 FROM stats WHERE stats.object_id=") + column +
         " AND stats.object_type_id=" + std::to_string(objectType) + ")";
}

// The order of the surrounding query has statistics rows.
std::string OrderHasStats() { return HasStats("orders.order_id", qvObjectTypeOrder); }

constexpr const char* kStatBoundMessage = "Type a day as YYYY-MM-DD, with a time of day HH:MM after it if you like.";
constexpr const char* kStatEndBeforeStartMessage = "The period ends before it starts.";

// A bound as the form shows it again: as read, or as typed when it could
// not be read, so that the operator sees what to mend.
std::string BoundText(const CDateTime& bound, const std::string& typed) {
  // The typed text is escaped because it goes back into the page's HTML.
  if (bound.GetStatus() == CDateTime::kInvalid) return HtmlEscape(typed);
  return FormDayText(bound);
}

// The message below a field, or nothing when the field is fine.
std::string FieldMessage(const std::string& message) {
  // An empty message stays empty, so the placeholder leaves nothing below the field.
  return message.empty() ? message : "<span class=\"field-message\">" + HtmlEscape(message) + "</span>";
}

// " WHERE " for the first condition of a query, " AND " for the others.
std::string Joined(const std::string& sql) {
  // For "SELECT * FROM orders" this gives " WHERE ", and once a condition has been added it gives
  // " AND ".
  return sql.find(" WHERE ") == std::string::npos ? " WHERE " : " AND ";
}

}  // namespace

// The typed texts are kept next to the parsed bounds so that an unreadable bound can be shown
// again as typed.
CStatPeriodFields ReadStatPeriod(const std::string& fromText, const std::string& toText) {
  return {fromText, toText, CStatPeriod{ParseFormDay(fromText), ParseFormDay(toText)}};
}

std::string StatFromMessage(const CStatPeriodFields& fields) {
  // The start field only ever gets the format message; an end before the start is reported once,
  // below the end field.
  return fields.period.from.GetStatus() == CDateTime::kInvalid ? kStatBoundMessage : "";
}

std::string StatToMessage(const CStatPeriodFields& fields) {
  const CStatPeriod& period = fields.period;
  if (period.to.GetStatus() == CDateTime::kInvalid) return kStatBoundMessage;
  // The order is compared only when both bounds read as valid, so an unreadable end gets the
  // format message and not this one.
  if (period.from.IsValid() && period.to.IsValid() && period.to < period.from) return kStatEndBeforeStartMessage;
  return {};
}

bool IsStatPeriodUsable(const CStatPeriodFields& fields) {
  // The report is shown exactly when the form shows no message below either field.
  return StatFromMessage(fields).empty() && StatToMessage(fields).empty();
}

CStatForm::CTypeRights CStatForm::TypeRights() {
  // The global rights are ORed into each type's rights, so each of the three checks below also
  // counts them.
  const int32_t global = m_rights.GlobalRights(m_request);
  return {global | m_rights.GetPermTypeRights(m_request, LOGIN_ID_CURRENT, PERM_TYPE_ADVERTISERS),
          global | m_rights.GetPermTypeRights(m_request, LOGIN_ID_CURRENT, PERM_TYPE_ORDERS),
          global | m_rights.GetPermTypeRights(m_request, LOGIN_ID_CURRENT, PERM_TYPE_PAGES)};
}

int32_t CStatForm::AllRights(uint8_t objectType, uint8_t permType) {
  // Id -1 asks for the right on all objects of the type.
  return m_rights.GetObjectRights(m_request, LOGIN_ID_CURRENT, -1, objectType, permType);
}

std::string CStatForm::GetStatForm(const CStatRecord& record, const CStatPeriodFields& fields) {
  const CTypeRights rights = TypeRights();
  // With no right on any of the three types, the page gets no form at all.
  if (rights.advertisers <= 0 && rights.orders <= 0 && rights.pages <= 0) return {};
  std::string form = m_frame.LoadTemplate(m_pCtxt, AdminTemplate("Forms/Stat.htm"));
  FillPlaceholders(&form, {{"{FormAction}", m_request.ScriptUrl()},
                           {"{MfcISAPICommand1}", "SelectObjectType"},
                           {"{SubmitText1}", "Select object type"},
                           {"{SubmitClass}", "Sub1"},
                           {"{SubmitText2}", "Show statistics"},
                           {"{ObjectTypeSelect}", GetObjectTypeSelect(record.m_bObjectTypeId, 6, 255)},
                           {"{ObjectTypeName}", ""},
                           {"{DateFormat}", kStatDateFormat}});
  const uint8_t type = record.m_bObjectTypeId;
  const char* command = nullptr;
  const char* objects = nullptr;
  std::string picker;
  // These conditions match the type list of GetObjectTypeSelect, so each type it offers has a part
  // 2. Orders are reachable through a right on advertisers as well as one on orders.
  if (type == qvObjectTypeAdvertiser && rights.advertisers > 0) {
    command = "ShowAdvertiserStat";
    objects = "Advertisers";
    picker = GetStatAdvertiserSelect(record.m_lObjectId, 6, 255);
  } else if (type == qvObjectTypeOrder && (rights.advertisers > 0 || rights.orders > 0)) {
    command = "ShowOrderStat";
    objects = "Orders";
    picker = GetStatOrderSelect(record.m_lObjectId, 6, 255);
  } else if (type == qvObjectTypeZone && rights.pages > 0) {
    command = "ShowZoneStat";
    objects = "Zones";
    picker = GetStatZoneSelect(record.m_lObjectId, 6, 255);
  }
  if (command == nullptr) {
    // Part 2 stays hidden with its placeholders.
    FillPlaceholders(&form, {{"{DisplayPart2}", "none"}});
  } else {
    // The picker is empty on no rows, a failed query or a failed first read, and Page reads that
    // as nothing offered.
    m_offersNoObject = picker.empty();
    FillPlaceholders(&form, {{"{DisplayPart2}", "block"},
                             {"{MfcISAPICommand2}", command},
                             {"{Objects}", objects},
                             {"{ObjectSelect}", std::move(picker)}});
  }
  // The bounds and their messages are filled whether part 2 is shown or hidden.
  FillPlaceholders(&form, {{"{StatFromDt}", BoundText(fields.period.from, fields.fromText)},
                           {"{StatToDt}", BoundText(fields.period.to, fields.toText)},
                           {"{StatFromDtMessage}", FieldMessage(StatFromMessage(fields))},
                           {"{StatToDtMessage}", FieldMessage(StatToMessage(fields))}});
  return form;
}

std::string CStatForm::GetObjectTypeSelect(int32_t currentType, int32_t size, int32_t maxNameLength) {
  const CTypeRights rights = TypeRights();
  CIdList types;
  if (rights.advertisers > 0) types.push_back(qvObjectTypeAdvertiser);
  if (rights.advertisers > 0 || rights.orders > 0) types.push_back(qvObjectTypeOrder);
  if (rights.pages > 0) types.push_back(qvObjectTypeZone);
  if (types.empty()) return {};
  CDbParams args;
  // The type ids are bound as parameters through args, not written into the text.
  const std::string sql = "SELECT * FROM object_types WHERE object_type_id IN (" + BindIdList(types, &args) +
                          ") ORDER BY object_type_name ASC";
  return Picker(sql, args, "ObjectTypeId", "object_type_id", "object_type_name", currentType, size, maxNameLength);
}

std::string CStatForm::GetStatAdvertiserSelect(int32_t currentId, int32_t size, int32_t maxNameLength) {
  // Advertisers are narrowed through their orders: the permitted order ids go inside the
  // ordersBegin/ordersEnd wrapper, and an advertiser is offered only if one of its orders has
  // statistics rows.
  static const COrderPickerDef kAdvertisers{"advertisers", "ad_id", "ad_name", "AdId", qvObjectTypeAdvertiser,
                                            PERM_TYPE_ADVERTISERS, &CRights::GetPermittedAdIds,
                                            "ad_id IN (SELECT DISTINCT ad_id FROM orders WHERE order_id IN (", "))",
                                            "EXISTS (SELECT 1 FROM orders WHERE orders.ad_id=advertisers.ad_id AND " +
                                                OrderHasStats() + ")"};
  return OrderPicker(kAdvertisers, currentId, size, maxNameLength);
}

std::string CStatForm::GetStatOrderSelect(int32_t currentId, int32_t size, int32_t maxNameLength) {
  static const COrderPickerDef kOrders{"orders", "order_id", "order_name", "OrderId", qvObjectTypeOrder,
                                       PERM_TYPE_ORDERS, &CRights::GetPermittedOrderIds,
                                       "order_id IN (", ")", OrderHasStats()};
  return OrderPicker(kOrders, currentId, size, maxNameLength);
}

std::string CStatForm::OrderPicker(const COrderPickerDef& def, int32_t currentId, int32_t size,
                                   int32_t maxNameLength) {
  // This wraps a subquery of order ids in the def's condition. For orders it gives "order_id IN
  // (...)"; for advertisers it gives the ad_ids of those orders.
  const auto ofOrders = [&](const std::string& orders) { return def.ordersBegin + orders + def.ordersEnd; };
  CDbParams args;
  std::string sql = std::string("SELECT * FROM ") + def.table;
  // Without the right on all objects of the type, only the permitted ids are listed.
  if (AllRights(def.objectType, def.permType) < 1) {
    sql += std::string(" WHERE ") + def.idColumn + " IN (" +
           BindIdList((m_rights.*def.permittedIds)(m_request, LOGIN_ID_CURRENT, PERM_ANY), &args) + ")";
  }
  // Unless the caller may see all pages: only what has a campaign in a zone
  // it may see.
  if (AllRights(qvObjectTypePage, PERM_TYPE_PAGES) <= 0) {
    // The zone ids are bound after any object ids, in the same order as their placeholders appear
    // in the SQL.
    sql += Joined(sql) +
           ofOrders("SELECT DISTINCT order_id FROM campaigns WHERE zone_id IN (" +
                    BindIdList(m_rights.GetPermittedZoneIds(m_request, LOGIN_ID_CURRENT, PERM_ANY), &args) + ")");
  }
  // The statistics condition always comes last, so with no narrowing before it, it becomes the
  // WHERE.
  sql += Joined(sql) + def.withOrderStats + " ORDER BY " + def.nameColumn + " ASC";
  return Picker(sql, args, def.selectName, def.idColumn, def.nameColumn, currentId, size, maxNameLength);
}

std::string CStatForm::GetStatZoneSelect(int32_t currentId, int32_t size, int32_t maxNameLength) {
  CDbParams args;
  // The query starts with the statistics condition, so each narrowing after it joins with AND.
  std::string sql = "SELECT * FROM zones WHERE " + HasStats("zones.zone_id", qvObjectTypeZone);
  if (AllRights(qvObjectTypePage, PERM_TYPE_PAGES) < 1) {
    sql += " AND zone_id IN (" +
           BindIdList(m_rights.GetPermittedZoneIds(m_request, LOGIN_ID_CURRENT, PERM_ANY), &args) + ")";
  }
  // Without the right on all advertisers, only zones carrying a campaign of an order the caller is
  // permitted are listed.
  if (AllRights(qvObjectTypeAdvertiser, PERM_TYPE_ADVERTISERS) <= 0) {
    sql += " AND zone_id IN (SELECT zone_id FROM campaigns WHERE order_id IN (" +
           BindIdList(m_rights.GetPermittedOrderIds(m_request, LOGIN_ID_CURRENT, PERM_ANY), &args) + "))";
  }
  sql += " ORDER BY zone_name ASC";
  return Picker(sql, args, "ZoneId", "zone_id", "zone_name", currentId, size, maxNameLength);
}

std::string CStatForm::Picker(const std::string& sql, const CDbParams& args, const char* name,
                              const char* idColumn, const char* nameColumn, int32_t currentId, int32_t size,
                              int32_t maxNameLength) {
  CAdoRecordset recordset(&m_connection);
  // A failed open and an empty result both give the empty string, and GetStatForm treats that as
  // no object offered.
  if (!OpenRows(&recordset, m_connection, sql, args) || recordset.IsEOF()) return {};
  // A negative maximum name length is clamped to 0 before the cast to size_t.
  CSelectList select(name, size, {}, static_cast<size_t>(std::max<int32_t>(maxNameLength, 0)));
  for (; !recordset.IsEOF(); recordset.MoveNext()) {
    int32_t id = 0;
    CDbValue text;
    // A failed read keeps the options read before it.
    if (!ReadLong(recordset, idColumn, &id) || !recordset.GetFieldValue(nameColumn, &text)) break;
    // The option whose id equals currentId is marked as selected, so the page keeps the caller's
    // choice.
    select.AddOption(id, text.AsText(), id == currentId);
  }
  return select.Finish();
}

}  // namespace velmora
