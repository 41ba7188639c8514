// The recordset classes of the tables and procedure results the service
// reads. Each record lists its columns in the order the result delivers
// them; the column order of these tables is therefore part of the database
// design. Columns the service tests for NULL, or reads whole when they are
// long, carry a status word (<column>_status: kFieldOk, kFieldNull,
// kFieldTruncated).
//
// Every query passes its own SQL; GetDefaultSQL only names the source.
// Opened without a connection, a recordset opens one of its own from the
// service's settings (service_connection.h).
#ifndef VELMORA_SHARED_DB_TABLES_SERVICE_TABLES_H_
#define VELMORA_SHARED_DB_TABLES_SERVICE_TABLES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "shared/db/tables/table_recordset.h"

namespace velmora {

// advertisers
struct CAdvertisersRecord {
  int32_t ad_id = 0;
  std::string ad_name;
  std::string ad_desc;
  int32_t writer_id = 0;
  // A NULL here reads back as a CDateTime for which IsNull is true, as the tests check on
  // change_dt.
  CDateTime write_dt = CDateTime::FromDays(0);
  CDateTime change_dt = CDateTime::FromDays(0);
};
// The recordset exposes the record's members as its own, so the tests read fields such as
// banners.banner_flag_id straight from it.
class CAdvertisers : public CTableRecordset<CAdvertisersRecord> {
 public:
  using CTableRecordset<CAdvertisersRecord>::CTableRecordset;
  // Returns the source name in brackets. The tests compare it as is, and find the same bracketed
  // name at the head of a failed open's log message.
  std::string GetDefaultSQL() const override { return "[advertisers]"; }

 protected:
  // Defined in service_tables.cc, it must list one binding per member that a result fills, with
  // each status paired to its column.
  const std::vector<CColumnBinding<CAdvertisersRecord>>& Columns() const override;
};

// banners
struct CBannersRecord {
  int32_t banner_id = 0;
  int32_t banner_type_id = 0;
  int32_t banner_flag_id = 0;
  // No status: a 255-character name arrives cut to 254 with nothing to show the cut.
  std::string banner_name;
  // A NULL here reads as an empty string.
  std::string banner_image_url;
  // The cut does not split a multibyte character: 253 ASCII bytes followed by a two-byte character
  // arrive as the 253 bytes alone.
  std::string banner_redir_url;
  // The bound copy is cut at 254 characters; the status tells a cut from a short value, and the
  // whole text comes from GetFieldValue by name.
  std::string banner_html;
  // This is set again for each row: kFieldTruncated when the bound copy is cut, and kFieldOk for a
  // text that fits.
  int16_t banner_html_status = kFieldOk;
  int32_t writer_id = 0;
  CDateTime write_dt = CDateTime::FromDays(0);
  CDateTime change_dt = CDateTime::FromDays(0);
};
// Its Columns gives banner_html a status and no other column, so only that text can be read whole
// after a cut.
class CBanners : public CTableRecordset<CBannersRecord> {
 public:
  using CTableRecordset<CBannersRecord>::CTableRecordset;
  std::string GetDefaultSQL() const override { return "[banners]"; }

 protected:
  const std::vector<CColumnBinding<CBannersRecord>>& Columns() const override;
};

// banner_types
struct CBannerTypesRecord {
  int32_t banner_type_id = 0;
  std::string banner_type_name;
  // Signed 16-bit, so sizes above 32767 do not fit.
  int16_t banner_type_width = 0;
  int16_t banner_type_height = 0;
  int32_t writer_id = 0;
  CDateTime write_dt = CDateTime::FromDays(0);
  CDateTime change_dt = CDateTime::FromDays(0);
};
class CBannerTypes : public CTableRecordset<CBannerTypesRecord> {
 public:
  using CTableRecordset<CBannerTypesRecord>::CTableRecordset;
  std::string GetDefaultSQL() const override { return "[banner_types]"; }

 protected:
  const std::vector<CColumnBinding<CBannerTypesRecord>>& Columns() const override;
};

// banner_weights
struct CBannerWeightsRecord {
  int32_t object_id = 0;
  int32_t object_type_id = 0;
  int32_t banner_id = 0;
  int32_t banner_weight = 0;
  CDateTime banner_weight_from_dt = CDateTime::FromDays(0);
  CDateTime banner_weight_to_dt = CDateTime::FromDays(0);
  // A time of day arrives as a CDateTime on 30 December 1899 carrying that time, so only its time
  // part matters; for example, 18:00 gives GetHour() 18.
  CDateTime banner_weight_from_tm = CDateTime::FromDays(0);
  // kFieldNull when the column is NULL, in which case the CDateTime is null as well.
  int16_t banner_weight_from_tm_status = kFieldOk;
  CDateTime banner_weight_to_tm = CDateTime::FromDays(0);
  int16_t banner_weight_to_tm_status = kFieldOk;
  int32_t writer_id = 0;
  CDateTime write_dt = CDateTime::FromDays(0);
  CDateTime change_dt = CDateTime::FromDays(0);
};
// The weights table itself; CGetBannerWeights and CAllBannerWeights read procedure rows that bind
// fewer of these columns.
class CBannerWeights : public CTableRecordset<CBannerWeightsRecord> {
 public:
  using CTableRecordset<CBannerWeightsRecord>::CTableRecordset;
  std::string GetDefaultSQL() const override { return "[banner_weights]"; }

 protected:
  const std::vector<CColumnBinding<CBannerWeightsRecord>>& Columns() const override;
};

// campaign rows of get_campaigns: the 19 columns of campaigns, then the two view counts
struct CCampaignsRecord {
  int32_t camp_id = 0;
  int32_t zone_id = 0;
  int32_t order_id = 0;
  // A uint8_t holds type ids from 0 to 255 only; the tests use 10 and 40.
  uint8_t camp_type_id = 0;
  // Holds the stored value as is; the tests store -1 and read -1 back, so the value is not limited
  // to 0 and 1.
  int16_t camp_sub_zones_active = 0;
  // A date arrives with no time part: 2 January 2026 compares equal to CDateTime::FromParts(2026,
  // 1, 2).
  CDateTime camp_from_dt = CDateTime::FromDays(0);
  // kFieldNull marks a column the row left NULL, as camp_to_dt is when the insert omits it, so
  // check it before the date.
  int16_t camp_from_dt_status = kFieldOk;
  CDateTime camp_to_dt = CDateTime::FromDays(0);
  int16_t camp_to_dt_status = kFieldOk;
  CDateTime camp_from_tm = CDateTime::FromDays(0);
  int16_t camp_from_tm_status = kFieldOk;
  CDateTime camp_to_tm = CDateTime::FromDays(0);
  int16_t camp_to_tm_status = kFieldOk;
  int32_t camp_weekday = 0;
  int16_t camp_weekday_status = kFieldOk;
  int16_t camp_client_max_count = 0;
  int16_t camp_client_max_count_status = kFieldOk;
  int16_t camp_client_period_count = 0;
  int16_t camp_client_period_count_status = kFieldOk;
  int16_t camp_client_period_time = 0;
  int16_t camp_client_period_time_status = kFieldOk;
  int32_t camp_impr_count = 0;
  int32_t camp_priority = 0;
  // kFieldOk when 3 is stored, kFieldNull when the insert gives no priority.
  int16_t camp_priority_status = kFieldOk;
  // Long text: a 10000-character description arrives cut with kFieldTruncated and comes whole
  // through GetFieldValue("camp_desc"); a NULL leaves it empty with kFieldNull.
  std::string camp_desc;
  int16_t camp_desc_status = kFieldOk;
  int32_t writer_id = 0;
  CDateTime write_dt = CDateTime::FromDays(0);
  CDateTime change_dt = CDateTime::FromDays(0);
  // One of the procedure's view counts, held as a double; with no views recorded the tests read
  // 0.0.
  double viewed_today = 0;
  int16_t viewed_today_status = kFieldOk;
  double viewed = 0;
  int16_t viewed_status = kFieldOk;
};
// The tests open it on the procedure name get_campaigns with adCmdUnknown, so the provider decides
// how to run the text.
class CCampaigns : public CTableRecordset<CCampaignsRecord> {
 public:
  using CTableRecordset<CCampaignsRecord>::CTableRecordset;
  std::string GetDefaultSQL() const override { return "[get_campaigns]"; }

 protected:
  const std::vector<CColumnBinding<CCampaignsRecord>>& Columns() const override;
};

// campaign_zones, first two columns
struct CCampaignZonesRecord {
  int32_t camp_id = 0;
  int32_t zone_id = 0;
};
class CCampaignZones : public CTableRecordset<CCampaignZonesRecord> {
 public:
  using CTableRecordset<CCampaignZonesRecord>::CTableRecordset;
  std::string GetDefaultSQL() const override { return "[campaign_zones]"; }

 protected:
  const std::vector<CColumnBinding<CCampaignZonesRecord>>& Columns() const override;
};

// rows of get_banner_weights, first column
struct CGetBannerWeightsRecord {
  int32_t banner_id = 0;
};
// It is used both through Open with a procedure call and through ReadEachOfProcedure with the
// arguments passed apart: get_banner_weights 7, 3 returns banner ids 11 and 12 for object 7 of
// type 3.
class CGetBannerWeights : public CTableRecordset<CGetBannerWeightsRecord> {
 public:
  using CTableRecordset<CGetBannerWeightsRecord>::CTableRecordset;
  std::string GetDefaultSQL() const override { return "[get_banner_weights]"; }

 protected:
  const std::vector<CColumnBinding<CGetBannerWeightsRecord>>& Columns() const override;
};

// Rows of get_all_banner_weights: the banner weighted on each object (the
// further columns are ignored).
struct CAllBannerWeightsRecord {
  int32_t object_id = 0;
  int32_t object_type_id = 0;
  int32_t banner_id = 0;
};
class CAllBannerWeights : public CTableRecordset<CAllBannerWeightsRecord> {
 public:
  using CTableRecordset<CAllBannerWeightsRecord>::CTableRecordset;
  std::string GetDefaultSQL() const override { return "[get_all_banner_weights]"; }

 protected:
  const std::vector<CColumnBinding<CAllBannerWeightsRecord>>& Columns() const override;
};

// orders
struct COrdersRecord {
  int32_t order_id = 0;
  int32_t ad_id = 0;
  std::string order_name;
  std::string order_desc;
  // A stored flag read as is; the tests insert -1 here.
  int16_t order_paid = 0;
  int16_t order_active = 0;
  int32_t writer_id = 0;
  CDateTime write_dt = CDateTime::FromDays(0);
  CDateTime change_dt = CDateTime::FromDays(0);
};
class COrders : public CTableRecordset<COrdersRecord> {
 public:
  using CTableRecordset<COrdersRecord>::CTableRecordset;
  std::string GetDefaultSQL() const override { return "[orders]"; }

 protected:
  const std::vector<CColumnBinding<COrdersRecord>>& Columns() const override;
};

// page_capacities
struct CPageCapacitiesRecord {
  int32_t page_id = 0;
  // Capacities for Sunday to Saturday in member order, each a 32-bit count.
  int32_t page_capacity_sun = 0;
  int32_t page_capacity_mon = 0;
  int32_t page_capacity_tue = 0;
  int32_t page_capacity_wed = 0;
  int32_t page_capacity_thu = 0;
  int32_t page_capacity_fri = 0;
  int32_t page_capacity_sat = 0;
  int32_t writer_id = 0;
  CDateTime write_dt = CDateTime::FromDays(0);
  CDateTime change_dt = CDateTime::FromDays(0);
};
class CPageCapacities : public CTableRecordset<CPageCapacitiesRecord> {
 public:
  using CTableRecordset<CPageCapacitiesRecord>::CTableRecordset;
  std::string GetDefaultSQL() const override { return "[page_capacities]"; }

 protected:
  const std::vector<CColumnBinding<CPageCapacitiesRecord>>& Columns() const override;
};

// page_capacities_day
struct CPageCapacitiesDayRecord {
  int32_t page_id = 0;
  uint8_t page_capacity_hour = 0;
  int32_t page_capacity = 0;
  int32_t writer_id = 0;
  CDateTime write_dt = CDateTime::FromDays(0);
  CDateTime change_dt = CDateTime::FromDays(0);
};
class CPageCapacitiesDay : public CTableRecordset<CPageCapacitiesDayRecord> {
 public:
  using CTableRecordset<CPageCapacitiesDayRecord>::CTableRecordset;
  std::string GetDefaultSQL() const override { return "[page_capacities_day]"; }

 protected:
  const std::vector<CColumnBinding<CPageCapacitiesDayRecord>>& Columns() const override;
};

// page_categories
struct CPageCategoriesRecord {
  int32_t page_category_id = 0;
  int32_t page_category_order = 0;
  std::string page_category_name;
  std::string page_category_desc;
  int32_t writer_id = 0;
  CDateTime write_dt = CDateTime::FromDays(0);
  CDateTime change_dt = CDateTime::FromDays(0);
};
class CPageCategories : public CTableRecordset<CPageCategoriesRecord> {
 public:
  using CTableRecordset<CPageCategoriesRecord>::CTableRecordset;
  std::string GetDefaultSQL() const override { return "[page_categories]"; }

 protected:
  const std::vector<CColumnBinding<CPageCategoriesRecord>>& Columns() const override;
};

// page_positions
struct CPagePositionsRecord {
  int32_t page_position_id = 0;
  std::string page_position_name;
  int16_t page_position_width = 0;
  int16_t page_position_height = 0;
  int32_t writer_id = 0;
  CDateTime write_dt = CDateTime::FromDays(0);
  CDateTime change_dt = CDateTime::FromDays(0);
};
class CPagePositions : public CTableRecordset<CPagePositionsRecord> {
 public:
  using CTableRecordset<CPagePositionsRecord>::CTableRecordset;
  std::string GetDefaultSQL() const override { return "[page_positions]"; }

 protected:
  const std::vector<CColumnBinding<CPagePositionsRecord>>& Columns() const override;
};

// pages
struct CPagesRecord {
  int32_t page_id = 0;
  // Paired with a status because a page may have no master: a NULL gives kFieldNull, so read the
  // id only when the status is kFieldOk.
  int32_t page_master_id = 0;
  int16_t page_master_id_status = kFieldOk;
  int32_t page_category_id = 0;
  std::string page_code_name;
  std::string page_name;
  int32_t writer_id = 0;
  CDateTime write_dt = CDateTime::FromDays(0);
  CDateTime change_dt = CDateTime::FromDays(0);
};
// It binds eight columns, so a result of two fails to open and logs that count.
class CPages : public CTableRecordset<CPagesRecord> {
 public:
  using CTableRecordset<CPagesRecord>::CTableRecordset;
  std::string GetDefaultSQL() const override { return "[pages]"; }

 protected:
  const std::vector<CColumnBinding<CPagesRecord>>& Columns() const override;
};

// pages_tree
struct CPagesTreeRecord {
  // Master first, then page: the reverse of the order in pages.
  int32_t page_master_id = 0;
  int32_t page_id = 0;
};
class CPagesTree : public CTableRecordset<CPagesTreeRecord> {
 public:
  using CTableRecordset<CPagesTreeRecord>::CTableRecordset;
  std::string GetDefaultSQL() const override { return "[pages_tree]"; }

 protected:
  const std::vector<CColumnBinding<CPagesTreeRecord>>& Columns() const override;
};

// stat_details
struct CStatDetailsRecord {
  int32_t zone_id = 0;
  int32_t camp_id = 0;
  int32_t order_id = 0;
  int32_t banner_id = 0;
  // A uint8_t, as in stats.
  uint8_t stat_type_id = 0;
  CDateTime stat_detail_dt = CDateTime::FromDays(0);
  int32_t stat_detail_page_count = 0;
  int32_t stat_detail_image_count = 0;
  int32_t stat_detail_click_count = 0;
  CDateTime write_dt = CDateTime::FromDays(0);
};
class CStatDetails : public CTableRecordset<CStatDetailsRecord> {
 public:
  using CTableRecordset<CStatDetailsRecord>::CTableRecordset;
  std::string GetDefaultSQL() const override { return "[stat_details]"; }

 protected:
  const std::vector<CColumnBinding<CStatDetailsRecord>>& Columns() const override;
};

// stats
struct CStatsRecord {
  int32_t object_id = 0;
  // Object and stat types each fit a uint8_t, unlike the int32_t object_type_id of banner_weights.
  uint8_t object_type_id = 0;
  uint8_t stat_type_id = 0;
  CDateTime stat_dt = CDateTime::FromDays(0);
  int32_t stat_page_count = 0;
  int32_t stat_image_count = 0;
  int32_t stat_click_count = 0;
  CDateTime write_dt = CDateTime::FromDays(0);
};
class CStats : public CTableRecordset<CStatsRecord> {
 public:
  using CTableRecordset<CStatsRecord>::CTableRecordset;
  std::string GetDefaultSQL() const override { return "[stats]"; }

 protected:
  const std::vector<CColumnBinding<CStatsRecord>>& Columns() const override;
};

// rows of get_zone_campaigns, first column
struct CZoneCampaignsRecord {
  int32_t camp_id = 0;
};
class CZoneCampaigns : public CTableRecordset<CZoneCampaignsRecord> {
 public:
  using CTableRecordset<CZoneCampaignsRecord>::CTableRecordset;
  std::string GetDefaultSQL() const override { return "[get_zone_campaigns]"; }

 protected:
  const std::vector<CColumnBinding<CZoneCampaignsRecord>>& Columns() const override;
};

// Rows of get_all_zone_campaigns: a zone and a campaign it serves.
struct CAllZoneCampaignsRecord {
  int32_t zone_id = 0;
  int32_t camp_id = 0;
};
class CAllZoneCampaigns : public CTableRecordset<CAllZoneCampaignsRecord> {
 public:
  using CTableRecordset<CAllZoneCampaignsRecord>::CTableRecordset;
  std::string GetDefaultSQL() const override { return "[get_all_zone_campaigns]"; }

 protected:
  const std::vector<CColumnBinding<CAllZoneCampaignsRecord>>& Columns() const override;
};

// zones
struct CZonesRecord {
  int32_t zone_id = 0;
  int32_t page_id = 0;
  int32_t page_position_id = 0;
  std::string zone_code_name;
  std::string zone_name;
  // A stored flag read as is into an int16_t, like camp_sub_zones_active.
  int16_t zone_master_zones_active = 0;
  int32_t writer_id = 0;
  CDateTime write_dt = CDateTime::FromDays(0);
  CDateTime change_dt = CDateTime::FromDays(0);
};
class CZones : public CTableRecordset<CZonesRecord> {
 public:
  using CTableRecordset<CZonesRecord>::CTableRecordset;
  std::string GetDefaultSQL() const override { return "[zones]"; }

 protected:
  const std::vector<CColumnBinding<CZonesRecord>>& Columns() const override;
};
}  // namespace velmora

#endif  // VELMORA_SHARED_DB_TABLES_SERVICE_TABLES_H_
