// The banner type pages: a banner type is a named banner size. The record
// and its workers on table banner_types, the form, the paged list and the
// commands BannerType, AddBannerType, UpdateBannerType, DeleteBannerType
// and ModifyBannerType.
//
// Banner types have no rights of their own: every test uses the caller's
// global right (the login_permissions row of permission type 1 on all
// objects). Above 0 shows the list; a manage bit allows the form and
// writing, and makes every row editable.
//
// The list position is kept in the cookie BanTypePos, and the list command
// leaves LastStep=BannerType for the AdWizard.
#ifndef VELMORA_ADMIN_ADVERTISING_BANNER_TYPES_H_
#define VELMORA_ADMIN_ADVERTISING_BANNER_TYPES_H_

#include <cstdint>
#include <string>

#include "admin/core/frame/object_commands.h"
#include "admin/core/frame/record_table.h"
#include "shared/log/date_time.h"

namespace velmora {

// Return codes of the banner type workers and commands.
inline constexpr int32_t RC_BANNER_TYPE_ADDED = 31;
inline constexpr int32_t RC_BANNER_TYPE_UPDATED = 32;
inline constexpr int32_t RC_BANNER_TYPE_DELETED = 33;
inline constexpr int32_t RC_BANNER_TYPE_NOT_FOUND = -64;
inline constexpr int32_t RC_BANNER_TYPE_NAME_EMPTY = -65;
inline constexpr int32_t RC_BANNER_TYPE_NAME_EXISTS = -66;
inline constexpr int32_t RC_BANNER_TYPE_NO_WIDTH = -67;
inline constexpr int32_t RC_BANNER_TYPE_NO_HEIGHT = -68;
inline constexpr int32_t RC_BANNER_TYPE_SIZE_EXISTS = -88;
inline constexpr int32_t RC_BANNER_TYPE_IN_USE = -95;  // banners still have the type
inline constexpr int32_t RC_BANNER_TYPE_DOES_NOT_FIT = -107;  // the new size misfits a weighted campaign's zone

// One banner type, for one command.
struct CBannerTypeRecord {
  int32_t m_lBannerTypeId = -1;       // -1: a new banner type, no row yet
  std::string m_strBannerTypeName;
  int16_t m_nBannerTypeWidth = -1;    // pixels; -1: not given
  int16_t m_nBannerTypeHeight = -1;   // pixels; -1: not given
  int32_t m_lWriterId = 0;            // filled by the load only
  CDateTime m_dtWrite;
  CDateTime m_dtUpdate;
};

class CBannerTypeCommands final : public CObjectCommands<CBannerTypeRecord> {
 public:
  // Adds the five commands to `table`.
  CBannerTypeCommands(CHttpServer& table, const CPageServices& services);

  // ---- Workers (record_table.h) -----------------------------------------
  // Add and update check, in order: the empty name (-65), the name of
  // another banner type (-66), a width (-67) and a height (-68) below 0,
  // the size of another banner type (-88: the service knows a type by its
  // size, so a second type of one size would leave that size's zones
  // without banners); an update that changes the size also checks that
  // every banner of the type then fits the zone of each campaign it is
  // weighted on (-107, banner_fit.h); then write. Delete refuses a type
  // that banners still have (-95). Update, delete and load: -64 for a
  // missing row.
  int32_t DbAddBannerType(const CAdminRequest& request, const CBannerTypeRecord& record);
  int32_t DbUpdateBannerType(const CAdminRequest& request, const CBannerTypeRecord& record);
  int32_t DbDeleteBannerType(const CAdminRequest& request, const CBannerTypeRecord& record);
  int32_t DbLoadBannerType(const CAdminRequest& request, CBannerTypeRecord* record);

  // ---- Page parts -------------------------------------------------------
  // Forms/BanType.htm for the record; "" without a manage bit.
  std::string GetBannerTypeForm(const CAdminRequest& request, const CBannerTypeRecord& record);
  // Lists/BanType.htm from the position; "" without a right or rows.
  std::string GetBannerTypeList(const CAdminRequest& request, int32_t position);

 private:
  CBannerTypeRecord Bind(CHttpServerContext* pCtxt, const CCommandArgs& args, CCommandUse use) override;
  std::string Form(const CAdminRequest& request, const CBannerTypeRecord& record) override {
    return GetBannerTypeForm(request, record);
  }
  std::string List(const CAdminRequest& request, const CBannerTypeRecord&, int32_t position) override {
    return GetBannerTypeList(request, position);
  }
  int32_t CheckFields(const CAdminRequest& request, const CBannerTypeRecord& record, int32_t excludeId);
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_ADVERTISING_BANNER_TYPES_H_
