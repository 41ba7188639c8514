// The weight form's drop-down of orders and campaigns, for a database that
// orders built text by its bytes. On a large site it holds every order and
// every campaign (over a hundred thousand options): the rows are read as
// ids and names and joined, sorted and written here, which costs a fraction
// of a statement that builds and sorts every text.
#ifndef VELMORA_ADMIN_ADVERTISING_WEIGHT_OBJECT_PICKER_H_
#define VELMORA_ADMIN_ADVERTISING_WEIGHT_OBJECT_PICKER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "admin/core/base/form_fields.h"
#include "admin/core/request/side_query.h"
#include "shared/db/ado_connection.h"

namespace velmora {

// Which orders, zones and campaigns the drop-down may name: each a
// statement's WHERE clause (empty for every row) and its arguments.
struct CObjectConditions {
  std::string orders;
  CDbParams orderArgs;
  std::string zones;
  CDbParams zoneArgs;
  std::string campaigns;
  CDbParams campaignArgs;
};

// The drop-down's rows (object_id, object_type_id, object_name) in their
// order, from one statement that builds each text: for a database that
// orders built text by other rules than its bytes.
std::string SortedObjectStatement(const CObjectConditions& visible);
CDbParams ObjectStatementArgs(const CObjectConditions& visible);

// A visible campaign's id and the ids its text names.
struct CCampaignKeys {
  int32_t campaignId;
  int32_t orderId;
  int32_t zoneId;
};

// The visible campaigns' ids, in no order. A campaign without an order or
// a zone is left out, as an inner join leaves it out.
bool ReadCampaignKeys(CAdoConnection& connection, const CObjectConditions& visible,
                      std::vector<CCampaignKeys>* campaigns);

// The object whose option is SELECTED.
struct CCurrentObject {
  int32_t id;
  int32_t type;
};

// Adds to `select` every visible order ("Order | name, id") and then every
// visible campaign ("Campaign | order - zone, id"), each in the byte order
// of its texts, valued "id_type". The campaigns' keys come from
// `sideCampaigns` when it answers, else from `connection`. Answers the
// number of options added: 0 when nothing is visible or a statement failed,
// for the form shows no drop-down either way.
size_t AddObjectChoicesInByteOrder(CAdoConnection& connection, const CObjectConditions& visible,
                                 CSideQuery<std::vector<CCampaignKeys>>* sideCampaigns, CCurrentObject current,
                                 CSelectList* select);

}  // namespace velmora

#endif  // VELMORA_ADMIN_ADVERTISING_WEIGHT_OBJECT_PICKER_H_
