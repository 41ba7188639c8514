#include "admin/advertising/banner_fit.h"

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

// The stored weights on campaigns, each with its campaign and banner.
constexpr const char* kStoredWeights =
    "SELECT COUNT(*) FROM banner_weights "
    "INNER JOIN campaigns ON campaigns.camp_id=banner_weights.object_id "
    "INNER JOIN banners ON banners.banner_id=banner_weights.banner_id";
constexpr const char* kOnCampaigns = " WHERE banner_weights.object_type_id=?";

}  // namespace

CFitQuestion WeightFitQuestion(int32_t campId, int32_t bannerId) {
  return {"SELECT COUNT(*) FROM campaigns INNER JOIN banners ON banners.banner_id=?" +
              SizesOf("campaigns.zone_id", kZonesPosition, "banners.banner_type_id") + " WHERE campaigns.camp_id=?" +
              MisfitsAsStored(),
          {bannerId, campId}};
}

CFitQuestion MisfitBannersOf(int32_t campId) {
  return {"SELECT banners.banner_id FROM campaigns CROSS JOIN banners" +
              SizesOf("campaigns.zone_id", kZonesPosition, "banners.banner_type_id") + " WHERE campaigns.camp_id=?" +
              MisfitsAsStored(),
          {campId}};
}

CFitQuestion CampaignZoneFitQuestion(int32_t campId, int32_t zoneId) {
  return {kStoredWeights + SizesOf("?", kZonesPosition, "banners.banner_type_id") + kOnCampaigns +
              " AND banner_weights.object_id=? AND campaigns.zone_id<>?" + MisfitsAsStored(),
          {zoneId, int{qvObjectTypeCampaign}, campId, zoneId}};
}

CFitQuestion BannerTypeFitQuestion(int32_t bannerId, int32_t bannerTypeId) {
  return {kStoredWeights + SizesOf("campaigns.zone_id", kZonesPosition, "?") + kOnCampaigns +
              " AND banner_weights.banner_id=? AND banners.banner_type_id<>?" + MisfitsAsStored(),
          {bannerTypeId, int{qvObjectTypeCampaign}, bannerId, bannerTypeId}};
}

CFitQuestion BannerTypeSizeFitQuestion(int32_t bannerTypeId, int16_t width, int16_t height) {
  return {kStoredWeights + SizesOf("campaigns.zone_id", kZonesPosition, "banners.banner_type_id") + kOnCampaigns +
              " AND banners.banner_type_id=?" + Differ(kTypeSize, kNewSize) + Differ(kPositionSize, kNewSize),
          {int{qvObjectTypeCampaign}, bannerTypeId, int{width}, int{height}, int{width}, int{height}}};
}

CFitQuestion ZonePositionFitQuestion(int32_t zoneId, int32_t pagePositionId) {
  return {kStoredWeights + SizesOf("campaigns.zone_id", "?", "banners.banner_type_id") + kOnCampaigns +
              " AND campaigns.zone_id=? AND zones.page_position_id<>?" + MisfitsAsStored(),
          {pagePositionId, int{qvObjectTypeCampaign}, zoneId, pagePositionId}};
}

CFitQuestion PagePositionSizeFitQuestion(int32_t pagePositionId, int16_t width, int16_t height) {
  return {kStoredWeights + SizesOf("campaigns.zone_id", kZonesPosition, "banners.banner_type_id") + kOnCampaigns +
              " AND zones.page_position_id=?" + Differ(kPositionSize, kNewSize) + Differ(kNewSize, kTypeSize),
          {int{qvObjectTypeCampaign}, pagePositionId, int{width}, int{height}, int{width}, int{height}}};
}

int32_t CheckWeightsFit(CAdoConnection& connection, const CFitQuestion& question, int32_t misfitCode) {
  int32_t misfits = 0;
  if (!ReadFirstRowLongs(connection, question.sql, question.args, {&misfits})) {
    return DbFailureCode(connection.GetLastError());
  }
  return misfits > 0 ? misfitCode : 0;
}

}  // namespace velmora
