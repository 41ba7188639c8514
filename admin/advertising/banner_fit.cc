#include "admin/advertising/banner_fit.h"

#include <utility>

#include "admin/core/base/admin_codes.h"
#include "admin/core/base/db_failure_code.h"
#include "admin/core/base/row_reading.h"
#include "shared/types/domain_types.h"

namespace velmora {
namespace {

// The zone `zone` at the page position `position`, and the banner type
// `type`: each a column of the rows before, or "?" for the value a write
// would leave (bound in this order).
constexpr const char* kZonesPosition = "zones.page_position_id";
std::string SizesOf(const std::string& zone, const std::string& position, const std::string& type) {
  return " INNER JOIN zones ON zones.zone_id=" + zone +
         " INNER JOIN page_positions ON page_positions.page_position_id=" + position +
         " INNER JOIN banner_types ON banner_types.banner_type_id=" + type;
}

// A width and a height as a statement names them: the columns of a row
// before, or "?" for the size a write would leave.
struct CSizeTerms {
  const char* width;
  const char* height;
};
constexpr CSizeTerms kPositionSize{"page_positions.page_position_width", "page_positions.page_position_height"};
constexpr CSizeTerms kTypeSize{"banner_types.banner_type_width", "banner_types.banner_type_height"};
constexpr CSizeTerms kNewSize{"?", "?"};

// The sizes `a` and `b` are not the same.
std::string Differ(const CSizeTerms& a, const CSizeTerms& b) {
  return std::string(" AND (") + a.width + "<>" + b.width + " OR " + a.height + "<>" + b.height + ")";
}
// The position's size is not the banner's, as both are stored.
std::string MisfitsAsStored() { return Differ(kPositionSize, kTypeSize); }

// What names a weight that would not fit: its banner, its campaign, and the
// zone the campaign would have.
constexpr const char* kMisfitNames = "SELECT banners.banner_name, campaigns.camp_id, zones.zone_name FROM ";
constexpr const char* kMisfitOrder = " ORDER BY banners.banner_name, campaigns.camp_id";
// The operator is told this many; the rest are counted.
constexpr size_t kMisfitsNamed = 5;

// The stored weights on campaigns, each with its campaign and banner.
constexpr const char* kStoredWeights =
    "banner_weights "
    "INNER JOIN campaigns ON campaigns.camp_id=banner_weights.object_id "
    "INNER JOIN banners ON banners.banner_id=banner_weights.banner_id";
constexpr const char* kOnCampaigns = " WHERE banner_weights.object_type_id=?";

// The question about the weights `from` and `where` select, `args` bound
// in the order of the joins and then of the conditions.
CFitQuestion Misfits(const std::string& from, const std::string& where, CDbParams args) {
  return {kMisfitNames + from + where + kMisfitOrder, std::move(args)};
}

// "banner "Echo" on campaign 5 in zone "Top"": each name quoted, since the
// operator chose them and they may hold anything.
std::string MisfitText(const CDbValue& banner, const CDbValue& campaign, const CDbValue& zone) {
  return "banner \"" + banner.AsText() + "\" on campaign " + campaign.AsText() + " in zone \"" + zone.AsText() + "\"";
}

}  // namespace

CFitQuestion WeightFitQuestion(int32_t campId, int32_t bannerId) {
  return Misfits("campaigns INNER JOIN banners ON banners.banner_id=?" +
                     SizesOf("campaigns.zone_id", kZonesPosition, "banners.banner_type_id"),
                 " WHERE campaigns.camp_id=?" + MisfitsAsStored(), {bannerId, campId});
}

CFitQuestion MisfitBannersOf(int32_t campId) {
  return {"SELECT banners.banner_id FROM campaigns CROSS JOIN banners" +
              SizesOf("campaigns.zone_id", kZonesPosition, "banners.banner_type_id") + " WHERE campaigns.camp_id=?" +
              MisfitsAsStored(),
          {campId}};
}

CFitQuestion CampaignZoneFitQuestion(int32_t campId, int32_t zoneId) {
  return Misfits(kStoredWeights + SizesOf("?", kZonesPosition, "banners.banner_type_id"),
                 kOnCampaigns + std::string(" AND banner_weights.object_id=? AND campaigns.zone_id<>?") +
                     MisfitsAsStored(),
                 {zoneId, int{qvObjectTypeCampaign}, campId, zoneId});
}

CFitQuestion BannerTypeFitQuestion(int32_t bannerId, int32_t bannerTypeId) {
  return Misfits(kStoredWeights + SizesOf("campaigns.zone_id", kZonesPosition, "?"),
                 kOnCampaigns + std::string(" AND banner_weights.banner_id=? AND banners.banner_type_id<>?") +
                     MisfitsAsStored(),
                 {bannerTypeId, int{qvObjectTypeCampaign}, bannerId, bannerTypeId});
}

CFitQuestion BannerTypeSizeFitQuestion(int32_t bannerTypeId, int16_t width, int16_t height) {
  return Misfits(kStoredWeights + SizesOf("campaigns.zone_id", kZonesPosition, "banners.banner_type_id"),
                 kOnCampaigns + std::string(" AND banners.banner_type_id=?") + Differ(kTypeSize, kNewSize) +
                     Differ(kPositionSize, kNewSize),
                 {int{qvObjectTypeCampaign}, bannerTypeId, int{width}, int{height}, int{width}, int{height}});
}

CFitQuestion ZonePositionFitQuestion(int32_t zoneId, int32_t pagePositionId) {
  return Misfits(kStoredWeights + SizesOf("campaigns.zone_id", "?", "banners.banner_type_id"),
                 kOnCampaigns + std::string(" AND campaigns.zone_id=? AND zones.page_position_id<>?") +
                     MisfitsAsStored(),
                 {pagePositionId, int{qvObjectTypeCampaign}, zoneId, pagePositionId});
}

CFitQuestion PagePositionSizeFitQuestion(int32_t pagePositionId, int16_t width, int16_t height) {
  return Misfits(kStoredWeights + SizesOf("campaigns.zone_id", kZonesPosition, "banners.banner_type_id"),
                 kOnCampaigns + std::string(" AND zones.page_position_id=?") + Differ(kPositionSize, kNewSize) +
                     Differ(kNewSize, kTypeSize),
                 {int{qvObjectTypeCampaign}, pagePositionId, int{width}, int{height}, int{width}, int{height}});
}

int32_t CheckWeightsFit(CRequestContext& context, const CFitQuestion& question, int32_t misfitCode) {
  CAdoConnection& connection = *context.m_pConnection;
  CAdoRecordset recordset(&connection);
  if (!OpenRows(&recordset, connection, question.sql, question.args)) return DbFailureCode(recordset.GetLastError());
  std::string named;
  size_t misfits = 0;
  for (; !recordset.IsEOF(); recordset.MoveNext(), ++misfits) {
    if (misfits >= kMisfitsNamed) continue;
    CDbValue banner, campaign, zone;
    if (!recordset.GetFieldValue(0, &banner) || !recordset.GetFieldValue(1, &campaign) ||
        !recordset.GetFieldValue(2, &zone)) {
      return DbFailureCode(recordset.GetLastError());
    }
    named += (named.empty() ? "" : "; ") + MisfitText(banner, campaign, zone);
  }
  if (misfits == 0) return 0;
  if (misfits > kMisfitsNamed) named += "; and " + std::to_string(misfits - kMisfitsNamed) + " more";
  context.m_strRefusalDetail = "Does not fit: " + named + ".";
  return misfitCode;
}

}  // namespace velmora
