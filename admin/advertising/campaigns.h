// The campaign pages: the campaign record and its workers on table
// campaigns, the delivered count, the campaign type picker, the form, the
// campaign list in its three modes and the commands Campaign, AddCampaign,
// UpdateCampaign, DeleteCampaign and ModifyCampaign.
//
// A campaign belongs to an order (advertiser side) and to a zone (site
// side), so every rights test asks both: the caller's rights on the order
// (object type 3, permission type 3) and on the zone (object type 1). Writing
// needs a manage bit on the order and any right on the zone; an update or a
// delete asks them for the stored campaign as well as for the posted one.
//
// Dates and times are typed and shown in the administration's one fixed
// form (form_dates.h): a day as "YYYY-MM-DD", a time of day as "HH:MM". A day
// stored with a time of day shows and keeps it. A field left empty has no
// value (NULL in the row); a text that is no date or time is refused with
// the field's code and never stored.
//
// The list position is kept in the cookie CampPos, the list command leaves
// LastStep=Campaign and a write leaves LastZoneId for the AdWizard.
#ifndef VELMORA_ADMIN_ADVERTISING_CAMPAIGNS_H_
#define VELMORA_ADMIN_ADVERTISING_CAMPAIGNS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "admin/advertising/orders.h"
#include "admin/core/frame/object_commands.h"
#include "admin/core/frame/record_table.h"
#include "admin/core/request/side_query.h"
#include "shared/log/date_time.h"
#include "shared/types/domain_types.h"

namespace velmora {

// Return codes of the campaign workers and commands.
inline constexpr int32_t RC_CAMPAIGN_ADDED = 7;
inline constexpr int32_t RC_CAMPAIGN_UPDATED = 8;
inline constexpr int32_t RC_CAMPAIGN_DELETED = 9;
inline constexpr int32_t RC_CAMPAIGN_NOT_FOUND = -9;
inline constexpr int32_t RC_CAMPAIGN_ZONE_MISSING = -10;
inline constexpr int32_t RC_CAMPAIGN_ORDER_MISSING = -11;
inline constexpr int32_t RC_CAMPAIGN_TYPE_MISSING = -12;
inline constexpr int32_t RC_CAMPAIGN_SUB_ZONES_INVALID = -13;
inline constexpr int32_t RC_CAMPAIGN_FROM_DATE_INVALID = -14;
inline constexpr int32_t RC_CAMPAIGN_TO_DATE_INVALID = -15;
inline constexpr int32_t RC_CAMPAIGN_FROM_TIME_INVALID = -16;
inline constexpr int32_t RC_CAMPAIGN_TO_TIME_INVALID = -17;
inline constexpr int32_t RC_CAMPAIGN_COUNT_NEGATIVE = -84;
inline constexpr int32_t RC_CAMPAIGN_DAYS_REVERSED = -96;   // the last day before the first
inline constexpr int32_t RC_CAMPAIGN_PERCENT_TOO_HIGH = -97;
inline constexpr int32_t RC_CAMPAIGN_CAP_NEGATIVE = -98;    // below -1, which stands for none
inline constexpr int32_t RC_CAMPAIGN_BANNERS_DO_NOT_FIT = -105;  // a weighted banner misfits the new zone

// One campaign, for one command. A new record is the empty campaign: no
// zone or order, type free, with the sub-zones, and no optional value (-1,
// a null date, an empty description).
struct CCampaignRecord {
  int32_t m_lCampId = -1;  // -1: a new campaign, no row yet
  int32_t m_lZoneId = -1;
  int32_t m_lOrderId = -1;
  uint8_t m_bCampTypeId = qvCampTypeFree;
  int16_t m_nCampSubZonesActive = -1;  // 0 or -1; anything else is refused
  CDateTime m_dtCampFrom;              // first and last day; null: none
  CDateTime m_dtCampTo;
  CDateTime m_tmCampFrom;              // daily window on the zero day; null: none
  CDateTime m_tmCampTo;
  int32_t m_lCampWeekday = -1;         // bit 2^d for day d (1 Sunday); -1: none
  int16_t m_nCampClientMaxCount = -1;  // -1: none
  int16_t m_nCampClientPeriodCount = -1;
  int16_t m_nCampClientPeriodTime = -1;
  int32_t m_lCampImprCount = 0;        // quantity bought; never negative
  int32_t m_lCampPriority = -1;        // -1: none
  std::string m_strCampDesc;           // empty: no description
  int32_t m_lWriterId = 0;             // filled by the load only
  CDateTime m_dtWrite;
  CDateTime m_dtUpdate;
};

class CCampaignCommands final : public CObjectCommands<CCampaignRecord> {
 public:
  // Adds the five commands to `table` and the order's campaigns to the order
  // page; `orders` gives the order picker. `lookups` and `orders` must
  // outlive the group. The campaign page shows its parts (AddPart: its
  // weights, its daily statistics) below its form.
  CCampaignCommands(CHttpServer& table, const CPageServices& services, CLookups& lookups, COrderCommands& orders);

  // ---- Workers (record_table.h) -----------------------------------------
  // Add and update check, in order: the zone (-10), the order (-11) and the
  // type (-12) exist, the sub-zones flag is 0 or -1 (-13), the first day,
  // last day, start and end time are not invalid (-14 to -17), the last
  // day is not before the first (-96), the quantity is not negative (-84)
  // nor above 100 for a percentage campaign (-97), no cap is below -1
  // (-98): a campaign that could never serve is refused rather than kept
  // without a word. An update that moves the campaign to another zone also
  // checks that every banner weighted on it fits that zone (-105,
  // banner_fit.h). Then write, an optional value without a value as
  // NULL. Delete takes the campaign's own weights with it, in one
  // transaction; its statistics stay. Update, delete and load: -9 for a
  // missing row.
  int32_t DbAddCampaign(const CAdminRequest& request, const CCampaignRecord& record);
  int32_t DbUpdateCampaign(const CAdminRequest& request, const CCampaignRecord& record);
  int32_t DbDeleteCampaign(const CAdminRequest& request, const CCampaignRecord& record);
  int32_t DbLoadCampaign(const CAdminRequest& request, CCampaignRecord* record);

  // What the stored campaign has delivered from its daily statistics: the
  // clicks for type 30, the image loads for type 35, the page views for the
  // others; left is the record's quantity minus that, never below 0, and 0
  // for the types 40 and above. False (both 0) when the campaign has no row
  // or the database cannot answer.
  bool GetCampaignDelivered(const CAdminRequest& request, const CCampaignRecord& record, int32_t* viewed,
                            int32_t* left);

  // ---- Page parts -------------------------------------------------------
  // "<SELECT NAME=CampTypeId SIZE=size>" of the campaign types; type 35 is
  // offered only to a campaign that has it, so a re-save keeps it.
  std::string GetCampaignTypeSelect(const CAdminRequest& request, uint8_t currentType, int32_t size,
                                    int32_t maxTextLength);
  // Forms/Camp.htm for the record; "" without a manage bit on its order and
  // a right on its zone.
  std::string GetCampaignForm(const CAdminRequest& request, const CCampaignRecord& record);
  // Lists/Camp.htm: embedding type qvObjectTypeAll the own paged list of
  // every campaign the caller may see; qvObjectTypeOrder the campaigns of
  // record.m_lOrderId and qvObjectTypeZone those of record.m_lZoneId, each
  // unpaged and ending in "</TABLE>". "" when no row is shown. The whole
  // list takes its count from `wholeListCount` when one was started
  // (StartWholeListCount) and it answers.
  std::string GetCampaignList(const CAdminRequest& request, const CCampaignRecord& record, int32_t position,
                              uint8_t embeddingType, CSideQuery<int32_t>* wholeListCount = nullptr);

 private:
  CCampaignRecord Bind(CHttpServerContext* pCtxt, const CCommandArgs& args, CCommandUse use) override;
  std::string Form(const CAdminRequest& request, const CCampaignRecord& record) override {
    return GetCampaignForm(request, record);
  }
  int32_t KeyOf(const CCampaignRecord& record) const override { return record.m_lCampId; }
  // The page with the whole list's count started beside it.
  std::string Page(const Call& call) override;

  int32_t OrderRights(const CAdminRequest& request, int32_t orderId);
  int32_t ZoneRights(const CAdminRequest& request, int32_t zoneId);
  // A manage bit on the order and any right on the zone.
  bool MayWrite(const CAdminRequest& request, int32_t orderId, int32_t zoneId);
  // The checks the add and update workers share, in their order.
  int32_t CheckRecord(const CAdminRequest& request, const CCampaignRecord& record);
  // The count of the whole list, started beside the page when the caller's
  // list is the whole list and the request has no transaction open;
  // otherwise none, and the list counts on its own.
  CSideQuery<int32_t> StartWholeListCount(const CAdminRequest& request);

  CLookups& m_lookups;
  COrderCommands& m_orders;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_ADVERTISING_CAMPAIGNS_H_
