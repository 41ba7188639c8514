/*
 * Builds the advertiser list's statement, keeping its values separate from the SQL text.
 */
#include "admin/advertising/advertiser_list_query.h"

#include "admin/core/base/admin_codes.h"

namespace velmora {

void BuildAdvertiserListQuery(int32_t loginId, int32_t advertiserRights, CListRequest* query) {
  query->sql =
      "SELECT advertisers.*, (SELECT perm_binary FROM login_permissions WHERE login_id=? AND "
      "perm_type_id=? AND object_id=advertisers.ad_id AND object_type_id=?) AS perm_binary "
      "FROM advertisers ";
  // These three values fill, in order, the placeholders of the perm_binary subquery.
  query->args = {loginId, int{PERM_TYPE_ADVERTISERS}, int{qvObjectTypeAdvertiser}};
  // With no rights on all advertisers (0 or less), only advertisers with positive bits for this
  // login remain. The filter repeats the same three values, so the list of values grows from three
  // to six.
  if (advertiserRights <= 0) {
    query->sql +=
        "WHERE ad_id IN (SELECT object_id FROM login_permissions WHERE login_id=? AND perm_type_id=? "
        "AND object_type_id=? AND perm_binary>0) ";
    query->args.insert(query->args.end(), {loginId, int{PERM_TYPE_ADVERTISERS}, int{qvObjectTypeAdvertiser}});
  }
  query->sql += "ORDER BY ad_name ASC";
}

}  // namespace velmora
