// Automatic zone creation: a page or page position added with the
// CreateZones box ticked is joined at once with every existing object of
// the other kind, one zone each, so that a new site can serve banners
// without a zone typed by hand.
//
// A zone made here joins page P and position Q with
//   zone_name       "<P's name> - <Q's name>"
//   zone_code_name  "<P's code name>_<code form of Q's name, lower-cased>"
//                   (MakeCodeName, display_text.h)
//   zone_master_zones_active -1, writer_id the caller; write_dt is the
//   database's default.
// Code names are how web pages ask for banners, so a zone whose code name
// (or name) another zone already has is not created: the routine skips it,
// writes one log line naming it and goes on with the next. Zones already
// made stay when a later one fails.
//
// Both routines run inside their caller's command, on its context (its
// connection, and its caller as the writer), and always answer 0, so the
// add that called them reports its own outcome.
#ifndef VELMORA_ADMIN_SITE_ZONE_CREATION_H_
#define VELMORA_ADMIN_SITE_ZONE_CREATION_H_

#include <cstdint>

#include "admin/core/request/request_context.h"
#include "admin/core/rights/shared_records.h"

namespace velmora {

// One zone for every page position, in the order of their ids. The record
// holds the new page's id, name and code name.
int32_t CreateZonesForPage(CRequestContext& context, const CPageRecord& page);

// One zone for every page, in the order of their ids. The record holds the
// new position's id and name.
int32_t CreateZonesForPagePosition(CRequestContext& context, const CPagePositionRecord& position);

}  // namespace velmora

#endif  // VELMORA_ADMIN_SITE_ZONE_CREATION_H_
