// The statistics selection form (Forms/Stat.htm) and its pickers. An
// operator chooses in two steps: an object type (advertisers, orders or
// zones; part 1 of the form, posted to SelectObjectType), then one object of
// that type and an optional period (part 2, shown once a type is chosen,
// posted to ShowAdvertiserStat, ShowOrderStat or ShowZoneStat).
//
// Every picker offers only what the caller may see, and the object pickers
// only objects with statistics rows (of any period):
//   advertisers  those the caller may see with statistics of one of their
//                orders; unless it may see all pages, only those with a
//                campaign in a zone it may see;
//   orders       likewise, with statistics of the order itself;
//   zones        the zones it may see with statistics of their own; unless
//                it may see all advertisers, only those carrying a campaign
//                of an order it may see.
// The types offered follow the caller's rights of each permission type:
// advertisers for rights on advertisers, orders for rights on advertisers or
// orders, zones for rights on pages. An empty picker is no list box at all.
//
// The period is typed in the administration's one fixed form, whatever the
// server's locale: kStatDateFormat, a day with an optional time of day
// (form_dates.h). A field left empty leaves its side of the period open; a
// bound typed in another form, or an end before the start, is said next to
// its field and no report is shown until the operator mends it.
#ifndef VELMORA_ADMIN_STATS_STAT_FORM_H_
#define VELMORA_ADMIN_STATS_STAT_FORM_H_

#include <cstdint>
#include <string>

#include "admin/core/frame/command_group.h"
#include "admin/stats/stat_totals.h"

namespace velmora {

inline constexpr const char* kStatDateFormat = "YYYY-MM-DD [HH:MM]";

// The period as a Show command received it: the two bounds as typed and
// as read (ParseFormDay: "~" and an empty field are null, an open side).
struct CStatPeriodFields {
  std::string fromText;  // as posted; "~" when not sent
  std::string toText;
  CStatPeriod period;
};
CStatPeriodFields ReadStatPeriod(const std::string& fromText, const std::string& toText);
// The message next to the From and the To field; "" when the field is fine.
std::string StatFromMessage(const CStatPeriodFields& fields);
std::string StatToMessage(const CStatPeriodFields& fields);
// Whether a report may be shown for the period: no field has a message.
bool IsStatPeriodUsable(const CStatPeriodFields& fields);

class CStatForm {
 public:
  // For one running command; the services must outlive the object.
  CStatForm(const CPageServices& services, const CAdminRequest& request)
      : m_rights(services.rights),
        m_frame(services.frame),
        m_request(request),
        m_pCtxt(request.pCtxt),
        m_connection(request.Connection()) {}

  // The form for the chosen type and object and the period, each bound as
  // read or, when it could not be read, as typed, with its message; "" when
  // the caller may see no advertiser, order or page.
  std::string GetStatForm(const CStatRecord& record, const CStatPeriodFields& fields);
  // True once GetStatForm showed part 2 with no object to choose in it.
  bool OffersNoObject() const { return m_offersNoObject; }

  // "<SELECT NAME=ObjectTypeId SIZE=size>" of the types offered, by name,
  // `currentType` SELECTED; "" when none is offered.
  std::string GetObjectTypeSelect(int32_t currentType, int32_t size, int32_t maxNameLength);
  // "<SELECT NAME=AdId|OrderId|ZoneId SIZE=size>" by name, `currentId`
  // SELECTED; "" when nothing qualifies or the query fails.
  std::string GetStatAdvertiserSelect(int32_t currentId, int32_t size, int32_t maxNameLength);
  std::string GetStatOrderSelect(int32_t currentId, int32_t size, int32_t maxNameLength);
  std::string GetStatZoneSelect(int32_t currentId, int32_t size, int32_t maxNameLength);

 private:
  // The caller's rights of each permission type, each OR-ed with its
  // global right.
  struct CTypeRights {
    int32_t advertisers = 0;
    int32_t orders = 0;
    int32_t pages = 0;
  };
  // The advertiser and the order picker: objects counted through their
  // orders.
  struct COrderPickerDef {
    const char* table;
    const char* idColumn;
    const char* nameColumn;
    const char* selectName;
    uint8_t objectType;
    uint8_t permType;
    std::string (CRights::*permittedIds)(const CAdminRequest&, int32_t, int32_t);
    std::string ordersBegin;  // with ordersEnd around a query of order ids:
    std::string ordersEnd;    // the objects with one of those orders
    std::string withOrderStats;  // the objects with an order that has statistics rows
  };

  CTypeRights TypeRights();
  std::string OrderPicker(const COrderPickerDef& def, int32_t currentId, int32_t size, int32_t maxNameLength);
  int32_t AllRights(uint8_t objectType, uint8_t permType);
  // The list box of the rows of `sql`; "" for no row.
  std::string Picker(const std::string& sql, const CDbParams& args, const char* name, const char* idColumn,
                     const char* nameColumn, int32_t currentId, int32_t size, int32_t maxNameLength);

  CRights& m_rights;
  CPageFrame& m_frame;
  const CAdminRequest m_request;  // the command's request and context
  CHttpServerContext* const m_pCtxt;
  CAdoConnection& m_connection;  // the command's
  bool m_offersNoObject = false;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_STATS_STAT_FORM_H_
