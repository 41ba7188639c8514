// Column tables of the service's recordset classes: ordinal, field and, where
// the service needs it, status word.
#include "shared/db/tables/service_tables.h"

namespace velmora {

// Each binding pairs the 1-based position of a result column with the record member it fills, and
// optionally with a status member. A result with fewer columns than bindings fails to open, and
// columns past the last ordinal are left unread.
const std::vector<CColumnBinding<CAdvertisersRecord>>& CAdvertisers::Columns() const {
  using R = CAdvertisersRecord;
  // This is a function-local static. It is built on the first call, and the language runs that
  // initialization exactly once even when the first calls are concurrent. It lasts until the
  // program ends, so the returned reference stays valid and every recordset of the class shares
  // one list.
  static const std::vector<CColumnBinding<R>> kColumns = {
      {1, &R::ad_id},
      {2, &R::ad_name},
      {3, &R::ad_desc},
      {4, &R::writer_id},
      {5, &R::write_dt},
      {6, &R::change_dt},
  };
  return kColumns;
}

// Every text column is bound and cut to the same length, but only banner_html carries a status. So
// only its cut can be told apart from a short value, and only it is worth reading whole by name;
// in the tests 300 characters arrive as 254 with kFieldTruncated.
const std::vector<CColumnBinding<CBannersRecord>>& CBanners::Columns() const {
  using R = CBannersRecord;
  static const std::vector<CColumnBinding<R>> kColumns = {
      {1, &R::banner_id},
      {2, &R::banner_type_id},
      {3, &R::banner_flag_id},
      {4, &R::banner_name},
      {5, &R::banner_image_url},
      {6, &R::banner_redir_url},
      {7, &R::banner_html, &R::banner_html_status},
      {8, &R::writer_id},
      {9, &R::write_dt},
      {10, &R::change_dt},
  };
  return kColumns;
}

// No column here has a status, so nothing in the record tells a NULL apart from a stored value.
const std::vector<CColumnBinding<CBannerTypesRecord>>& CBannerTypes::Columns() const {
  using R = CBannerTypesRecord;
  static const std::vector<CColumnBinding<R>> kColumns = {
      {1, &R::banner_type_id},
      {2, &R::banner_type_name},
      {3, &R::banner_type_width},
      {4, &R::banner_type_height},
      {5, &R::writer_id},
      {6, &R::write_dt},
      {7, &R::change_dt},
  };
  return kColumns;
}

// Of the eleven bindings, only the two time-of-day columns (ordinals 7 and 8) carry statuses. A
// NULL there sets kFieldNull and leaves the CDateTime null, so check the status before using the
// time.
const std::vector<CColumnBinding<CBannerWeightsRecord>>& CBannerWeights::Columns() const {
  using R = CBannerWeightsRecord;
  static const std::vector<CColumnBinding<R>> kColumns = {
      {1, &R::object_id},
      {2, &R::object_type_id},
      {3, &R::banner_id},
      {4, &R::banner_weight},
      {5, &R::banner_weight_from_dt},
      {6, &R::banner_weight_to_dt},
      {7, &R::banner_weight_from_tm, &R::banner_weight_from_tm_status},
      {8, &R::banner_weight_to_tm, &R::banner_weight_to_tm_status},
      {9, &R::writer_id},
      {10, &R::write_dt},
      {11, &R::change_dt},
  };
  return kColumns;
}

// There are twenty-one bindings: ordinals 1 to 19 follow the campaigns table, and 20 and 21 take
// the two view counts the procedure adds, so a change to either must keep this order. Twelve carry
// statuses (6 to 13, 15, 16, 20 and 21); camp_desc's status also reports a cut, so a
// 10000-character description arrives kFieldTruncated.
const std::vector<CColumnBinding<CCampaignsRecord>>& CCampaigns::Columns() const {
  using R = CCampaignsRecord;
  static const std::vector<CColumnBinding<R>> kColumns = {
      {1, &R::camp_id},
      {2, &R::zone_id},
      {3, &R::order_id},
      {4, &R::camp_type_id},
      {5, &R::camp_sub_zones_active},
      {6, &R::camp_from_dt, &R::camp_from_dt_status},
      {7, &R::camp_to_dt, &R::camp_to_dt_status},
      {8, &R::camp_from_tm, &R::camp_from_tm_status},
      {9, &R::camp_to_tm, &R::camp_to_tm_status},
      {10, &R::camp_weekday, &R::camp_weekday_status},
      {11, &R::camp_client_max_count, &R::camp_client_max_count_status},
      {12, &R::camp_client_period_count, &R::camp_client_period_count_status},
      {13, &R::camp_client_period_time, &R::camp_client_period_time_status},
      {14, &R::camp_impr_count},
      {15, &R::camp_priority, &R::camp_priority_status},
      {16, &R::camp_desc, &R::camp_desc_status},
      {17, &R::writer_id},
      {18, &R::write_dt},
      {19, &R::change_dt},
      {20, &R::viewed_today, &R::viewed_today_status},
      {21, &R::viewed, &R::viewed_status},
  };
  return kColumns;
}

// Only the first two columns are bound; since later columns are ignored, the table may grow
// without this list changing, but these two must stay first.
const std::vector<CColumnBinding<CCampaignZonesRecord>>& CCampaignZones::Columns() const {
  using R = CCampaignZonesRecord;
  static const std::vector<CColumnBinding<R>> kColumns = {
      {1, &R::camp_id},
      {2, &R::zone_id},
  };
  return kColumns;
}

// A single binding: each row of the procedure yields just its banner id, in ordinal 1.
const std::vector<CColumnBinding<CGetBannerWeightsRecord>>& CGetBannerWeights::Columns() const {
  using R = CGetBannerWeightsRecord;
  static const std::vector<CColumnBinding<R>> kColumns = {
      {1, &R::banner_id},
  };
  return kColumns;
}

// There are three ordinals only, so the procedure must keep object, object type and banner as its
// first three columns.
const std::vector<CColumnBinding<CAllBannerWeightsRecord>>& CAllBannerWeights::Columns() const {
  using R = CAllBannerWeightsRecord;
  static const std::vector<CColumnBinding<R>> kColumns = {
      {1, &R::object_id},
      {2, &R::object_type_id},
      {3, &R::banner_id},
  };
  return kColumns;
}

// Nine bindings without statuses; order_paid and order_active are read as stored, and the tests
// store -1 in them.
const std::vector<CColumnBinding<COrdersRecord>>& COrders::Columns() const {
  using R = COrdersRecord;
  static const std::vector<CColumnBinding<R>> kColumns = {
      {1, &R::order_id},
      {2, &R::ad_id},
      {3, &R::order_name},
      {4, &R::order_desc},
      {5, &R::order_paid},
      {6, &R::order_active},
      {7, &R::writer_id},
      {8, &R::write_dt},
      {9, &R::change_dt},
  };
  return kColumns;
}

// Ordinals 2 to 8 hold the weekday capacities from Sunday to Saturday, matching the member order
// of the record.
const std::vector<CColumnBinding<CPageCapacitiesRecord>>& CPageCapacities::Columns() const {
  using R = CPageCapacitiesRecord;
  static const std::vector<CColumnBinding<R>> kColumns = {
      {1, &R::page_id},
      {2, &R::page_capacity_sun},
      {3, &R::page_capacity_mon},
      {4, &R::page_capacity_tue},
      {5, &R::page_capacity_wed},
      {6, &R::page_capacity_thu},
      {7, &R::page_capacity_fri},
      {8, &R::page_capacity_sat},
      {9, &R::writer_id},
      {10, &R::write_dt},
      {11, &R::change_dt},
  };
  return kColumns;
}

// Ordinal 2 binds the hour to a uint8_t member, and ordinal 3 binds the capacity that goes with
// it.
const std::vector<CColumnBinding<CPageCapacitiesDayRecord>>& CPageCapacitiesDay::Columns() const {
  using R = CPageCapacitiesDayRecord;
  static const std::vector<CColumnBinding<R>> kColumns = {
      {1, &R::page_id},
      {2, &R::page_capacity_hour},
      {3, &R::page_capacity},
      {4, &R::writer_id},
      {5, &R::write_dt},
      {6, &R::change_dt},
  };
  return kColumns;
}

// Seven bindings, none with a status, matching the record member for member.
const std::vector<CColumnBinding<CPageCategoriesRecord>>& CPageCategories::Columns() const {
  using R = CPageCategoriesRecord;
  static const std::vector<CColumnBinding<R>> kColumns = {
      {1, &R::page_category_id},
      {2, &R::page_category_order},
      {3, &R::page_category_name},
      {4, &R::page_category_desc},
      {5, &R::writer_id},
      {6, &R::write_dt},
      {7, &R::change_dt},
  };
  return kColumns;
}

// Same shape as banner types: a name, an int16_t width and height, then the three writer columns.
const std::vector<CColumnBinding<CPagePositionsRecord>>& CPagePositions::Columns() const {
  using R = CPagePositionsRecord;
  static const std::vector<CColumnBinding<R>> kColumns = {
      {1, &R::page_position_id},
      {2, &R::page_position_name},
      {3, &R::page_position_width},
      {4, &R::page_position_height},
      {5, &R::writer_id},
      {6, &R::write_dt},
      {7, &R::change_dt},
  };
  return kColumns;
}

// Eight bindings, the count a short result reports in its failure message. Only page_master_id has
// a status, and it reads kFieldNull for a page with no master.
const std::vector<CColumnBinding<CPagesRecord>>& CPages::Columns() const {
  using R = CPagesRecord;
  static const std::vector<CColumnBinding<R>> kColumns = {
      {1, &R::page_id},
      {2, &R::page_master_id, &R::page_master_id_status},
      {3, &R::page_category_id},
      {4, &R::page_code_name},
      {5, &R::page_name},
      {6, &R::writer_id},
      {7, &R::write_dt},
      {8, &R::change_dt},
  };
  return kColumns;
}

// The master comes first here, the reverse of pages, where page_id leads.
const std::vector<CColumnBinding<CPagesTreeRecord>>& CPagesTree::Columns() const {
  using R = CPagesTreeRecord;
  static const std::vector<CColumnBinding<R>> kColumns = {
      {1, &R::page_master_id},
      {2, &R::page_id},
  };
  return kColumns;
}

// Ten bindings; this table has no writer_id or change_dt, so write_dt is the last ordinal.
const std::vector<CColumnBinding<CStatDetailsRecord>>& CStatDetails::Columns() const {
  using R = CStatDetailsRecord;
  static const std::vector<CColumnBinding<R>> kColumns = {
      {1, &R::zone_id},
      {2, &R::camp_id},
      {3, &R::order_id},
      {4, &R::banner_id},
      {5, &R::stat_type_id},
      {6, &R::stat_detail_dt},
      {7, &R::stat_detail_page_count},
      {8, &R::stat_detail_image_count},
      {9, &R::stat_detail_click_count},
      {10, &R::write_dt},
  };
  return kColumns;
}

// Eight bindings; object_type_id and stat_type_id fill uint8_t members.
const std::vector<CColumnBinding<CStatsRecord>>& CStats::Columns() const {
  using R = CStatsRecord;
  static const std::vector<CColumnBinding<R>> kColumns = {
      {1, &R::object_id},
      {2, &R::object_type_id},
      {3, &R::stat_type_id},
      {4, &R::stat_dt},
      {5, &R::stat_page_count},
      {6, &R::stat_image_count},
      {7, &R::stat_click_count},
      {8, &R::write_dt},
  };
  return kColumns;
}

// One binding: only the campaign id of each procedure row.
const std::vector<CColumnBinding<CZoneCampaignsRecord>>& CZoneCampaigns::Columns() const {
  using R = CZoneCampaignsRecord;
  static const std::vector<CColumnBinding<R>> kColumns = {
      {1, &R::camp_id},
  };
  return kColumns;
}

// Zone first, then campaign, the reverse of campaign_zones.
const std::vector<CColumnBinding<CAllZoneCampaignsRecord>>& CAllZoneCampaigns::Columns() const {
  using R = CAllZoneCampaignsRecord;
  static const std::vector<CColumnBinding<R>> kColumns = {
      {1, &R::zone_id},
      {2, &R::camp_id},
  };
  return kColumns;
}

// Nine bindings without statuses; zone_master_zones_active is read as stored into an int16_t.
const std::vector<CColumnBinding<CZonesRecord>>& CZones::Columns() const {
  using R = CZonesRecord;
  static const std::vector<CColumnBinding<R>> kColumns = {
      {1, &R::zone_id},
      {2, &R::page_id},
      {3, &R::page_position_id},
      {4, &R::zone_code_name},
      {5, &R::zone_name},
      {6, &R::zone_master_zones_active},
      {7, &R::writer_id},
      {8, &R::write_dt},
      {9, &R::change_dt},
  };
  return kColumns;
}
}  // namespace velmora
