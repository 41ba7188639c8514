// The banner pages: the banner record and its workers on table banners, the
// banner type and tracking flag pickers, the form, the preview, the paged
// list and the commands Banner, AddBanner, UpdateBanner, DeleteBanner,
// ModifyBanner and PreviewBanner.
//
// A banner has no rights rows of its own: the caller's rights on it follow
// the orders and campaigns that weight it (object type 4 in the rights
// engine), and a banner weighted nowhere belongs to whoever holds anything
// on advertisers or below them. The list opens for any such right, adding
// needs a manage bit in it.
//
// The banner page (ModifyBanner) shows the banner's form and, below it, the
// parts other groups build for the banner (its weights, its daily
// statistics). The preview shows the banner's markup as it renders, inside
// a sandboxed frame of its own origin-less document, so that a script in
// the markup can neither read nor act on the administration's pages.
//
// The list position is kept in the cookie BannerPos, and the list command
// leaves LastStep=Banner for the AdWizard.
#ifndef VELMORA_ADMIN_ADVERTISING_BANNERS_H_
#define VELMORA_ADMIN_ADVERTISING_BANNERS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "admin/core/frame/object_commands.h"
#include "admin/core/frame/record_table.h"
#include "shared/log/date_time.h"

namespace velmora {

// Return codes of the banner workers and commands.
inline constexpr int32_t RC_BANNER_ADDED = 10;
inline constexpr int32_t RC_BANNER_UPDATED = 11;
inline constexpr int32_t RC_BANNER_DELETED = 12;
inline constexpr int32_t RC_BANNER_NONE_SHOWN = 43;  // the page has no banner for the caller to see
// The same for a caller without any right on pages, and why.
inline constexpr int32_t RC_BANNER_NONE_SHOWN_WITHOUT_PAGES = 44;
inline constexpr int32_t RC_BANNER_NAME_EXISTS = -18;
inline constexpr int32_t RC_BANNER_NAME_EMPTY = -20;
inline constexpr int32_t RC_BANNER_FLAG_MISSING = -21;
inline constexpr int32_t RC_BANNER_TYPE_MISSING = -22;
inline constexpr int32_t RC_BANNER_NOT_FOUND = -23;
inline constexpr int32_t RC_BANNER_HTML_EMPTY = -85;
inline constexpr int32_t RC_BANNER_DOES_NOT_FIT = -106;  // the new type misfits a weighted campaign's zone

// Banner flags (banner_flags): which of a banner's addresses the service
// routes through the counting extension.
inline constexpr int32_t qvBannerFlagNone = 0;
inline constexpr int32_t qvBannerFlagClicks = 2;

// Characters of a banner's markup shown in the list.
inline constexpr size_t kBannerListHtmlChars = 255;

// One banner, for one command. A new record is the empty banner: no type,
// clicks counted.
struct CBannerRecord {
  int32_t m_lBannerId = -1;      // -1: a new banner, no row yet
  int32_t m_lBannerTypeId = -1;  // -1: no type chosen
  int32_t m_lBannerFlagId = qvBannerFlagClicks;
  std::string m_strBannerName;
  std::string m_strBannerImageUrl;  // empty: none (NULL in the row)
  std::string m_strBannerRedirUrl;  // empty: none (NULL in the row)
  std::string m_strBannerHtml;      // whole, of any length
  int32_t m_lWriterId = 0;          // filled by the load only
  CDateTime m_dtWrite;
  CDateTime m_dtUpdate;
};

// The markup as a list cell shows it: "<" as "&lt" and ">" as "&gt", so no
// element can form, then cut to kBannerListHtmlChars characters.
std::string BannerListHtml(const std::string& html);

class CBannerCommands final : public CObjectCommands<CBannerRecord> {
 public:
  // Adds the six commands to `table`. The banner page shows its parts
  // (AddPart: its weights, its daily statistics) below its form.
  CBannerCommands(CHttpServer& table, const CPageServices& services);

  // ---- Workers (record_table.h) -----------------------------------------
  // Add and update check, in order: the empty name (-20), the name of
  // another banner (-18), the banner type (-22) and the flag (-21) have a
  // row, the markup is not empty (-85); an update that gives the banner
  // another type also checks that it then fits the zone of every campaign
  // it is weighted on (-106, banner_fit.h); then write, an empty address as
  // NULL. Delete takes the banner's weights with it, in one transaction;
  // its statistics stay. Update, delete and load: -23 for a missing row. A
  // check the database cannot answer returns the database failure.
  int32_t DbAddBanner(const CAdminRequest& request, const CBannerRecord& record);
  int32_t DbUpdateBanner(const CAdminRequest& request, const CBannerRecord& record);
  int32_t DbDeleteBanner(const CAdminRequest& request, const CBannerRecord& record);
  int32_t DbLoadBanner(const CAdminRequest& request, CBannerRecord* record);

  // ---- Page parts -------------------------------------------------------
  // "<SELECT NAME=BannerTypeId SIZE=size>" of every banner type by id, the
  // empty choice first; "" when there is none.
  std::string GetBannerTypeSelect(const CAdminRequest& request, int32_t currentTypeId, int32_t size,
                                  int32_t maxTextLength);
  // "<SELECT NAME=BannerFlagId SIZE=size>" of the flags offered for new
  // banners (none, clicks) and the current flag, whichever it is, so that a
  // re-save keeps it; "" when there is no flag.
  std::string GetBannerFlagSelect(const CAdminRequest& request, int32_t currentFlagId, int32_t size,
                                  int32_t maxTextLength);
  // Forms/Preview.htm with the markup in its sandboxed frame; "" without a
  // right on the banner.
  std::string GetBannerPreview(const CAdminRequest& request, const CBannerRecord& record);
  // Forms/Banner.htm for the record; "" without a manage bit on it.
  std::string GetBannerForm(const CAdminRequest& request, const CBannerRecord& record);
  // Lists/Banner.htm from the position; "" when no row is shown.
  std::string GetBannerList(const CAdminRequest& request, int32_t position);

 private:
  CBannerRecord Bind(CHttpServerContext* pCtxt, const CCommandArgs& args, CCommandUse use) override;
  std::string Form(const CAdminRequest& request, const CBannerRecord& record) override {
    return GetBannerForm(request, record);
  }
  std::string List(const CAdminRequest& request, const CBannerRecord&, int32_t position) override {
    return GetBannerList(request, position);
  }
  int32_t KeyOf(const CBannerRecord& record) const override { return record.m_lBannerId; }
  // The preview of a banner that loaded; the page of one that did not.
  void PreviewPage(Call& call);

  // The caller's rights on one banner, or for -1 on a new one.
  int32_t Rights(const CAdminRequest& request, int32_t bannerId);
  int32_t CheckRecord(const CAdminRequest& request, const CBannerRecord& record, int32_t excludeId);
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_ADVERTISING_BANNERS_H_
