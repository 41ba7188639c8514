/*
 * Builds the statement and bound arguments for each level of the report, with the arguments in the
 * order of the "?" marks in the text. A permitted-zones list narrows advertisers and orders
 * through a subquery over campaigns, so one passes only when it has a campaign in a listed zone. A
 * permitted-advertisers list narrows the zone report's advertisers directly. The ids of either
 * list are added to the arguments by BindIdList rather than written into the text.
 */
#include "admin/stats/stat_report_query.h"

#include "admin/core/base/id_list.h"

namespace velmora {
namespace {

// The orders with a campaign in one of `zones`, bound to *args.
std::string OrdersInZones(const std::string& zones, CDbParams* args) {
  // The zone ids are appended to *args after whatever the caller has already bound, so this must
  // be called where its marks fall in the caller's text.
  return "SELECT DISTINCT order_id FROM campaigns WHERE zone_id IN (" + BindIdList(zones, args) + ")";
}

}  // namespace

CStatQuery StatAdvertiserQuery(int32_t adId, const std::optional<std::string>& permittedZones) {
  CStatQuery query{"SELECT * FROM advertisers WHERE ad_id=?", {adId}};
  if (permittedZones.has_value()) {
    // The ad_id argument is already in args, so the zone ids bound here follow it, which matches
    // the order of the marks.
    query.sql += " AND ad_id IN (SELECT DISTINCT ad_id FROM orders WHERE order_id IN (" +
                 OrdersInZones(*permittedZones, &query.args) + "))";
  }
  return query;
}

CStatQuery StatOrderQuery(int32_t orderId, const std::optional<std::string>& permittedZones) {
  CStatQuery query{"SELECT * FROM orders WHERE order_id=?", {orderId}};
  if (permittedZones.has_value()) {
    query.sql += " AND order_id IN (" + OrdersInZones(*permittedZones, &query.args) + ")";
  }
  return query;
}

CStatQuery StatOrdersQuery(int32_t adId, const std::optional<std::string>& permittedZones) {
  CStatQuery query{"SELECT * FROM orders WHERE ad_id=?", {adId}};
  if (permittedZones.has_value()) {
    query.sql += " AND order_id IN (" + OrdersInZones(*permittedZones, &query.args) + ")";
  }
  query.sql += " ORDER BY order_name ASC";
  return query;
}

CStatQuery StatCampaignsQuery(int32_t orderId, const std::optional<std::string>& permittedZones,
                              std::optional<int32_t> zoneId) {
  CStatQuery query{
      "SELECT campaigns.*, zones.zone_name FROM campaigns INNER JOIN zones ON campaigns.zone_id=zones.zone_id "
      "WHERE campaigns.order_id=?",
      {orderId}};
  // When zoneId has a value, permittedZones is not applied at all; only the single zone limits the
  // campaigns.
  if (zoneId.has_value()) {
    query.sql += " AND campaigns.zone_id=?";
    query.args.emplace_back(*zoneId);
  } else if (permittedZones.has_value()) {
    query.sql += " AND campaigns.zone_id IN (" + BindIdList(*permittedZones, &query.args) + ")";
  }
  query.sql += " ORDER BY zone_name ASC";
  return query;
}

CStatQuery StatZoneAdvertisersQuery(int32_t zoneId, const std::optional<std::string>& permittedAds) {
  CStatQuery query{
      "SELECT * FROM advertisers WHERE ad_id IN (SELECT DISTINCT ad_id FROM orders WHERE order_id IN "
      "(SELECT DISTINCT order_id FROM campaigns WHERE zone_id=?))",
      {zoneId}};
  // The advertiser ids are bound after the zone argument, which matches the order of the outer
  // query's marks.
  if (permittedAds.has_value()) query.sql += " AND ad_id IN (" + BindIdList(*permittedAds, &query.args) + ")";
  query.sql += " ORDER BY ad_name ASC";
  return query;
}

CStatQuery StatZoneOrdersQuery(int32_t adId, int32_t zoneId) {
  return {"SELECT * FROM orders WHERE ad_id=? AND order_id IN (SELECT DISTINCT order_id FROM campaigns WHERE "
          "zone_id=?) ORDER BY order_name ASC",
          {adId, zoneId}};
}

}  // namespace velmora
