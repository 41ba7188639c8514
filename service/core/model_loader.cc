/*
 * Fills an ad model from the service database. One connection is opened, optionally given a
 * deadline, and each table loader runs on it in a fixed order, reading rows one at a time and
 * handing each new record to the model. Helper functions copy columns into record fields, turning
 * NULL columns into null dates, -1 or 0. A small accumulator groups the sorted hourly capacity
 * rows by page and installs only full days. The last step links zones to the campaigns running
 * today, pricing each link from the zone's page capacities, and the first deadline, cancel or lost
 * connection decides the load's outcome.
 */
#include "service/core/model_loader.h"

#include <cassert>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <string>

#include "service/core/model_invariants.h"
#include "shared/db/service_connection.h"
#include "shared/db/tables/service_tables.h"
#include "shared/log/log_writer.h"

namespace velmora {

namespace {

// The loaders read their tables front to back, a row at a time: the rows
// are never held whole, only the records made of them. `onRow` runs with
// the recordset on each row.
template <class OnRow>
bool ReadTable(CAdoRecordset& recordset, const char* sql, CAdoConnection& connection, OnRow onRow) {
  // The wrapper answers true on every row, so a loader's row body cannot end the read early; the
  // bool returned is ReadEach's own result.
  return recordset.ReadEach(sql, {}, &connection, [&] {
    onRow();
    return true;
  });
}

// The same for the rows of a procedure without arguments.
template <class OnRow>
bool ReadProcedure(CAdoRecordset& recordset, const char* name, CAdoConnection& connection,
                   OnRow onRow) {
  return recordset.ReadEachOfProcedure(name, {}, &connection, [&] {
    onRow();
    return true;
  });
}

// A NULL column becomes a null date: no limit.
CDateTime DateOrNull(const CDateTime& value, int16_t status) {
  return status == kFieldNull ? CDateTime() : value;
}

// A stored -1 and a NULL read the same. The int16_t overload keeps narrow columns narrow; both
// return the bound value untouched when the column is not NULL.
int32_t ValueOrMinusOne(int32_t value, int16_t status) { return status == kFieldNull ? -1 : value; }
int16_t ValueOrMinusOne(int16_t value, int16_t status) { return status == kFieldNull ? -1 : value; }

// A count read as a double, truncated toward zero and held to 32 bits.
int32_t TruncateCount(double value, int16_t status) {
  // The clamps come before the cast because converting an out-of-range double to int32_t is
  // undefined behaviour. For example, 3.9 gives 3, -2.7 gives -2, 3e9 gives 2147483647, and NaN or
  // NULL gives 0.
  if (status == kFieldNull || std::isnan(value)) return 0;
  if (value >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// A long text that arrived cut is read again whole from the current row.
std::string WholeText(CAdoRecordset& recordset, const char* field, const std::string& bound,
                      int16_t status) {
  // This must run while the recordset still stands on the row, which is why the row copies call it
  // from inside the row callback. `whole` is seeded with the bound text before the re-read.
  if (status != kFieldTruncated) return bound;
  CDbValue whole(bound);
  recordset.GetFieldValue(field, &whole);
  return whole.AsText();
}

// A page's hourly rows as they are read, until the next page's begin.
class CPageHours {
 public:
  // Ends the rows of the page before (SetCapacityHours when they were a
  // whole day) and begins those of `pageId`.
  void Begin(CAdModel& model, int32_t pageId) {
    // Ending first installs the page before this one, so its full day is not lost when the
    // counters reset. On the very first row m_rows is 0, so End installs nothing.
    End(model);
    m_pageId = pageId;
    m_rows = 0;
  }
  void Add(int32_t capacity) {
    // Rows beyond the array are counted but not stored. A page with one row too many therefore
    // fails the exact-count test in End and cannot write out of bounds; a page with too few rows
    // fails it as well and keeps the defaults.
    if (m_rows < m_values.size()) m_values[m_rows] = capacity;
    ++m_rows;
  }
  // The m_rows > 0 test makes the first row call Begin even when its page id equals the initial 0.
  bool Holds(int32_t pageId) const { return m_rows > 0 && m_pageId == pageId; }
  // Only a full day counts; row k is hour k whatever its hour column says.
  void End(CAdModel& model) {
    // Resetting m_rows afterwards means that the final End after the read, or a Begin's End, never
    // installs the same page twice.
    if (m_rows == m_values.size()) {
      model.SetCapacityHours(m_pageId, m_values, BuildRunningSums(m_values));
    }
    m_rows = 0;
  }

 private:
  int32_t m_pageId = 0;
  size_t m_rows = 0;
  // This array is reused across pages without being cleared. An install needs every slot written
  // for the current page, so values from an earlier page never leak into it.
  CCapacityHours m_values{};
};

// Links `campaign` to `zone` when the campaign runs today, priced for the
// zone's page, and logs the link.
void LinkCampaign(CAdModel& model, CZone& zone, int32_t campId, const CDateTime& today) {
  // A campaign that is not loaded, or that does not run today, is skipped without a log line.
  CCampaign* campaign = model.FindCampaign(campId);
  if (campaign == nullptr || !RunsOnDay(campaign->m_dtCampFrom, campaign->m_dtCampTo, today)) {
    return;
  }
  // The link is priced before it is appended, so back() in the trace below is the link just made.
  zone.m_listCampaigns.push_back(MakeZoneCampaign(zone, campaign));
  WriteLog(LOG_TRACE, "lZoneId = %ld, lCampId = %ld, lViewInterval = %ld\r\n",
           static_cast<long>(zone.m_lZoneId), static_cast<long>(campaign->m_lCampId),
           static_cast<long>(zone.m_listCampaigns.back()->lViewInterval));
}

// The day and the pacing interval the zone's links were priced for.
void StampZone(CZone& zone, const CDateTime& today, const CIntervalPeriod& period) {
  zone.m_dtDay = today;
  // The interval start is taken from the current time and aligned to the period grid, not derived
  // from `today`.
  zone.m_dtInterval = AlignToIntervalGrid(GetNow(), period);
}

}  // namespace

void CopyColumns(const CAdvertisers& rs, CAdvertiser& advertiser) {
  advertiser.m_lAdId = rs.ad_id;
  advertiser.m_strAdName = rs.ad_name;
  advertiser.m_strAdDesc = rs.ad_desc;
  advertiser.m_lWriterId = rs.writer_id;
  advertiser.m_dtWrite = rs.write_dt;
  advertiser.m_dtUpdate = rs.change_dt;
}

// The recordset is non-const because banner_html may be re-read from the current row; call this
// only while the recordset is on that row.
void CopyColumns(CBanners& rs, CBanner& banner) {
  banner.m_lBannerId = rs.banner_id;
  banner.m_lBannerTypeId = rs.banner_type_id;
  banner.m_lBannerFlagId = rs.banner_flag_id;
  banner.m_strBannerName = rs.banner_name;
  banner.m_strBannerImageUrl = rs.banner_image_url;
  banner.m_strBannerRedirUrl = rs.banner_redir_url;
  banner.m_strBannerHtml = WholeText(rs, "banner_html", rs.banner_html, rs.banner_html_status);
  banner.m_lWriterId = rs.writer_id;
  banner.m_dtWrite = rs.write_dt;
  banner.m_dtUpdate = rs.change_dt;
}

void CopyColumns(const CBannerWeights& rs, CBannerWeight& weight) {
  weight.m_lObjectId = rs.object_id;
  weight.m_lObjectTypeId = rs.object_type_id;
  weight.m_lBannerId = rs.banner_id;
  weight.m_lBannerWeight = rs.banner_weight;
  weight.m_dtBannerWeightFrom = rs.banner_weight_from_dt;
  weight.m_dtBannerWeightTo = rs.banner_weight_to_dt;
  weight.m_tmBannerWeightFrom =
      DateOrNull(rs.banner_weight_from_tm, rs.banner_weight_from_tm_status);
  weight.m_tmBannerWeightTo = DateOrNull(rs.banner_weight_to_tm, rs.banner_weight_to_tm_status);
  weight.m_lWriterId = rs.writer_id;
  weight.m_dtWrite = rs.write_dt;
  weight.m_dtUpdate = rs.change_dt;
}

void CopyColumns(CCampaigns& rs, CCampaign& campaign) {
  campaign.m_lCampId = rs.camp_id;
  campaign.m_lZoneId = rs.zone_id;
  campaign.m_lOrderId = rs.order_id;
  campaign.m_bCampTypeId = rs.camp_type_id;
  campaign.m_nCampSubZonesActive = rs.camp_sub_zones_active;
  campaign.m_dtCampFrom = DateOrNull(rs.camp_from_dt, rs.camp_from_dt_status);
  campaign.m_dtCampTo = DateOrNull(rs.camp_to_dt, rs.camp_to_dt_status);
  campaign.m_tmCampFrom = DateOrNull(rs.camp_from_tm, rs.camp_from_tm_status);
  campaign.m_tmCampTo = DateOrNull(rs.camp_to_tm, rs.camp_to_tm_status);
  campaign.m_lCampWeekday = ValueOrMinusOne(rs.camp_weekday, rs.camp_weekday_status);
  campaign.m_nCampClientMaxCount =
      ValueOrMinusOne(rs.camp_client_max_count, rs.camp_client_max_count_status);
  campaign.m_nCampClientPeriodCount =
      ValueOrMinusOne(rs.camp_client_period_count, rs.camp_client_period_count_status);
  campaign.m_nCampClientPeriodTime =
      ValueOrMinusOne(rs.camp_client_period_time, rs.camp_client_period_time_status);
  campaign.m_lCampImprCount = rs.camp_impr_count;
  campaign.m_lCampPriority = rs.camp_priority;  // a NULL priority reads as 0
  campaign.m_strCampDesc = WholeText(rs, "camp_desc", rs.camp_desc, rs.camp_desc_status);
  campaign.m_lWriterId = rs.writer_id;
  campaign.m_dtWrite = rs.write_dt;
  campaign.m_dtUpdate = rs.change_dt;
}

void CopyColumns(const CPages& rs, CPage& page) {
  page.m_lPageId = rs.page_id;
  page.m_lPageMasterId = ValueOrMinusOne(rs.page_master_id, rs.page_master_id_status);
  page.m_lPageCategoryId = rs.page_category_id;
  page.m_strPageCodeName = rs.page_code_name;
  page.m_strPageName = rs.page_name;
  page.m_lWriterId = rs.writer_id;
  page.m_dtWrite = rs.write_dt;
  page.m_dtUpdate = rs.change_dt;
}

void CopyColumns(const CZones& rs, CZone& zone) {
  zone.m_lZoneId = rs.zone_id;
  zone.m_lPageId = rs.page_id;
  zone.m_lPagePositionId = rs.page_position_id;
  zone.m_strZoneCodeName = rs.zone_code_name;
  zone.m_strZoneName = rs.zone_name;
  zone.m_nZoneMasterZonesActive = rs.zone_master_zones_active;
  zone.m_lWriterId = rs.writer_id;
  zone.m_dtWrite = rs.write_dt;
  zone.m_dtUpdate = rs.change_dt;
}

// The braces fill the week Sunday first, so index 0 is Sunday and index 6 is Saturday.
CCapacityWeek WeekFromRow(const CPageCapacities& rs) {
  return {rs.page_capacity_sun, rs.page_capacity_mon, rs.page_capacity_tue, rs.page_capacity_wed,
          rs.page_capacity_thu, rs.page_capacity_fri, rs.page_capacity_sat};
}

const char* LoadOutcomeText(CLoadOutcome outcome) {
  switch (outcome) {
    case CLoadOutcome::kLoaded:
      return "the data is loaded";
    case CLoadOutcome::kUnreachable:
      return "the database cannot be reached";
    case CLoadOutcome::kTimedOut:
      return "the load timed out";
    case CLoadOutcome::kCancelled:
      return "the load was cancelled on the database";
    case CLoadOutcome::kReadFailed:
      return "the data could not be read whole";
  }
  // This line is reached only by a value outside the enumerators, such as an integer cast to the
  // enum.
  return "the data could not be read whole";
}

namespace {

// What a loader's failed read on `connection` means for the load.
CLoadOutcome FailedReadOutcome(const CAdoConnection& connection) {
  // kNone and kOther both fall to kReadFailed. A loader can return 0 with no database error
  // recorded, for example after a caught exception, and that still counts as a failed read.
  switch (ClassifyDbError(connection.LastReadFailure())) {
    case CDbFailure::kTimedOut:
      return CLoadOutcome::kTimedOut;
    case CDbFailure::kCancelled:
      return CLoadOutcome::kCancelled;
    case CDbFailure::kUnreachable:
      return CLoadOutcome::kUnreachable;
    case CDbFailure::kNone:
    case CDbFailure::kOther:
      break;
  }
  return CLoadOutcome::kReadFailed;
}

}  // namespace

CLoadOutcome LoadModelWithin(CAdModel& model, const CIntervalPeriod& period,
                             std::chrono::milliseconds timeout) {
  CAdoConnection connection;
  CLoadOutcome outcome = CLoadOutcome::kLoaded;
  // A zero timeout skips SetDeadline. Any other timeout sets one deadline for the whole load, not
  // one per loader: with 30000 ms, all fourteen loaders share the same 30 seconds.
  if (!OpenServiceConnection(&connection) ||
      (timeout.count() > 0 && !connection.SetDeadline(std::chrono::steady_clock::now() + timeout))) {
    // The loaders still run after this; their reads on the connection are expected to fail, and
    // kUnreachable then stays as the outcome.
    outcome = CLoadOutcome::kUnreachable;
  }
  // The order follows the header's resolution rules; the zone linking comes last because it needs
  // zones, pages and campaigns already held.
  const std::function<int()> loaders[] = {
      [&] { return LoadBanners(model, connection); },
      [&] { return LoadBannerTypes(model, connection); },
      [&] { return LoadBannerWeights(model, connection); },
      [&] { return LoadAdvertisers(model, connection); },
      [&] { return LoadOrders(model, connection); },
      [&] { return LoadPageCapacities(model, connection); },
      [&] { return LoadPageCapacitiesDay(model, connection); },
      [&] { return LoadPageCategories(model, connection); },
      [&] { return LoadPagePositions(model, connection); },
      [&] { return LoadPages(model, connection); },
      [&] { return LoadCampaigns(model, connection); },
      [&] { return LoadOwnerWeights(model, connection); },
      [&] { return LoadZones(model, connection); },
      [&] { return InitAllZoneCampaigns(model, connection, period); },
  };
  // After a failed read the later loaders run all the same (a start-up
  // without a whole database still serves what could be read, and gets the
  // built-in capacities), failing at once after a deadline, a cancel or a
  // lost connection; the first of those is what ended the load.
  for (const std::function<int()>& loader : loaders) {
    // A loader returns 1 only when all of its reads succeeded.
    if (loader() == 1) continue;
    // Only a plain read failure can be replaced, and FailedReadOutcome reads the connection's last
    // failure at once. For example: loader 3 fails with kOther, giving kReadFailed; loader 7 times
    // out, giving kTimedOut; a later lost connection leaves kTimedOut.
    if (outcome == CLoadOutcome::kLoaded || outcome == CLoadOutcome::kReadFailed) {
      outcome = FailedReadOutcome(connection);
    }
  }
  connection.Close();
  // The check runs on every outcome, because a partial load must still be consistent; release
  // builds skip it.
  assert(ModelIsWhole(model));
  return outcome;
}

int LoadModel(CAdModel& model, const CIntervalPeriod& period) {
  // Zero means no deadline; any outcome other than kLoaded maps to 0.
  return LoadModelWithin(model, period, std::chrono::milliseconds(0)) == CLoadOutcome::kLoaded ? 1 : 0;
}

int LoadBanners(CAdModel& model, CAdoConnection& connection) {
  CBanners rs;
  const bool read = ReadTable(rs, "SELECT * FROM banners ORDER BY banner_id ASC", connection, [&] {
    auto banner = std::make_unique<CBanner>();
    CopyColumns(rs, *banner);
    model.AddBanner(std::move(banner));
  });
  return read ? 1 : 0;
}

int LoadBannerTypes(CAdModel& model, CAdoConnection& connection) {
  CBannerTypes rs;
  const bool read =
      ReadTable(rs, "SELECT * FROM banner_types ORDER BY banner_type_id ASC", connection, [&] {
        auto type = std::make_unique<CBannerType>();
        type->m_lBannerTypeId = rs.banner_type_id;
        type->m_strBannerTypeName = rs.banner_type_name;
        type->m_nBannerTypeWidth = rs.banner_type_width;
        type->m_nBannerTypeHeight = rs.banner_type_height;
        type->m_lWriterId = rs.writer_id;
        type->m_dtWrite = rs.write_dt;
        type->m_dtUpdate = rs.change_dt;
        model.AddBannerType(std::move(type));
      });
  return read ? 1 : 0;
}

int LoadBannerWeights(CAdModel& model, CAdoConnection& connection) {
  CBannerWeights rs;
  const bool read =
      ReadTable(rs,
                "SELECT * FROM banner_weights ORDER BY object_id ASC, object_type_id ASC, "
                "banner_id ASC",
                connection, [&] {
                  auto weight = std::make_unique<CBannerWeight>();
                  CopyColumns(rs, *weight);
                  model.AddBannerWeight(std::move(weight));
                });
  return read ? 1 : 0;
}

int LoadAdvertisers(CAdModel& model, CAdoConnection& connection) {
  CAdvertisers rs;
  const bool read = ReadTable(rs, "SELECT * FROM advertisers ORDER BY ad_id ASC", connection, [&] {
    auto advertiser = std::make_unique<CAdvertiser>();
    CopyColumns(rs, *advertiser);
    model.AddAdvertiser(std::move(advertiser));
  });
  return read ? 1 : 0;
}

int LoadOrders(CAdModel& model, CAdoConnection& connection) {
  COrders rs;
  const bool read = ReadTable(rs, "SELECT * FROM orders ORDER BY order_id ASC", connection, [&] {
    auto order = std::make_unique<COrder>();
    order->m_lOrderId = rs.order_id;
    order->m_lAdId = rs.ad_id;
    order->m_strOrderName = rs.order_name;
    order->m_strOrderDesc = rs.order_desc;
    order->m_nOrderPaid = rs.order_paid;
    order->m_nOrderActive = rs.order_active;
    order->m_lWriterId = rs.writer_id;
    order->m_dtWrite = rs.write_dt;
    order->m_dtUpdate = rs.change_dt;
    model.AddOrder(std::move(order));
  });
  return read ? 1 : 0;
}

int LoadPageCapacities(CAdModel& model, CAdoConnection& connection) {
  // The default is set before the read, so even a failed read leaves the built-in week in place
  // for every page.
  model.SetDefaultCapacityWeek(kDefaultCapacityWeek);
  CPageCapacities rs;
  const bool read = ReadTable(rs, "SELECT * FROM page_capacities ORDER BY page_id ASC", connection,
                              [&] { model.SetCapacityWeek(rs.page_id, WeekFromRow(rs)); });
  return read ? 1 : 0;
}

int LoadPageCapacitiesDay(CAdModel& model, CAdoConnection& connection) {
  // As with the weekday default, the hourly defaults stand whatever the read returns, and they
  // cover every page that does not get a full day of its own.
  model.SetDefaultCapacityHours(DefaultCapacityHours(), DefaultCapacityRunningSums());
  // The hours of every page of the pages table, page by page.
  CPageCapacitiesDay rs;
  CPageHours hours;
  // CPageHours relies on this ORDER BY: each page's rows arrive together and in hour order. If a
  // page's rows were split, it would begin again and lose its earlier rows.
  const bool read = ReadTable(
      rs,
      "SELECT d.* FROM page_capacities_day AS d WHERE d.page_id IN (SELECT page_id FROM pages) "
      "ORDER BY d.page_id ASC, d.page_capacity_hour ASC",
      connection, [&] {
        // A new page begins only when the page id changes from the previous row.
        if (!hours.Holds(rs.page_id)) hours.Begin(model, rs.page_id);
        hours.Add(rs.page_capacity);
      });
  // Without this call, the last page read would never be installed.
  hours.End(model);
  return read ? 1 : 0;
}

int LoadPageCategories(CAdModel& model, CAdoConnection& connection) {
  CPageCategories rs;
  const bool read =
      ReadTable(rs, "SELECT * FROM page_categories ORDER BY page_category_id ASC", connection, [&] {
        auto category = std::make_unique<CPageCategory>();
        category->m_lPageCategoryId = rs.page_category_id;
        category->m_lPageCategoryValue = rs.page_category_order;
        category->m_strPageCategoryName = rs.page_category_name;
        category->m_strPageCategoryText = rs.page_category_desc;
        category->m_lWriterId = rs.writer_id;
        category->m_dtWrite = rs.write_dt;
        category->m_dtUpdate = rs.change_dt;
        model.AddPageCategory(std::move(category));
      });
  return read ? 1 : 0;
}

int LoadPagePositions(CAdModel& model, CAdoConnection& connection) {
  CPagePositions rs;
  const bool read =
      ReadTable(rs, "SELECT * FROM page_positions ORDER BY page_position_id DESC", connection, [&] {
        auto position = std::make_unique<CPagePosition>();
        position->m_lPagePositionId = rs.page_position_id;
        position->m_strPagePositionName = rs.page_position_name;
        position->m_nPagePositionWidth = rs.page_position_width;
        position->m_nPagePositionHeight = rs.page_position_height;
        position->m_lWriterId = rs.writer_id;
        position->m_dtWrite = rs.write_dt;
        position->m_dtUpdate = rs.change_dt;
        model.AddPagePosition(std::move(position));
      });
  return read ? 1 : 0;
}

int LoadPages(CAdModel& model, CAdoConnection& connection) {
  CPages rs;
  const bool read = ReadTable(rs, "SELECT * FROM pages ORDER BY page_id ASC", connection, [&] {
    auto page = std::make_unique<CPage>();
    CopyColumns(rs, *page);
    model.AddPage(std::move(page));
  });
  return read ? 1 : 0;
}

int LoadCampaigns(CAdModel& model, CAdoConnection& connection) {
  CCampaigns rs;
  const bool read = ReadProcedure(rs, "get_campaigns", connection, [&] {
    auto campaign = std::make_unique<CCampaign>();
    CopyColumns(rs, *campaign);
    // NULL or NaN counts read as 0 and out-of-range counts are clamped.
    campaign->m_lViewedToday = TruncateCount(rs.viewed_today, rs.viewed_today_status);
    WriteLog(LOG_TRACE, "lCampId = %ld, m_lViewedToday = %ld\r\n",
             static_cast<long>(campaign->m_lCampId), static_cast<long>(campaign->m_lViewedToday));
    campaign->m_lViewed = TruncateCount(rs.viewed, rs.viewed_status);
    // Every campaign starts the load with no views counted in the current interval.
    campaign->m_lViewedInterval = 0;
    model.AddCampaign(std::move(campaign));
  });
  return read ? 1 : 0;
}

int LoadOwnerWeights(CAdModel& model, CAdoConnection& connection) {
  CAllBannerWeights rs;
  const bool read = ReadProcedure(rs, "get_all_banner_weights", connection, [&] {
    // The weight is looked up by owner id, owner type and banner id, which needs the weights
    // loaded earlier in the sequence; a row with no held weight is dropped.
    CBannerWeight* weight = model.FindBannerWeight(rs.object_id, rs.object_type_id, rs.banner_id);
    if (weight != nullptr) model.AttachToOwner(weight);
  });
  assert(ModelIsWhole(model));
  return read ? 1 : 0;
}

int LoadZones(CAdModel& model, CAdoConnection& connection) {
  CZones rs;
  const bool read = ReadTable(rs, "SELECT * FROM zones ORDER BY zone_id ASC", connection, [&] {
    auto zone = std::make_unique<CZone>();
    CopyColumns(rs, *zone);
    model.AddZone(std::move(zone));
  });
  return read ? 1 : 0;
}

int InitAllZoneCampaigns(CAdModel& model, CAdoConnection& connection,
                         const CIntervalPeriod& period) {
  // An exception ends the read and skips stamping every zone; the links appended before it stay on
  // their zones.
  try {
    const CDateTime today = GetToday();
    CAllZoneCampaigns rs;
    CZone* zone = nullptr;  // the zone of the rows being read
    const bool read = ReadProcedure(rs, "get_all_zone_campaigns", connection, [&] {
      // The rows of a zone come together, so each run of rows looks its zone up once. While the
      // zone is not held, `zone` stays null and every row of that zone repeats the lookup.
      if (zone == nullptr || zone->m_lZoneId != rs.zone_id) zone = model.FindZone(rs.zone_id);
      if (zone != nullptr) LinkCampaign(model, *zone, rs.camp_id, today);
    });
    // Every held zone is stamped, including zones with no rows, and this happens even when the
    // read returned false.
    for (const auto& held : model.Zones()) {
      StampZone(*held, today, period);
      assert(ZoneLinksAreHeld(model, *held));
    }
    return read ? 1 : 0;
  } catch (const std::exception& error) {
    // %.255s caps the logged message at 255 characters.
    WriteLog(LOG_ERROR, "[InitZoneCampaigns] %.255s\r\n", error.what());
    return 0;
  }
}

std::unique_ptr<CZoneCampaign> MakeZoneCampaign(const CZone& zone, CCampaign* campaign) {
  const CPage* page = zone.m_pPage;
  // Without a page, the zone's stored page id is passed and all three capacity pointers are null.
  const int32_t pageId = page != nullptr ? page->m_lPageId : zone.m_lPageId;
  CCapacityWeek* weekly = page != nullptr ? page->m_pCapacityWeek : nullptr;
  CCapacityHours* sums = page != nullptr ? page->m_pCapacityDay : nullptr;
  CCapacityHours* hourly = page != nullptr ? page->m_pCapacityHour : nullptr;

  // The totals are 64-bit, so capacity summed over a long campaign cannot overflow here.
  int64_t total = 0;
  int64_t today = 0;
  GetCapacity(pageId, weekly, sums, hourly, campaign->m_dtCampFrom, campaign->m_dtCampTo,
              campaign->m_tmCampFrom, campaign->m_tmCampTo, campaign->m_lCampWeekday, &total,
              &today);
  const double coeff =
      GetCampCoeff(weekly, sums, hourly, campaign->m_tmCampFrom, campaign->m_tmCampTo);
  const CZoneQuota quota = ComputeZoneQuota(*campaign, total, today, coeff);

  auto link = std::make_unique<CZoneCampaign>();
  link->lViewInterval = quota.lViewInterval;
  link->lDayQuota = quota.lDayQuota;
  // The link keeps the model's campaign pointer, so it stays meaningful only while the model holds
  // that campaign.
  link->pCampaign = campaign;
  return link;
}

int InitZoneCampaigns(CAdModel& model, CZone* zone, CAdoConnection* connection,
                      const CIntervalPeriod& period) {
  // A null zone returns before any read, leaving `connection` unused.
  if (zone == nullptr) return 0;
  try {
    // The links are the zone's for one day: the day's reload builds them
    // anew, so a campaign joins its zones on its first day and leaves them
    // after its last.
    const CDateTime today = GetToday();
    // The recordset gets the connection as passed, including a null one.
    CZoneCampaigns rs(connection);
    const bool read =
        rs.ReadEachOfProcedure("get_zone_campaigns", {zone->m_lZoneId}, connection, [&] {
          LinkCampaign(model, *zone, rs.camp_id, today);
          return true;
        });
    // The zone is stamped even after a failed read, but not after an exception.
    StampZone(*zone, today, period);
    assert(ZoneLinksAreHeld(model, *zone));
    return read ? 1 : 0;
  } catch (const std::exception& error) {
    WriteLog(LOG_ERROR, "[InitZoneCampaigns] %.255s\r\n", error.what());
    return 0;
  }
}

}  // namespace velmora
