// The advertiser pages: the advertiser record and its workers on table
// advertisers, the advertiser picker of the order form, the form, the paged
// list and the commands Advertiser, AddAdvertiser, UpdateAdvertiser,
// DeleteAdvertiser and ModifyAdvertiser.
//
// Rights are the caller's on advertisers (object type 5, permission type 2):
// on all advertisers (id -1) for the list, the form of a new advertiser and
// adding; on the advertiser itself for changing, deleting and showing it. A
// manage bit allows the form and writing, any right seeing. A caller who
// holds rights on single advertisers only sees those in the list and the
// picker.
//
// The list position is kept in the cookie AdvertPos, and the list command
// leaves LastStep=Advertiser for the AdWizard.
#ifndef VELMORA_ADMIN_ADVERTISING_ADVERTISERS_H_
#define VELMORA_ADMIN_ADVERTISING_ADVERTISERS_H_

#include <cstdint>
#include <string>

#include "admin/core/frame/object_commands.h"
#include "admin/core/frame/record_table.h"
#include "shared/log/date_time.h"

namespace velmora {

// Return codes of the advertiser workers and commands.
inline constexpr int32_t RC_ADVERTISER_ADDED = 1;
inline constexpr int32_t RC_ADVERTISER_UPDATED = 2;
inline constexpr int32_t RC_ADVERTISER_DELETED = 3;
inline constexpr int32_t RC_ADVERTISER_NAME_EMPTY = -1;
inline constexpr int32_t RC_ADVERTISER_NOT_FOUND = -2;
inline constexpr int32_t RC_ADVERTISER_NAME_EXISTS = -3;
inline constexpr int32_t RC_ADVERTISER_HAS_ORDERS = -89;

// One advertiser, for one command.
struct CAdvertiserRecord {
  int32_t m_lAdId = -1;      // -1: a new advertiser, no row yet
  std::string m_strAdName;
  std::string m_strAdDesc;   // empty: no description (NULL in the row)
  int32_t m_lWriterId = 0;   // filled by the load only
  CDateTime m_dtWrite;
  CDateTime m_dtUpdate;
};

class CAdvertiserCommands final : public CObjectCommands<CAdvertiserRecord> {
 public:
  // Adds the five commands to `table`.
  CAdvertiserCommands(CHttpServer& table, const CPageServices& services);

  // ---- Workers (record_table.h) -----------------------------------------
  // Add and update check, in order: the empty name (-1), the name of
  // another advertiser (-3); then write. Delete refuses an advertiser that
  // still has orders (-89): they would vanish from every list. Update,
  // delete and load: -2 for a missing row.
  int32_t DbAddAdvertiser(const CAdminRequest& request, const CAdvertiserRecord& record);
  int32_t DbUpdateAdvertiser(const CAdminRequest& request, const CAdvertiserRecord& record);
  int32_t DbDeleteAdvertiser(const CAdminRequest& request, const CAdvertiserRecord& record);
  int32_t DbLoadAdvertiser(const CAdminRequest& request, CAdvertiserRecord* record);

  // ---- Page parts -------------------------------------------------------
  // "<SELECT NAME=AdId SIZE=size>" of the advertisers the caller may see,
  // and `keptAdId` (an order's own advertiser, which it may keep without a
  // right on it), with the empty choice first and `currentAdId` selected;
  // "" when there is none.
  std::string GetAdvertiserSelect(const CAdminRequest& request, int32_t currentAdId, int32_t size,
                                  int32_t maxTextLength, int32_t keptAdId = -1);
  // Forms/Advert.htm for the record; "" without a manage bit on it.
  std::string GetAdvertiserForm(const CAdminRequest& request, const CAdvertiserRecord& record);
  // Lists/Advert.htm from the position; "" when the caller sees no row.
  std::string GetAdvertiserList(const CAdminRequest& request, int32_t position);

 private:
  CAdvertiserRecord Bind(CHttpServerContext* pCtxt, const CCommandArgs& args, CCommandUse use) override;
  std::string Form(const CAdminRequest& request, const CAdvertiserRecord& record) override {
    return GetAdvertiserForm(request, record);
  }
  std::string List(const CAdminRequest& request, const CAdvertiserRecord&, int32_t position) override {
    return GetAdvertiserList(request, position);
  }
  // The caller's rights on one advertiser, or on all for -1.
  int32_t Rights(const CAdminRequest& request, int32_t adId);
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_ADVERTISING_ADVERTISERS_H_
