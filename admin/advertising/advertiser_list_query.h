// The advertiser list's statement, apart from the rendering of its rows
// (CAdvertiserCommands::GetAdvertiserList): every advertiser by name, or,
// for a caller without rights on all advertisers, those it holds a right
// on. Each row carries perm_binary, the caller's own bits on the advertiser
// (NULL where it has none).
#ifndef VELMORA_ADMIN_ADVERTISING_ADVERTISER_LIST_QUERY_H_
#define VELMORA_ADMIN_ADVERTISING_ADVERTISER_LIST_QUERY_H_

#include <cstdint>

#include "admin/core/frame/list_builder.h"

namespace velmora {

// Fills `query`'s statement and values for the login `loginId`, whose
// rights on all advertisers are `advertiserRights`.
void BuildAdvertiserListQuery(int32_t loginId, int32_t advertiserRights, CListRequest* query);

}  // namespace velmora

#endif  // VELMORA_ADMIN_ADVERTISING_ADVERTISER_LIST_QUERY_H_
