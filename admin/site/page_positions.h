// The page position pages: the workers on table page_positions, the page
// position picker of the zone form, the form, the paged list and the
// commands PagePosition, AddPagePosition, UpdatePagePosition,
// DeletePagePosition and ModifyPagePosition.
//
// A page position is a named slot of the site's pages with the width and
// height of the banners it takes. Page positions have no rights of their
// own: every command asks for the caller's global right, a manage bit to
// write. A new page position can be joined at once with every page by one
// zone each (CreateZones, zone_creation.h).
//
// The list position is kept in the cookie PgPos, and the list command
// leaves LastStep=PagePosition for the AdWizard.
#ifndef VELMORA_ADMIN_SITE_PAGE_POSITIONS_H_
#define VELMORA_ADMIN_SITE_PAGE_POSITIONS_H_

#include <cstdint>
#include <string>

#include "admin/core/rights/shared_records.h"
#include "admin/site/site_frame.h"

namespace velmora {

// Return codes of the page position workers and commands.
inline constexpr int32_t RC_PAGE_POSITION_ADDED = 28;
inline constexpr int32_t RC_PAGE_POSITION_UPDATED = 29;
inline constexpr int32_t RC_PAGE_POSITION_DELETED = 30;
inline constexpr int32_t RC_PAGE_POSITION_NAME_EMPTY = -59;
inline constexpr int32_t RC_PAGE_POSITION_NAME_EXISTS = -60;
inline constexpr int32_t RC_PAGE_POSITION_WIDTH_NEGATIVE = -61;
inline constexpr int32_t RC_PAGE_POSITION_HEIGHT_NEGATIVE = -62;
inline constexpr int32_t RC_PAGE_POSITION_IN_USE = -93;  // zones still have the position
inline constexpr int32_t RC_PAGE_POSITION_DOES_NOT_FIT = -109;  // the new size misfits a weighted banner
// RC_PAGE_POSITION_NOT_FOUND (-63): shared_records.h.

// The record of a new page position: no id, no name, no width or height.
CPagePositionRecord EmptyPagePosition();

// What a page position command carries: the position, and whether the
// add form's CreateZones box is ticked.
struct CPagePositionForm {
  CPagePositionRecord position = EmptyPagePosition();
  bool createZones = true;
};

class CPagePositionCommands final : public CSiteCommandGroup<CPagePositionForm> {
 public:
  // Adds the five commands to `table`; `lookups` must outlive the group.
  CPagePositionCommands(CHttpServer& table, const CPageServices& services, CLookups& lookups);

  // ---- Workers (record_table.h) -----------------------------------------
  // Add and update check, in order: the empty name (-59), the name of
  // another page position (-60), a negative width (-61) and height (-62);
  // an update that changes the size also checks that every banner weighted
  // on a campaign of a zone at the position then fits it (-109,
  // banner_fit.h); then write. The add stores the new key in the record and, with
  // `createZones`, joins the new position with every page (its result is
  // the add's alone). Delete refuses a position that zones still have
  // (-93). Update and delete: -63 for a missing row.
  int32_t DbAddPagePosition(const CAdminRequest& request, CPagePositionRecord* record, bool createZones);
  int32_t DbUpdatePagePosition(const CAdminRequest& request, const CPagePositionRecord& record);
  int32_t DbDeletePagePosition(const CAdminRequest& request, const CPagePositionRecord& record);

  // ---- Checks -----------------------------------------------------------
  // True when the page position has a row; false also when the database
  // cannot answer.
  bool PagePositionExists(const CAdminRequest& request, int32_t pagePositionId);

  // ---- Page parts -------------------------------------------------------
  // "<SELECT NAME=PagePositionId SIZE=size>" of every page position by
  // name, with the empty choice first and `currentId` selected; "" when
  // there is none.
  std::string GetPagePositionSelect(const CAdminRequest& request, int32_t currentId, int32_t size,
                                    int32_t maxTextLength);
  // Forms/PagePos.htm: the update form when the record's row exists, else
  // the add form with the CreateZones box as `createZones`; "" without a
  // global manage right.
  std::string GetPagePositionForm(const CAdminRequest& request, const CPagePositionRecord& record, bool createZones);
  // Lists/PagePos.htm from the position, by name; "" without a global right
  // or when there is no page position.
  std::string GetPagePositionList(const CAdminRequest& request, int32_t position);

 private:
  CPagePositionForm Bind(CHttpServerContext* pCtxt, const CCommandArgs& args, CCommandUse use) override;
  std::string Form(const CAdminRequest& request, const CPagePositionForm& form) override {
    return GetPagePositionForm(request, form.position, form.createZones);
  }
  std::string List(const CAdminRequest& request, const CPagePositionForm&, int32_t position) override {
    return GetPagePositionList(request, position);
  }
  const CDateTime* ChangeDtOf(const CPagePositionForm& form) const override { return &form.position.m_dtUpdate; }
  int32_t CheckFields(const CAdminRequest& request, const CPagePositionRecord& record, int32_t excludeId);

  CLookups& m_lookups;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_SITE_PAGE_POSITIONS_H_
