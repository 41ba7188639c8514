/*
 * Implements the order commands: request arguments become a COrderRecord, workers check and write
 * table orders through CRecordTable, and page parts build the order picker, the form and the paged
 * list. The constructor registers each command with its rights rule and worker. Bind fills the
 * record, the rule decides whether the worker runs, and the worker returns a code. The page parts
 * ask for the caller's rights on all orders (id -1) and combine them by bitwise OR with per-row
 * rights from BuildOrderListQuery to decide which links and forms appear.
 */
#include "admin/advertising/orders.h"

#include "admin/advertising/order_list_query.h"
#include "admin/core/base/form_fields.h"
#include "admin/core/base/id_list.h"
#include "admin/core/base/option_rows.h"
#include "admin/core/base/page_text.h"
#include "admin/core/base/row_reading.h"
#include "shared/cookies/administration_cookies.h"

namespace velmora {
namespace {

// The two codes are what CRecordTable answers for a missing row and for a name another row already
// has. The advertiser table below passes 0 for the second because it is only looked up by id,
// never checked by name.
const CTableDef kOrders{"orders", "order_id", "order_name", RC_ORDER_NOT_FOUND, RC_ORDER_NAME_EXISTS};
// The advertiser an order names, looked up by the add and update workers.
const CTableDef kOrderAdvertisers{"advertisers", "ad_id", "ad_name", RC_ORDER_ADVERTISER_MISSING, 0};

// A check box's argument: ticked only when the browser sent "on".
int16_t BoxValue(const std::string& argument) { return argument == "on" ? -1 : 0; }

// The arguments of the commands (command_args.h).
CCommandFields OrderFields() {
  // The id arguments default to "-1", the record's value for no row and no advertiser. An omitted
  // OrderId therefore binds as a new order, and an omitted AdId fails the advertiser check.
  return {LongArg("OrderId", "-1"), TextArg("OrderName", "~"), TextArg("OrderDesc", "~"),
          LongArg("AdId", "-1"),    TextArg("OrderPaid", "~"), TextArg("OrderActive", "~")};
}

// The same column map serves both directions: Values(record) gives the row written by add and
// update, and Load fills a record from the row keyed by order_id.
const CRecordColumns<COrderRecord> kOrderColumns{Key(NumberColumn("order_id", &COrderRecord::m_lOrderId)),
                                                 NumberColumn("ad_id", &COrderRecord::m_lAdId),
                                                 TextColumn("order_name", &COrderRecord::m_strOrderName),
                                                 OptionalTextColumn("order_desc", &COrderRecord::m_strOrderDesc),
                                                 FlagColumn("order_paid", &COrderRecord::m_nOrderPaid),
                                                 FlagColumn("order_active", &COrderRecord::m_nOrderActive)};

}  // namespace

COrderCommands::COrderCommands(CHttpServer& table, const CPageServices& services, CLookups& lookups,
                               CAdvertiserCommands& advertisers)
    : CObjectCommands(table, services, {TEXT_ID_ORDERS, "Order", kOrderListCookie}, OrderFields()),
      m_lookups(lookups),
      m_advertisers(advertisers) {
  // The argument list that add and update share.
  const std::vector<std::string_view> fields = RecordFields();
  // The rules read the order id through this member pointer from the record Bind produced.
  const auto orderId = &COrderRecord::m_lOrderId;
  // The advertiser picker offers only the advertisers the caller may see;
  // a posted id of another one would put the order out of the caller's
  // sight (and into the sight of that advertiser's logins). An order that
  // stays with its advertiser needs no right on it.
  const auto newAdvertiser = [](const Rule::Lookup& stored) {
    // AddOrder passes nullptr because there is no stored row to compare the posted advertiser
    // against.
    return Rule::OnNewOwner(qvObjectTypeAdvertiser, &COrderRecord::m_lAdId, stored, CNeed::kSee);
  };
  // Captures this, so m_lookups must outlive the group, as the header requires.
  const Rule::Lookup storedAdvertiser = [this](const CAdminRequest& request, const COrderRecord& record) {
    return m_lookups.GetOrderAdId(request, record.m_lOrderId);
  };
  // Rules joined with && must both hold before the worker runs.
  AddCommands({
      // Any right on advertisers or on anything below them opens the list.
      Command{.name = "Order",
              .args = {"ReturnCodeId", "Position"},
              .use = CCommandUse::kList,
              .rights = Rule::OrBelow(qvObjectTypeAdvertiser, CNeed::kSee)},
      // Adding needs the right on all orders, whatever id was posted.
      Command{.name = "AddOrder",
              .args = fields,
              .use = CCommandUse::kAdd,
              .rights = Rule::OnAll(qvObjectTypeOrder, CNeed::kManage) && newAdvertiser(nullptr),
              .worker = Worker(&COrderCommands::DbAddOrder),
              .successCode = RC_ORDER_ADDED},
      Command{.name = "UpdateOrder",
              .args = fields,
              .use = CCommandUse::kUpdate,
              .rights = Rule::On(qvObjectTypeOrder, orderId, CNeed::kManage) && newAdvertiser(storedAdvertiser),
              .worker = Worker(&COrderCommands::DbUpdateOrder),
              .successCode = RC_ORDER_UPDATED},
      Command{.name = "DeleteOrder",
              .args = {"OrderId"},
              .use = CCommandUse::kDelete,
              .rights = Rule::On(qvObjectTypeOrder, orderId, CNeed::kManage),
              .worker = Worker(&COrderCommands::DbDeleteOrder),
              .successCode = RC_ORDER_DELETED},
      Command{.name = "ModifyOrder",
              .args = {"OrderId", "ReturnCodeId"},
              .use = CCommandUse::kShow,
              .rights = Rule::On(qvObjectTypeOrder, orderId, CNeed::kSee),
              .worker = Worker(&COrderCommands::DbLoadOrder)},
  });
}

COrderRecord COrderCommands::Bind(CHttpServerContext* /*pCtxt*/, const CCommandArgs& args, CCommandUse use) {
  COrderRecord record;
  record.m_lOrderId = args.Long("OrderId");
  // Delete, show and list need only the id, so their records keep the blank defaults (AdId -1,
  // active -1).
  if (!SendsRecord(use)) return record;
  record.m_lAdId = args.Long("AdId");
  record.m_strOrderName = args.Given("OrderName");
  record.m_strOrderDesc = args.Given("OrderDesc");
  // The comparison is exact: OrderActive=ON binds 0, and only "on" binds -1.
  record.m_nOrderPaid = BoxValue(args.Text("OrderPaid"));
  record.m_nOrderActive = BoxValue(args.Text("OrderActive"));
  return record;
}

// An orderId of -1 asks for the caller's rights on all orders rather than on one.
int32_t COrderCommands::Rights(const CAdminRequest& request, int32_t orderId) {
  return m_rights.GetObjectRights(request, LOGIN_ID_CURRENT, orderId, qvObjectTypeOrder, PERM_TYPE_ORDERS);
}

// ---- Workers ----------------------------------------------------------------

int32_t COrderCommands::DbAddOrder(const CAdminRequest& request, const COrderRecord& record) {
  if (IsBlankText(record.m_strOrderName)) return RC_ORDER_NAME_EMPTY;
  CRecordTable table(request.context, kOrders);
  // Passing -1 as the id to exclude means any order with that name blocks the add. The empty-name
  // check runs first, so a blank name answers -7 even when the advertiser is missing.
  if (const int32_t code = table.CheckName(record.m_strOrderName, -1); code != 0) return code;
  // An omitted AdId reaches this lookup as -1, and the lookup reports the advertiser's missing-row
  // code (-5).
  if (const int32_t code = CRecordTable(request.context, kOrderAdvertisers).CheckExists(record.m_lAdId); code != 0) {
    return code;
  }
  return table.Add(kOrderColumns.Values(record));
}

int32_t COrderCommands::DbUpdateOrder(const CAdminRequest& request, const COrderRecord& record) {
  if (IsBlankText(record.m_strOrderName)) return RC_ORDER_NAME_EMPTY;
  CRecordTable table(request.context, kOrders);
  // Passing the order's own id lets it keep its current name. The row itself is only found missing
  // by Update, after every check has passed, so UpdateOrder?OrderId=4711 with a blank name answers
  // -7, not -6.
  if (const int32_t code = table.CheckName(record.m_strOrderName, record.m_lOrderId); code != 0) return code;
  // An order moved to an advertiser without a row would drop out of every
  // list, so the update looks the advertiser up as the add does.
  if (record.m_lAdId < 0) return RC_ORDER_ADVERTISER_MISSING;
  if (const int32_t code = CRecordTable(request.context, kOrderAdvertisers).CheckExists(record.m_lAdId); code != 0) {
    return code;
  }
  return table.Update(record.m_lOrderId, kOrderColumns.Values(record));
}

int32_t COrderCommands::DbDeleteOrder(const CAdminRequest& request, const COrderRecord& record) {
  // Rows in campaigns with this order_id refuse the delete with -90. Rows in banner_weights are
  // removed, but only those whose object_type matches an order's. A campaign's weight that carries
  // the same number in object_id is therefore kept.
  return CRecordTable(request.context, kOrders)
      .Delete(record.m_lOrderId, {{"campaigns", "order_id", RC_ORDER_HAS_CAMPAIGNS},
                                  {"banner_weights", "object_id", 0, qvObjectTypeOrder}});
}

int32_t COrderCommands::DbLoadOrder(const CAdminRequest& request, COrderRecord* record) {
  // Loads the row keyed by record->m_lOrderId into the record.
  return CRecordTable(request.context, kOrders).Load(kOrderColumns, record);
}

// ---- Page parts -------------------------------------------------------------

std::string COrderCommands::GetOrderSelect(const CAdminRequest& request, int32_t currentOrderId, int32_t size,
                                           int32_t maxTextLength) {
  std::string sql = "SELECT order_id, order_name FROM orders ORDER BY order_name ASC";
  CDbParams args;
  // A caller with any right on all orders gets every order, including one whose advertiser has no
  // row. Other callers get only their permitted ids, bound as parameters.
  if (Rights(request, -1) < 1) {
    const std::string permitted = m_rights.GetPermittedOrderIds(request, LOGIN_ID_CURRENT, PERM_ANY);
    sql = "SELECT order_id, order_name FROM orders WHERE order_id IN (" + BindIdList(permitted, &args) +
          ") ORDER BY order_name ASC";
  }
  CAdoConnection& connection = request.Connection();
  CSelectList select("OrderId", size, {}, SelectTextLimit(maxTextLength));
  // The empty choice is selected when no order is current (-1).
  select.AddNoneOption(currentOrderId == -1);
  // A failed query yields "" instead of a partial select.
  if (!AddIdTextOptions(connection, sql, args, currentOrderId, &select)) return {};
  return select.Finish();
}

std::string COrderCommands::GetOrderForm(const CAdminRequest& request, const COrderRecord& record) {
  CHttpServerContext* pCtxt = request.pCtxt;
  // A new record (-1) is checked against rights on all orders. Without the manage bit the page
  // gets no form, so a reader of an order sees only the parts below it.
  if (!CanManage(Rights(request, record.m_lOrderId < 0 ? -1 : record.m_lOrderId))) return {};
  std::string form = m_frame.LoadTemplate(pCtxt, AdminTemplate("Forms/Order.htm"));
  FillFormFrame(&form, request.ScriptUrl(),
                CFormFrame{"AddOrder", "UpdateOrder", "Order", "OrderId", record.m_lOrderId});
  // The order's own advertiser is offered whatever the caller's rights on
  // it: the order may stay with it (UpdateOrder's rule), and its name is in
  // the caller's order list already.
  const int32_t storedAdId = record.m_lOrderId < 0 ? -1 : m_lookups.GetOrderAdId(request, record.m_lOrderId);
  // A new order passes -1 as its stored advertiser, so only the advertisers the caller may see are
  // offered.
  std::string advertisers = m_advertisers.GetAdvertiserSelect(request, record.m_lAdId, 1, 255, storedAdId);
  // The names come from the user and are escaped before they go into the HTML.
  FillPlaceholders(&form, {{"{OrderName}", HtmlEscape(record.m_strOrderName)},
                           {"{OrderDesc}", HtmlEscape(record.m_strOrderDesc)},
                           {"{AdvertiserSelect}", std::move(advertisers)},
                           {"{OrderPaid}", CheckedText(record.m_nOrderPaid != 0)},
                           {"{OrderActive}", CheckedText(record.m_nOrderActive != 0)}});
  return form;
}

std::string COrderCommands::GetOrderList(const CAdminRequest& request, int32_t position) {
  CHttpServerContext* pCtxt = request.pCtxt;
  const int32_t orderRights = Rights(request, -1);
  // The caller's rights on all advertisers. When these are positive, every advertiser name becomes
  // a link whatever the row says.
  const int32_t adRights =
      m_rights.GetObjectRights(request, LOGIN_ID_CURRENT, -1, qvObjectTypeAdvertiser, PERM_TYPE_ADVERTISERS);
  CListRequest list;
  BuildOrderListQuery(m_rights, request, orderRights, &list);
  list.listTemplate = m_frame.LoadTemplate(pCtxt, AdminTemplate("Lists/Order.htm"));
  list.listCommand = "Order";
  list.position = position;
  const std::string scriptUrl = request.ScriptUrl();
  return m_lists.BuildList(request, list, [&](CAdoRecordset& recordset, std::string* row) {
    int32_t ownRights = 0, adOwnRights = 0, paid = 0, active = 0;
    ReadLong(recordset, "perm_binary_1", &ownRights);
    ReadLong(recordset, "perm_binary_2", &adOwnRights);
    ReadLong(recordset, "order_paid", &paid);
    ReadLong(recordset, "order_active", &active);
    const std::string orderId = CellText(recordset, "order_id");
    const std::string adId = CellText(recordset, "ad_id");
    // Either source may supply the manage bit. A caller who may change all orders gets 16 in every
    // row's perm_binary_1, but orderRights alone already decides for it.
    const bool manage = CanManage(orderRights | ownRights);
    // For example, adRights 0 and a perm_binary_2 of 16 (advertiser visible) give 16 > 0, so the
    // name is a link. With 0 in both, the name appears as plain text.
    const bool adLink = (adRights | adOwnRights) > 0;
    FillRowRights(row, orderRights | ownRights, scriptUrl, "Order", "OrderId=" + orderId);
    // A row the caller may change hides the read link, because FillRowRights supplies its modify
    // link instead.
    FillPlaceholders(row, {{"{DisplayReadHref}", manage ? "none" : "block"},
                           {"{ReadHref}", manage ? kHiddenLink : scriptUrl + "?ModifyOrder?OrderId=" + orderId},
                           {"{OrderId}", orderId},
                           {"{OrderName}", CellText(recordset, "order_name")},
                           {"{OrderDesc}", CellText(recordset, "order_desc")},
                           {"{AdName}", CellText(recordset, "ad_name")},
                           {"{DisplayAdHref}", adLink ? "block" : "none"},
                           {"{DisplayAdName}", adLink ? "none" : "block"},
                           {"{AdvertHref}", adLink ? scriptUrl + "?ModifyAdvertiser?AdId=" + adId : kHiddenLink},
                           {"{OrderPaid}", BooleanImage(paid != 0)},
                           {"{OrderActive}", BooleanImage(active != 0)},
                           {"{WriterId}", CellText(recordset, "writer_id")},
                           {"{WriteDt}", CellText(recordset, "write_dt")},
                           {"{ChangeDt}", CellText(recordset, "change_dt")}});
  });
}

}  // namespace velmora
