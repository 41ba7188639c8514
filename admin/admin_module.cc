// The administration extension library (libadmin.so): its one extension
// object with the framework's commands, the command groups of the
// administration folders wired to it, and the entry points the web host
// calls.
//
// A new group is one more object here, constructed after the extension (its
// commands go into the extension's table) and so destroyed before it.
#include "admin/advertising/advertisers.h"
#include "admin/advertising/banner_types.h"
#include "admin/advertising/banner_weights.h"
#include "admin/advertising/banners.h"
#include "admin/advertising/campaigns.h"
#include "admin/advertising/daily_stats.h"
#include "admin/advertising/orders.h"
#include "admin/core/admin_extension.h"

namespace {

using velmora::CAdminExtension;

CAdminExtension theExtension{&CAdminExtension::AddLogonCommands, &CAdminExtension::AddUserCommands,
                             &CAdminExtension::AddPermissionCommands};
velmora::CAdvertiserCommands theAdvertisers(theExtension);
velmora::CBannerTypeCommands theBannerTypes(theExtension);
velmora::COrderCommands theOrders(theExtension, theAdvertisers);
velmora::CCampaignCommands theCampaigns(theExtension, theOrders);
velmora::CBannerCommands theBanners(theExtension);
// The weights before the daily statistics: the object pages show them in
// the order the parts were added.
velmora::CBannerWeightCommands theBannerWeights(theExtension, theOrders, theCampaigns, theBanners);
velmora::CDailyStatList theDailyStats(theExtension, theOrders, theCampaigns, theBanners);

}  // namespace

VELMORA_EXTENSION_ENTRY_POINTS(theExtension)
