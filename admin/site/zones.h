// The zone pages: the workers on table zones, the form, the zone list (its
// own paged list, and the zones of one page for the page's detail view) and
// the commands Zone, AddZone, UpdateZone, DeleteZone and ModifyZone.
//
// A zone joins one page with one page position; web pages ask for banners
// by its code name. Zones carry the rights of their page: the list opens for
// any right on pages, the form and a write need a manage bit on the page
// the zone is (to be) on, and a change or delete also on the zone as stored
// (object type 1). The zone's detail view (ModifyZone) shows the campaigns
// that serve it, as the campaign pages list them.
//
// The list position is kept in the cookie ZonePos, and the list command
// leaves LastStep=Zone for the AdWizard.
#ifndef VELMORA_ADMIN_SITE_ZONES_H_
#define VELMORA_ADMIN_SITE_ZONES_H_

#include <cstdint>
#include <string>

#include "admin/advertising/campaigns.h"
#include "admin/core/rights/shared_records.h"
#include "admin/site/page_positions.h"
#include "admin/site/site_frame.h"
#include "admin/site/zone_list_query.h"

namespace velmora {

// Return codes of the zone workers and commands.
inline constexpr int32_t RC_ZONE_ADDED = 19;
inline constexpr int32_t RC_ZONE_UPDATED = 20;
inline constexpr int32_t RC_ZONE_DELETED = 21;
inline constexpr int32_t RC_ZONE_PAGE_MISSING = RC_PAGE_MISSING;
inline constexpr int32_t RC_ZONE_PAGE_POSITION_MISSING = -39;
inline constexpr int32_t RC_ZONE_NAME_EMPTY = -40;
inline constexpr int32_t RC_ZONE_CODE_NAME_EMPTY = -41;
inline constexpr int32_t RC_ZONE_NAME_EXISTS = -42;
inline constexpr int32_t RC_ZONE_CODE_NAME_EXISTS = -43;
inline constexpr int32_t RC_ZONE_MASTER_ZONES_INVALID = -44;
inline constexpr int32_t RC_ZONE_HAS_CAMPAIGNS = -94;
inline constexpr int32_t RC_ZONE_BANNERS_DO_NOT_FIT = -108;  // a weighted banner misfits the new position
// RC_ZONE_NOT_FOUND (-45): shared_records.h.

// The record of a new zone: no id, page or position, no names, and the
// master zones on.
CZoneRecord EmptyZone();

class CZoneCommands final : public CSiteCommandGroup<CZoneRecord> {
 public:
  // Adds the five commands to `table`. The form's position picker
  // is `positions`' and the detail view's campaign list `campaigns`'; they
  // and `lookups` must outlive the group.
  CZoneCommands(CHttpServer& table, const CPageServices& services, CLookups& lookups,
                CPagePositionCommands& positions, CCampaignCommands& campaigns);

  // ---- Workers (record_table.h) -----------------------------------------
  // Add and update check, in order: the empty name (-40), the name of
  // another zone (-42), the empty code name (-41), the code name of another
  // zone (-43), the page (-38) and the page position (-39) have rows, the
  // master-zones flag is 0 or -1 (-44); an update that moves the zone to
  // another page position also checks that every banner weighted on a
  // campaign of the zone fits that position (-108, banner_fit.h); then
  // write. Update and delete: -45 for a missing row. Delete refuses a zone
  // that still has campaigns (-94), and leaves its statistics.
  int32_t DbAddZone(const CAdminRequest& request, const CZoneRecord& record);
  int32_t DbUpdateZone(const CAdminRequest& request, const CZoneRecord& record);
  int32_t DbDeleteZone(const CAdminRequest& request, const CZoneRecord& record);

  // ---- Page parts -------------------------------------------------------
  // Forms/Zone.htm for the record; "" without a manage bit on its page (on
  // all pages for a record without page).
  std::string GetZoneForm(const CAdminRequest& request, const CZoneRecord& record);
  // Lists/Zone.htm by zone name: kZoneListOwn from the position, paged, the
  // zones the caller may see; kZoneListOfPage the zones of
  // record.m_lPageId, unpaged and ending in "</TABLE>", shown only to a
  // caller with rights on all pages (any other embedding lists as
  // kZoneListOwn, unpaged). Zones whose page or position has no row are not
  // listed. "" when no row is shown.
  std::string GetZoneList(const CAdminRequest& request, const CZoneRecord& record, int32_t position, int32_t embedding);

 private:
  CZoneRecord Bind(CHttpServerContext* pCtxt, const CCommandArgs& args, CCommandUse use) override;
  std::string Form(const CAdminRequest& request, const CZoneRecord& record) override {
    return GetZoneForm(request, record);
  }
  std::string List(const CAdminRequest& request, const CZoneRecord& record, int32_t position) override {
    return GetZoneList(request, record, position, kZoneListOwn);
  }
  CZoneRecord NewRecord() const override { return EmptyZone(); }
  int32_t KeyOf(const CZoneRecord& record) const override { return record.m_lZoneId; }
  int32_t CheckZone(const CAdminRequest& request, const CZoneRecord& record, int32_t excludeId);

  CLookups& m_lookups;
  CPagePositionCommands& m_positions;
  CCampaignCommands& m_campaigns;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_SITE_ZONES_H_
