// The daily statistics list at the end of the order, campaign and banner
// pages: the object's newest daily rows of stats (at most 31, newest day
// first) with their page views, image loads and clicks, a link to the
// object, and one link that deletes all of the object's statistics (the
// statistics pages' DeleteStat) for a caller who may manage the object.
//
// The template Lists/Stat.htm marks the row with "{BeginRow}" and "{EndRow}"
// and, inside the row, a part that only the first row keeps with
// "{BeginRowSpan}" and "{EndRowSpan}"; "{RowSpan}" says how many rows that
// part spans. Placeholders after "{EndRow}" are left as they are.
#ifndef VELMORA_ADMIN_ADVERTISING_DAILY_STATS_H_
#define VELMORA_ADMIN_ADVERTISING_DAILY_STATS_H_

#include <cstdint>
#include <string>

#include "admin/advertising/banners.h"
#include "admin/advertising/campaigns.h"
#include "admin/advertising/orders.h"
#include "admin/core/frame/command_group.h"

namespace velmora {

inline constexpr int32_t kStatListRows = 31;

// Which object's statistics are meant.
struct CStatRecord {
  int32_t m_lObjectId = -1;
  uint8_t m_bObjectTypeId = 255;  // qvObjectTypeCampaign, Order or Banner
};

class CDailyStatList {
 public:
  // Puts the list on the order, campaign and banner pages; the groups must
  // outlive the object.
  CDailyStatList(const CPageServices& services, COrderCommands& orders, CCampaignCommands& campaigns,
                 CBannerCommands& banners);
  CDailyStatList(const CDailyStatList&) = delete;
  CDailyStatList& operator=(const CDailyStatList&) = delete;

  // The list for an order, a campaign or a banner; "" when the caller has
  // no right on the object, the object has no daily row, or for any other
  // object type.
  std::string GetStatList(const CAdminRequest& request, const CStatRecord& record);

 private:
  CRights& m_rights;
  CPageFrame& m_frame;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_ADVERTISING_DAILY_STATS_H_
