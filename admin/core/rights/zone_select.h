// The drop-down list of the zones a login may see, by zone name: the zone
// field of the campaign form and the zone step of the AdWizard. A login
// without rights on all pages sees the zones of its permitted pages only.
#ifndef VELMORA_ADMIN_CORE_RIGHTS_ZONE_SELECT_H_
#define VELMORA_ADMIN_CORE_RIGHTS_ZONE_SELECT_H_

#include <cstdint>
#include <string>

#include "shared/db/ado_connection.h"

namespace velmora {

struct CZoneSelectRequest {
  int32_t currentZoneId = -1;   // the option marked SELECTED; -1 the {None} entry
  int32_t listSize = 1;         // the SIZE of the element
  int32_t maxTextLength = 255;  // characters of a zone name shown
  bool withNone = false;        // a first entry "-1" with a blank text
  // More attributes of the SELECT tag, placed as they are (the caller's own
  // markup, never request text); null for none.
  const char* extraAttributes = nullptr;
};

// "<SELECT NAME=ZoneId SIZE=n ...><OPTION VALUE=id>name</OPTION>...</SELECT>"
// for the zones `loginId` may see; "" when there is none (no element at all)
// or the query fails. Zone names are HTML-escaped.
std::string BuildZoneSelect(CAdoConnection& connection, int32_t loginId,
                            const CZoneSelectRequest& request);

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_RIGHTS_ZONE_SELECT_H_
