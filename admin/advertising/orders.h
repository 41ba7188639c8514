// The order pages: the order record and its workers on table orders, the
// order picker of the campaign form, the form, the paged list and the
// commands Order, AddOrder, UpdateOrder, DeleteOrder and ModifyOrder.
//
// Rights are the caller's on orders (object type 3, permission type 3), with
// two places asking on advertisers (object type 5, permission type 2): the
// list command opens for any right on advertisers or below them, and a row's
// advertiser is a link when the caller may see that advertiser. An order is
// only ever put under an advertiser the caller may see.
//
// The order page (ModifyOrder) shows the order's form and, below it, the
// parts other groups build for the order (its campaigns, its daily
// statistics); the list position is kept in the cookie OrderPos, and the list
// command leaves LastStep=Order for the AdWizard.
#ifndef VELMORA_ADMIN_ADVERTISING_ORDERS_H_
#define VELMORA_ADMIN_ADVERTISING_ORDERS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "admin/advertising/advertisers.h"
#include "admin/core/frame/object_commands.h"
#include "admin/core/frame/record_table.h"
#include "admin/core/rights/lookups.h"
#include "shared/log/date_time.h"

namespace velmora {

// Return codes of the order workers and commands.
inline constexpr int32_t RC_ORDER_ADDED = 4;
inline constexpr int32_t RC_ORDER_UPDATED = 5;
inline constexpr int32_t RC_ORDER_DELETED = 6;
inline constexpr int32_t RC_ORDER_ADVERTISER_MISSING = -5;
inline constexpr int32_t RC_ORDER_NOT_FOUND = -6;
inline constexpr int32_t RC_ORDER_NAME_EMPTY = -7;
inline constexpr int32_t RC_ORDER_NAME_EXISTS = -8;
inline constexpr int32_t RC_ORDER_HAS_CAMPAIGNS = -90;

// One order, for one command. A new record is the blank order: no
// advertiser, not paid, active.
struct COrderRecord {
  int32_t m_lOrderId = -1;  // -1: a new order, no row yet
  int32_t m_lAdId = -1;     // -1: no advertiser chosen
  std::string m_strOrderName;
  std::string m_strOrderDesc;  // empty: no description (NULL in the row)
  int16_t m_nOrderPaid = 0;    // 0 no, any other value yes (-1 stored)
  int16_t m_nOrderActive = -1;
  int32_t m_lWriterId = 0;  // filled by the load only
  CDateTime m_dtWrite;
  CDateTime m_dtUpdate;
};

class COrderCommands final : public CObjectCommands<COrderRecord> {
 public:
  // Adds the five commands to `table`. The form's advertiser picker is
  // `advertisers`' own; both it and `lookups` must outlive the group. The
  // order page shows its parts (AddPart: the order's campaigns, its daily
  // statistics) below its form.
  COrderCommands(CHttpServer& table, const CPageServices& services, CLookups& lookups,
                 CAdvertiserCommands& advertisers);

  // ---- Workers (record_table.h) -----------------------------------------
  // Add and update check, in order: the empty name (-7), the name of
  // another order (-8), an advertiser that is not chosen or has no row (-5);
  // then write. Delete refuses an order that still has campaigns (-90) and
  // takes the order's own weights with it, in one transaction; its
  // statistics stay. Update, delete and load: -6 for a missing row. A check
  // the database cannot answer returns the database failure.
  int32_t DbAddOrder(const CAdminRequest& request, const COrderRecord& record);
  int32_t DbUpdateOrder(const CAdminRequest& request, const COrderRecord& record);
  int32_t DbDeleteOrder(const CAdminRequest& request, const COrderRecord& record);
  int32_t DbLoadOrder(const CAdminRequest& request, COrderRecord* record);

  // ---- Page parts -------------------------------------------------------
  // "<SELECT NAME=OrderId SIZE=size>" of the orders the caller may see, with
  // the empty choice first and `currentOrderId` selected; "" when there is
  // none.
  std::string GetOrderSelect(const CAdminRequest& request, int32_t currentOrderId, int32_t size, int32_t maxTextLength);
  // Forms/Order.htm for the record; "" without a manage bit on it.
  std::string GetOrderForm(const CAdminRequest& request, const COrderRecord& record);
  // Lists/Order.htm from the position; "" when the caller sees no row.
  std::string GetOrderList(const CAdminRequest& request, int32_t position);

 private:
  COrderRecord Bind(CHttpServerContext* pCtxt, const CCommandArgs& args, CCommandUse use) override;
  std::string Form(const CAdminRequest& request, const COrderRecord& record) override {
    return GetOrderForm(request, record);
  }
  std::string List(const CAdminRequest& request, const COrderRecord&, int32_t position) override {
    return GetOrderList(request, position);
  }
  int32_t KeyOf(const COrderRecord& record) const override { return record.m_lOrderId; }
  // The caller's rights on one order, or on all for -1.
  int32_t Rights(const CAdminRequest& request, int32_t orderId);

  CLookups& m_lookups;
  CAdvertiserCommands& m_advertisers;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_ADVERTISING_ORDERS_H_
