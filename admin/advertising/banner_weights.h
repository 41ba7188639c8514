// The banner weight pages: a weight binds one banner to one order or one
// campaign, with a weight and an optional window of days and times of day;
// the service chooses among an order's or a campaign's banners by these
// weights. The record and its workers on table banner_weights, the object
// and banner pickers, the form, the weight list in its embeddings and the
// commands BannerWeight, AddBannerWeight, UpdateBannerWeight,
// DeleteBannerWeight and ModifyBannerWeight.
//
// A weight has no generated id: its key is (object, object type, banner).
// The edit page's form carries the key it loaded in the field
// BannerWeightKey ("object_type_banner"), and the update changes that row,
// so an update may move a weight to another banner, order or campaign. The
// edit page also leaves the key in the cookie LastBannerWeight, which an
// update without the field changes instead; the field keeps two edit pages
// open side by side apart.
//
// Rights follow the weighted object: a manage bit on the order (object type
// 3), or on the campaign together with any right on the campaign's zone
// (object type 2). Writing a weight also needs a manage bit on the banner.
//
// Days and times are typed as on the campaign form ("YYYY-MM-DD", "HH:MM");
// a field left empty has no value.
//
// A weight on a campaign must have the size of the campaign's zone
// (banner_fit.h). The form's banner list narrows to that size when the form
// holds a campaign as it is built: the weight edited, or the values of a
// write it refused. The page runs no script, so choosing a campaign in the
// browser narrows nothing until the form is sent.
//
// The list is shown on its own page (paged, every weight the caller may
// see), on the order page (the order's weights), on the campaign page (the
// weights of the campaign's order, then the campaign's own) and on the
// banner page (the banner's weights on orders, then on campaigns). The list
// position is kept in the cookie WeightPos and the list command leaves
// LastStep=BannerWeight.
#ifndef VELMORA_ADMIN_ADVERTISING_BANNER_WEIGHTS_H_
#define VELMORA_ADMIN_ADVERTISING_BANNER_WEIGHTS_H_

#include <cstdint>
#include <string>

#include "admin/advertising/banners.h"
#include "admin/advertising/campaigns.h"
#include "admin/advertising/orders.h"
#include "admin/advertising/weight_list_query.h"
#include "admin/core/frame/object_commands.h"
#include "admin/core/request/side_query.h"
#include "shared/log/date_time.h"

namespace velmora {

// Return codes of the banner weight workers and commands.
inline constexpr int32_t RC_WEIGHT_ADDED = 13;
inline constexpr int32_t RC_WEIGHT_UPDATED = 14;
inline constexpr int32_t RC_WEIGHT_DELETED = 15;
inline constexpr int32_t RC_WEIGHT_NONE_SHOWN = 42;  // the page has no weight for the caller to see
// The same for a caller without any right on pages, and why.
inline constexpr int32_t RC_WEIGHT_NONE_SHOWN_WITHOUT_PAGES = 45;
inline constexpr int32_t RC_WEIGHT_BANNER_MISSING = -23;
inline constexpr int32_t RC_WEIGHT_OBJECT_MISSING = -24;
inline constexpr int32_t RC_WEIGHT_FROM_DATE_INVALID = -25;
inline constexpr int32_t RC_WEIGHT_TO_DATE_INVALID = -26;
inline constexpr int32_t RC_WEIGHT_FROM_TIME_INVALID = -27;
inline constexpr int32_t RC_WEIGHT_TO_TIME_INVALID = -28;
inline constexpr int32_t RC_WEIGHT_EXISTS = -29;
inline constexpr int32_t RC_WEIGHT_NOT_FOUND = -30;
inline constexpr int32_t RC_WEIGHT_NEGATIVE = -86;
inline constexpr int32_t RC_WEIGHT_SIZE_MISMATCH = -100;  // the banner's size is not the campaign zone's

// The weight of a new weight's form.
inline constexpr int32_t kDefaultBannerWeight = 100;
// Characters of an order or campaign shown in the object picker.
inline constexpr int32_t kWeightObjectTextChars = 80;

// One weight, for one command. A new record is the blank weight of the add
// form: no object or banner, weight 100, no window.
struct CBannerWeightRecord {
  int32_t m_lObjectId = -1;      // the order or campaign
  int32_t m_lObjectTypeId = -1;  // qvObjectTypeOrder or qvObjectTypeCampaign
  int32_t m_lBannerId = -1;
  int32_t m_lBannerWeight = kDefaultBannerWeight;  // -1: none given
  CDateTime m_dtWeightFrom;  // first and last day; null: none
  CDateTime m_dtWeightTo;
  CDateTime m_tmWeightFrom;  // daily window on the zero day; null: none
  CDateTime m_tmWeightTo;
  int32_t m_lWriterId = 0;  // filled by the load only
  CDateTime m_dtWrite;
  CDateTime m_dtUpdate;
};

// What a weight command carries: the weight as sent (or its key), and for
// an update or an edit the key of the row it changes. `stored`: the form is
// the update form of the weight `key`.
struct CWeightForm {
  CBannerWeightRecord weight;
  CBannerWeightRecord key;
  bool stored = false;
};

class CBannerWeightCommands final : public CObjectCommands<CWeightForm> {
 public:
  // Adds the five commands to `table` and the weight lists to the
  // order, campaign and banner pages; the groups must outlive this one.
  CBannerWeightCommands(CHttpServer& table, const CPageServices& services, CLookups& lookups,
                        COrderCommands& orders, CCampaignCommands& campaigns, CBannerCommands& banners);

  // ---- Workers (record_table.h) -----------------------------------------
  // Add checks, in order: the order or campaign exists (-24; order -1
  // stands for all orders and passes), the banner exists (-23), a banner
  // on a campaign has the size of the campaign zone's position (-100,
  // banner_fit.h: the service would never show it there), no weight
  // has the key (-29), the weight is not negative (-86), the first day,
  // last day, start and end time are not invalid (-25 to -28). Update runs
  // the same checks on the new values (the key's only when it moves the
  // weight), then rewrites the row of `key` (-30 when there is none), key
  // columns included. Delete and load: -30 for a missing row. A check the
  // database cannot answer returns the database failure.
  int32_t DbAddBannerWeight(const CAdminRequest& request, const CBannerWeightRecord& record);
  int32_t DbUpdateBannerWeight(const CAdminRequest& request, const CBannerWeightRecord& key,
                               const CBannerWeightRecord& record);
  int32_t DbDeleteBannerWeight(const CAdminRequest& request, const CBannerWeightRecord& record);
  int32_t DbLoadBannerWeight(const CAdminRequest& request, CBannerWeightRecord* record);

  // ---- Page parts -------------------------------------------------------
  // "<SELECT NAME=Object SIZE=size>": the orders ("Order | name, id") and
  // then the campaigns ("Campaign | order - zone, id") the caller may
  // weight, valued "id_type"; "" when there is none.
  std::string GetWeightObjectSelect(const CAdminRequest& request, int32_t currentObjectId, int32_t currentObjectType,
                                    int32_t size, int32_t maxTextLength);
  // "<SELECT NAME=BannerId SIZE=size>" of the banners the caller may weight
  // as `record` would, its banner SELECTED: for a weight on a campaign, those
  // of the size of the campaign's zone, and the record's banner.
  std::string GetBannerSelect(const CAdminRequest& request, const CBannerWeightRecord& record, int32_t size,
                              int32_t maxTextLength);
  // Forms/Weight.htm: the update form of the stored weight `storedKey`
  // with the values of `record`, or the add form when `storedKey` is null;
  // "" without a manage bit on the record's banner.
  std::string GetBannerWeightForm(const CAdminRequest& request, const CBannerWeightRecord& record,
                                  const CBannerWeightRecord* storedKey);
  // Lists/Weight.htm in `mode` for record.m_lObjectId; only the own list is
  // paged from `position`, the others end in "</TABLE>". "" when no row is
  // shown. The own list of every weight takes its counts from
  // `wholeListCounts` when one was started (StartWholeListCounts) and it
  // answers.
  std::string GetBannerWeightList(const CAdminRequest& request, const CBannerWeightRecord& record, int32_t position,
                                  CWeightListMode mode, CSideQuery<CListedWeights>* wholeListCounts = nullptr);

 private:
  CWeightForm Bind(CHttpServerContext* pCtxt, const CCommandArgs& args, CCommandUse use) override;
  std::string Form(const CAdminRequest& request, const CWeightForm& form) override {
    return GetBannerWeightForm(request, form.weight, form.stored ? &form.key : nullptr);
  }
  const CDateTime* ChangeDtOf(const CWeightForm& form) const override { return &form.weight.m_dtUpdate; }
  // An update names the row it changes by its key, the weight it posts may
  // move it.
  CWeightForm StoredKeyOf(const CWeightForm& posted) const override {
    CWeightForm stored;
    stored.weight = posted.key;
    stored.key = posted.key;
    stored.stored = true;
    return stored;
  }
  // The page with the own list's counts started beside it.
  std::string Page(const Call& call) override;
  // The load of ModifyBannerWeight: a weight that loads leaves its key in
  // the cookie LastBannerWeight, for the update that follows.
  int32_t LoadForEdit(const CAdminRequest& request, CWeightForm* form);

  // R and Z of a weighted object: the caller's rights on it, and whether
  // the caller sees the campaign's zone (always for an order; never for
  // any other object type).
  struct CWeightRights {
    int32_t rights = 0;
    bool zoneSeen = false;
  };
  CWeightRights ObjectRights(const CAdminRequest& request, int32_t objectId, int32_t objectType);
  // The rights of a write: on the object when it exists, else on
  // advertisers or below them (the worker then refuses the object).
  bool MayWrite(const CAdminRequest& request, const CBannerWeightRecord& record);
  int32_t CheckRecord(const CAdminRequest& request, const CBannerWeightRecord& record, bool newKey);
  // 0 when the banner fits the campaign's zone (or the record's object is
  // not a campaign), -100 when it does not, or the database failure.
  int32_t CheckBannerFits(const CAdminRequest& request, const CBannerWeightRecord& record);
  // 0 when no weight has the record's key, -29 when one has, or the
  // database failure.
  int32_t CheckKeyFree(const CAdminRequest& request, const CBannerWeightRecord& record);
  // The counts of the own list of every weight, started beside the page
  // when the caller sees every weight and the request has no transaction
  // open; otherwise none, and the list counts on its own.
  CSideQuery<CListedWeights> StartWholeListCounts(const CAdminRequest& request);
  // The order and campaign pages' weight lists.
  std::string ObjectWeights(const CAdminRequest& request, int32_t objectId, CWeightListMode mode);

  CLookups& m_lookups;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_ADVERTISING_BANNER_WEIGHTS_H_
