#include "admin/advertising/banner_weights.h"

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "admin/advertising/banner_fit.h"
#include "admin/advertising/banner_list_query.h"
#include "admin/advertising/order_list_query.h"
#include "admin/advertising/weight_object_picker.h"
#include "admin/core/base/cookie_text.h"
#include "admin/core/base/form_dates.h"
#include "admin/core/base/form_fields.h"
#include "admin/core/base/id_list.h"
#include "admin/core/base/option_rows.h"
#include "admin/core/base/page_text.h"
#include "admin/core/base/row_reading.h"
#include "admin/core/base/serial_plans.h"
#include "admin/core/request/request_cookies.h"
#include "shared/cookies/administration_cookies.h"

namespace velmora {
namespace {

const CTableDef kBannerWeights{"banner_weights", "banner_id", "banner_id", RC_WEIGHT_NOT_FOUND, 0};
// What a weight names, looked up by the add and update workers.
const CTableDef kWeightedOrders{"orders", "order_id", "order_name", RC_WEIGHT_OBJECT_MISSING, 0};
const CTableDef kWeightedCampaigns{"campaigns", "camp_id", "camp_id", RC_WEIGHT_OBJECT_MISSING, 0};
const CTableDef kWeightedBanners{"banners", "banner_id", "banner_name", RC_WEIGHT_BANNER_MISSING, 0};

// Characters of a banner's name shown in the form's banner picker.
constexpr int32_t kWeightBannerTextChars = 255;

// The banner drop-down's statement: the banners the caller may weight, by
// name. A weight needs a manage bit on its banner (MayWrite), so a banner
// the caller may only see is not offered. For a weight on a campaign only
// the banners of its zone's size are offered, as a weight of another size
// is refused (CheckBannerFits), and the banner the form holds, so that an
// edit form of a weight that misfits already still shows its banner.
struct CBannerQuery {
  std::string sql;
  CDbParams args;
  bool everyBanner = true;  // no rights filter: every banner is read, if only to be sifted by size
};

CBannerQuery BannerQueryFor(CRights& rights, const CAdminRequest& request, const CBannerWeightRecord& record) {
  CBannerQuery query;
  std::string where;
  const std::optional<std::string> changeable = ChangeableBannerIds(
      rights, request, rights.GetObjectRights(request, LOGIN_ID_CURRENT, -1, qvObjectTypeOrder, PERM_TYPE_ORDERS));
  query.everyBanner = !changeable.has_value();
  if (changeable.has_value()) where = " WHERE banner_id IN (" + BindIdList(*changeable, &query.args) + ")";
  if (record.m_lObjectTypeId == qvObjectTypeCampaign) {
    const CFitQuestion misfits = MisfitBannersOf(record.m_lObjectId);
    where += (where.empty() ? " WHERE" : " AND") + std::string(" (banner_id NOT IN (") + misfits.sql +
             ") OR banner_id=?)";
    query.args.insert(query.args.end(), misfits.args.begin(), misfits.args.end());
    query.args.emplace_back(record.m_lBannerId);
  }
  query.sql = "SELECT banner_id, banner_name FROM banners" + where + " ORDER BY banner_name ASC";
  return query;
}

// "<SELECT NAME=BannerId SIZE=size>" from `query` on `connection`; "" when
// its statement failed or gave no row.
std::string WriteBannerSelect(CAdoConnection& connection, const CBannerQuery& query, int32_t currentBannerId,
                              int32_t size, int32_t maxTextLength) {
  CSelectList select("BannerId", size, {}, SelectTextLimit(maxTextLength));
  select.AddNoneOption(currentBannerId == -1);
  // Every banner is read along the name's index rather than sorted (see
  // CSerialPlans), also when the banners of another size are passed over;
  // a caller's own banners are sorted as planned.
  std::optional<CSerialPlans> alongTheIndex;
  if (query.everyBanner) alongTheIndex.emplace(connection, CSerialPlans::Avoid::kSorts);
  if (!AddIdTextOptions(connection, query.sql, query.args, currentBannerId, &select)) return {};
  return select.Finish();
}

// The arguments of the commands (command_args.h).
CCommandFields WeightFields() {
  return {TextArg("Object", "~"),
          LongArg("BannerId", "-1"),
          NeededNumber(LongArg("BannerWeight", "-1"), RC_WEIGHT_NEGATIVE),
          DateText(TextArg("BannerWeightFromDt", "~")),
          DateText(TextArg("BannerWeightFromTm", "~")),
          DateText(TextArg("BannerWeightToDt", "~")),
          DateText(TextArg("BannerWeightToTm", "~")),
          LongArg("ObjectId", "-1"),
          LongArg("ObjectTypeId", "-1"),
          TextArg("BannerWeightKey", "~")};
}

// The key (object, its type, banner) first: an update of a weight may move
// it to another key.
const CRecordColumns<CBannerWeightRecord> kBannerWeightColumns{
    Key(NumberColumn("object_id", &CBannerWeightRecord::m_lObjectId)),
    Key(NumberColumn("object_type_id", &CBannerWeightRecord::m_lObjectTypeId)),
    Key(NumberColumn("banner_id", &CBannerWeightRecord::m_lBannerId)),
    NumberColumn("banner_weight", &CBannerWeightRecord::m_lBannerWeight),
    DateColumn("banner_weight_from_dt", &CBannerWeightRecord::m_dtWeightFrom),
    DateColumn("banner_weight_to_dt", &CBannerWeightRecord::m_dtWeightTo),
    DateColumn("banner_weight_from_tm", &CBannerWeightRecord::m_tmWeightFrom),
    DateColumn("banner_weight_to_tm", &CBannerWeightRecord::m_tmWeightTo)};

// The form's "Object" value "id_type"; a part that does not read keeps -1.
void ReadObjectArgument(const std::string& object, CBannerWeightRecord* record) {
  std::sscanf(object.c_str(), "%d_%d", &record->m_lObjectId, &record->m_lObjectTypeId);
}

// A key as the form and the cookie carry it, "object_type_banner"; a part
// that does not read keeps -1.
void ReadKeyText(const std::string& text, CBannerWeightRecord* key) {
  std::sscanf(text.c_str(), "%d_%d_%d", &key->m_lObjectId, &key->m_lObjectTypeId, &key->m_lBannerId);
}

bool SameKey(const CBannerWeightRecord& a, const CBannerWeightRecord& b) {
  return a.m_lObjectId == b.m_lObjectId && a.m_lObjectTypeId == b.m_lObjectTypeId && a.m_lBannerId == b.m_lBannerId;
}

CBannerWeightRecord BannerWeightRecordFromArguments(const std::string& object, int32_t bannerId,
                                                    int32_t weight, const std::string& fromDt,
                                                    const std::string& fromTm,
                                                    const std::string& toDt,
                                                    const std::string& toTm) {
  CBannerWeightRecord record;
  ReadObjectArgument(object, &record);
  record.m_lBannerId = bannerId;
  record.m_lBannerWeight = weight;
  record.m_dtWeightFrom = ParseFormDay(fromDt);
  record.m_dtWeightTo = ParseFormDay(toDt);
  record.m_tmWeightFrom = ParseFormTime(fromTm);
  record.m_tmWeightTo = ParseFormTime(toTm);
  return record;
}

CBannerWeightRecord KeyRecord(int32_t objectId, int32_t objectTypeId, int32_t bannerId) {
  CBannerWeightRecord record;
  record.m_lObjectId = objectId;
  record.m_lObjectTypeId = objectTypeId;
  record.m_lBannerId = bannerId;
  return record;
}

std::string KeyText(const CBannerWeightRecord& record) {
  return std::to_string(record.m_lObjectId) + "_" + std::to_string(record.m_lObjectTypeId) + "_" +
         std::to_string(record.m_lBannerId);
}

}  // namespace

CBannerWeightCommands::CBannerWeightCommands(CHttpServer& table, const CPageServices& services, CLookups& lookups,
                                             COrderCommands& orders, CCampaignCommands& campaigns,
                                             CBannerCommands& banners)
    : CObjectCommands(table, services,
                      {TEXT_ID_BANNER_WEIGHTS, "BannerWeight", kBannerWeightListCookie, true, RC_WEIGHT_NONE_SHOWN,
                       RC_WEIGHT_NONE_SHOWN_WITHOUT_PAGES},
                      WeightFields()),
      m_lookups(lookups) {
  // The form's fields; the key of the weight it edits is empty in the add
  // form, and only the update reads it.
  const std::vector<std::string_view> fields = {
      "Object",           "BannerId",         "BannerWeight", "BannerWeightFromDt", "BannerWeightFromTm",
      "BannerWeightToDt", "BannerWeightToTm", "BannerWeightKey"};
  const std::vector<std::string_view> key = {"ObjectId", "ObjectTypeId", "BannerId"};
  // The rights on the weighted object of the key: `need` on it, and the
  // campaign's zone in sight.
  const auto onKeyObject = [this](CNeed need) {
    return Rule::Own([this, need](const CAdminRequest& request, const CWeightForm& form) {
      const CWeightRights rights = ObjectRights(request, form.weight.m_lObjectId, form.weight.m_lObjectTypeId);
      return Holds(rights.rights, need) && rights.zoneSeen;
    });
  };
  AddCommands({
      Command{.name = "BannerWeight",
              .args = {"Position"},
              .use = CCommandUse::kList,
              .rights = Rule::OrBelow(qvObjectTypeAdvertiser, CNeed::kSee)},
      Command{.name = "AddBannerWeight",
              .args = fields,
              .use = CCommandUse::kAdd,
              .rights = Rule::Own([this](const CAdminRequest& request, const CWeightForm& form) {
                return MayWrite(request, form.weight);
              }),
              .worker = Worker(&CBannerWeightCommands::DbAddBannerWeight, &CWeightForm::weight),
              .successCode = RC_WEIGHT_ADDED},
      // The stored row's object must be the caller's to change as well; a key
      // of another type finds no row and is left to the worker.
      Command{.name = "UpdateBannerWeight",
              .args = fields,
              .use = CCommandUse::kUpdate,
              .rights = Rule::Own([this](const CAdminRequest& request, const CWeightForm& form) {
                if (!MayWrite(request, form.weight)) return false;
                if (form.key.m_lObjectTypeId != qvObjectTypeOrder &&
                    form.key.m_lObjectTypeId != qvObjectTypeCampaign) {
                  return true;
                }
                const CWeightRights stored = ObjectRights(request, form.key.m_lObjectId, form.key.m_lObjectTypeId);
                return CanManage(stored.rights) && stored.zoneSeen;
              }),
              .worker = [this](const CAdminRequest& request,
                               CWeightForm* form) { return DbUpdateBannerWeight(request, form->key, form->weight); },
              .successCode = RC_WEIGHT_UPDATED},
      Command{.name = "DeleteBannerWeight",
              .args = key,
              .use = CCommandUse::kDelete,
              .rights = onKeyObject(CNeed::kManage),
              .worker = Worker(&CBannerWeightCommands::DbDeleteBannerWeight, &CWeightForm::weight),
              .successCode = RC_WEIGHT_DELETED},
      Command{.name = "ModifyBannerWeight",
              .args = key,
              .use = CCommandUse::kShow,
              .rights = onKeyObject(CNeed::kSee),
              .worker = [this](const CAdminRequest& request, CWeightForm* form) { return LoadForEdit(request, form); }},
  });

  orders.AddPart([this](const CAdminRequest& request, int32_t orderId) {
    return ObjectWeights(request, orderId, CWeightListMode::kOrder);
  });
  // The campaign page shows the weights of its order, then its own.
  campaigns.AddPart([this](const CAdminRequest& request, int32_t campId) {
    return ObjectWeights(request, m_lookups.GetCampaignOrderId(request, campId), CWeightListMode::kOrder) +
           ObjectWeights(request, campId, CWeightListMode::kCampaign);
  });
  banners.AddPart([this](const CAdminRequest& request, int32_t bannerId) {
    return ObjectWeights(request, bannerId, CWeightListMode::kBannerOrders) +
           ObjectWeights(request, bannerId, CWeightListMode::kBannerCampaigns);
  });
}

CWeightForm CBannerWeightCommands::Bind(CHttpServerContext* pCtxt, const CCommandArgs& args, CCommandUse use) {
  CWeightForm form;
  switch (use) {
    case CCommandUse::kList:
      break;
    case CCommandUse::kAdd:
    case CCommandUse::kUpdate:
      form.weight = BannerWeightRecordFromArguments(
          args.Text("Object"), args.Long("BannerId"), args.Long("BannerWeight"), args.Text("BannerWeightFromDt"),
          args.Text("BannerWeightFromTm"), args.Text("BannerWeightToDt"), args.Text("BannerWeightToTm"));
      break;
    default:
      form.weight = KeyRecord(args.Long("ObjectId"), args.Long("ObjectTypeId"), args.Long("BannerId"));
      break;
  }
  if (use == CCommandUse::kUpdate) {
    // The row to change is the one the form was loaded from; without the
    // form's key, the one the edit page loaded last.
    std::string lastWeight;
    if (args.Text("BannerWeightKey") != "~") {
      ReadKeyText(args.Text("BannerWeightKey"), &form.key);
    } else if (FindRequestCookie(pCtxt, kLastBannerWeightCookie, &lastWeight)) {
      ReadKeyText(lastWeight, &form.key);
    }
  }
  if (use == CCommandUse::kShow) {
    form.key = form.weight;
    form.weight.m_lBannerWeight = -1;  // a weight that cannot be loaded shows none
  }
  form.stored = use == CCommandUse::kUpdate || use == CCommandUse::kShow;
  return form;
}

int32_t CBannerWeightCommands::LoadForEdit(const CAdminRequest& request, CWeightForm* form) {
  CHttpServerContext* pCtxt = request.pCtxt;
  const int32_t code = DbLoadBannerWeight(request, &form->weight);
  std::string line;
  if (code == 0 && AddSetCookie(&line, kLastBannerWeightCookie, KeyText(form->weight))) pCtxt->AddHeader(line);
  return code;
}

std::string CBannerWeightCommands::ObjectWeights(const CAdminRequest& request, int32_t objectId, CWeightListMode mode) {
  CBannerWeightRecord record;
  record.m_lObjectId = objectId;
  return GetBannerWeightList(request, record, 1, mode);
}

// ---- Rights -----------------------------------------------------------------

CBannerWeightCommands::CWeightRights CBannerWeightCommands::ObjectRights(const CAdminRequest& request, int32_t objectId,
                                                                         int32_t objectType) {
  CWeightRights result;
  if (objectType == qvObjectTypeOrder) {
    result.rights = m_rights.GetObjectRights(request, LOGIN_ID_CURRENT, objectId, qvObjectTypeOrder, PERM_TYPE_ORDERS);
    result.zoneSeen = true;
  } else if (objectType == qvObjectTypeCampaign) {
    result.rights = m_rights.GetObjectRights(request, LOGIN_ID_CURRENT, objectId, qvObjectTypeCampaign, 0);
    result.zoneSeen = m_rights.GetObjectRights(request, LOGIN_ID_CURRENT,
                                               m_lookups.GetCampaignZoneId(request, objectId), qvObjectTypeZone, 0) > 0;
  }
  return result;
}

bool CBannerWeightCommands::MayWrite(const CAdminRequest& request, const CBannerWeightRecord& record) {
  CWeightRights object;
  if (m_lookups.ObjectExists(request, record.m_lObjectId, record.m_lObjectTypeId)) {
    object = ObjectRights(request, record.m_lObjectId, record.m_lObjectTypeId);
  } else {
    object.rights =
        m_rights.GetRightsOrBelow(request, LOGIN_ID_CURRENT, -1, qvObjectTypeAdvertiser, PERM_TYPE_ADVERTISERS);
    object.zoneSeen = true;
  }
  // A weight puts the banner into the object's delivery, so the caller must
  // be allowed to change the banner as well as the order or campaign.
  const int32_t bannerRights =
      m_rights.GetObjectRights(request, LOGIN_ID_CURRENT, record.m_lBannerId, qvObjectTypeBanner, 0);
  return CanManage(object.rights) && object.zoneSeen && CanManage(bannerRights);
}

std::string CBannerWeightCommands::Page(const Call& call) {
  CSideQuery<CListedWeights> wholeListCounts = StartWholeListCounts(call.Request());
  return m_page.Page(
      call.Request(), call.code,
      [&] { return Form(call.Request(), call.record); },
      [&] {
        return GetBannerWeightList(call.Request(), call.record.weight, call.position, CWeightListMode::kOwn,
                                   &wholeListCounts);
      });
}

// The counts read every weight and take a good part of the page's time;
// the form's pickers take most of the rest.
CSideQuery<CListedWeights> CBannerWeightCommands::StartWholeListCounts(const CAdminRequest& request) {
  // Rights on every order and every page: the own list shows every weight
  // (see BuildWeightListQuery).
  if (m_rights.GetObjectRights(request, LOGIN_ID_CURRENT, -1, qvObjectTypeOrder, PERM_TYPE_ORDERS) <= 0 ||
      m_rights.GetObjectRights(request, LOGIN_ID_CURRENT, -1, qvObjectTypePage, PERM_TYPE_PAGES) <= 0) {
    return {};
  }
  return StartSideQuery<CListedWeights>(m_contexts, request.context, &CountListedWeights);
}

// ---- Workers ----------------------------------------------------------------

int32_t CBannerWeightCommands::CheckRecord(const CAdminRequest& request, const CBannerWeightRecord& record,
                                           bool newKey) {
  // Order -1 stands for all orders and passes; no other object type is
  // weighted.
  int32_t code = RC_WEIGHT_OBJECT_MISSING;
  if (record.m_lObjectTypeId == qvObjectTypeOrder) {
    code =
        record.m_lObjectId == -1 ? 0 : CRecordTable(request.context, kWeightedOrders).CheckExists(record.m_lObjectId);
  } else if (record.m_lObjectTypeId == qvObjectTypeCampaign) {
    code = CRecordTable(request.context, kWeightedCampaigns).CheckExists(record.m_lObjectId);
  }
  if (code != 0) return code;
  if (code = CRecordTable(request.context, kWeightedBanners).CheckExists(record.m_lBannerId); code != 0) return code;
  if (code = CheckBannerFits(request, record); code != 0) return code;
  if (newKey && (code = CheckKeyFree(request, record)) != 0) return code;
  if (record.m_lBannerWeight < 0) return RC_WEIGHT_NEGATIVE;
  const struct {
    const CDateTime& value;
    int32_t code;
  } dates[] = {{record.m_dtWeightFrom, RC_WEIGHT_FROM_DATE_INVALID},
               {record.m_dtWeightTo, RC_WEIGHT_TO_DATE_INVALID},
               {record.m_tmWeightFrom, RC_WEIGHT_FROM_TIME_INVALID},
               {record.m_tmWeightTo, RC_WEIGHT_TO_TIME_INVALID}};
  for (const auto& date : dates) {
    if (date.value.GetStatus() == CDateTime::kInvalid) return date.code;
  }
  return 0;
}

int32_t CBannerWeightCommands::CheckBannerFits(const CAdminRequest& request, const CBannerWeightRecord& record) {
  if (record.m_lObjectTypeId != qvObjectTypeCampaign) return 0;
  return CheckWeightsFit(request.context, WeightFitQuestion(record.m_lObjectId, record.m_lBannerId),
                         RC_WEIGHT_SIZE_MISMATCH);
}

int32_t CBannerWeightCommands::CheckKeyFree(const CAdminRequest& request, const CBannerWeightRecord& record) {
  const int32_t code = CRecordTable(request.context, kBannerWeights).CheckExists(kBannerWeightColumns.Key(record));
  if (code == 0) return RC_WEIGHT_EXISTS;
  return code == RC_WEIGHT_NOT_FOUND ? 0 : code;
}

int32_t CBannerWeightCommands::DbAddBannerWeight(const CAdminRequest& request, const CBannerWeightRecord& record) {
  if (const int32_t code = CheckRecord(request, record, true); code != 0) return code;
  return CRecordTable(request.context, kBannerWeights).Add(kBannerWeightColumns.KeyAndValues(record));
}

int32_t CBannerWeightCommands::DbUpdateBannerWeight(const CAdminRequest& request, const CBannerWeightRecord& key,
                                                    const CBannerWeightRecord& record) {
  if (const int32_t code = CheckRecord(request, record, false); code != 0) return code;
  CRecordTable weights(request.context, kBannerWeights);
  // A weight moved onto the key of another weight is refused as an add
  // onto it would be, once the weight to move is known to be there.
  if (!SameKey(key, record)) {
    if (const int32_t code = weights.CheckExists(kBannerWeightColumns.Key(key)); code != 0) return code;
    if (const int32_t code = CheckKeyFree(request, record); code != 0) return code;
  }
  return weights.Update(kBannerWeightColumns.Key(key), kBannerWeightColumns.KeyAndValues(record));
}

int32_t CBannerWeightCommands::DbDeleteBannerWeight(const CAdminRequest& request, const CBannerWeightRecord& record) {
  return CRecordTable(request.context, kBannerWeights).Delete(kBannerWeightColumns.Key(record));
}

int32_t CBannerWeightCommands::DbLoadBannerWeight(const CAdminRequest& request, CBannerWeightRecord* record) {
  return CRecordTable(request.context, kBannerWeights).Load(kBannerWeightColumns, record);
}

// ---- Page parts -------------------------------------------------------------

std::string CBannerWeightCommands::GetWeightObjectSelect(const CAdminRequest& request, int32_t currentObjectId,
                                                         int32_t currentObjectType, int32_t size,
                                                         int32_t maxTextLength) {
  const int32_t orderRights =
      m_rights.GetObjectRights(request, LOGIN_ID_CURRENT, -1, qvObjectTypeOrder, PERM_TYPE_ORDERS);
  const int32_t pageRights = m_rights.GetObjectRights(request, LOGIN_ID_CURRENT, -1, qvObjectTypePage, PERM_TYPE_PAGES);
  // Which orders, zones and campaigns the caller may weight (MayWrite):
  // the orders it may change, and their campaigns in the zones it sees. A
  // condition is empty when every row qualifies.
  CObjectConditions visible;
  if (const std::optional<std::string> orderIds = ChangeableOrderIds(m_rights, request, orderRights)) {
    visible.orders = " WHERE order_id IN (" + BindIdList(*orderIds, &visible.orderArgs) + ")";
    visible.campaigns = " WHERE campaigns.order_id IN (" + BindIdList(*orderIds, &visible.campaignArgs) + ")";
  }
  if (pageRights < 1) {
    const std::string zoneIds = m_rights.GetPermittedZoneIds(request, LOGIN_ID_CURRENT, PERM_ANY);
    visible.zones = " WHERE zone_id IN (" + BindIdList(zoneIds, &visible.zoneArgs) + ")";
    visible.campaigns += (visible.campaigns.empty() ? " WHERE" : " AND") + std::string(" campaigns.zone_id IN (") +
                         BindIdList(zoneIds, &visible.campaignArgs) + ")";
  }
  CSelectList select("Object", size, {}, SelectTextLimit(maxTextLength));
  select.AddNoneOption();
  // Orders (type 3) before campaigns, each by its text. The list may hold
  // every order and campaign: when the database orders these texts by
  // their bytes, the rows are joined and sorted here instead
  // (weight_object_picker.h). Each text ends in its object's id, so no two rows
  // of one type tie.
  CAdoConnection& connection = request.Connection();
  if (!connection.OrdersBuiltTextByBytes()) {
    bool any = false;
    std::string scratch;
    const bool read = connection.ForEachRow(
        SortedObjectStatement(visible), ObjectStatementArgs(visible), [&](const std::vector<CDbValue>& row) {
          any = true;
          const int32_t id = row[0].AsLong();
          const int32_t type = row[1].AsLong();
          select.AddOption(std::to_string(id) + "_" + std::to_string(type), OptionText(row[2], &scratch),
                           id == currentObjectId && type == currentObjectType);
          return true;
        });
    if (!read || !any) return {};
    return select.Finish();
  }
  // The campaigns, the longest of the lists, are read beside the orders'
  // and zones' names when the request has no transaction open.
  CSideQuery<std::vector<CCampaignKeys>> sideCampaigns = StartSideQuery<std::vector<CCampaignKeys>>(
      m_contexts, request.context, [visible](CAdoConnection& side, std::vector<CCampaignKeys>* campaigns) {
        return ReadCampaignKeys(side, visible, campaigns);
      });
  if (AddObjectChoicesInByteOrder(connection, visible, &sideCampaigns, {currentObjectId, currentObjectType},
                                  &select) == 0) {
    return {};
  }
  return select.Finish();
}

std::string CBannerWeightCommands::GetBannerSelect(const CAdminRequest& request, const CBannerWeightRecord& record,
                                                   int32_t size, int32_t maxTextLength) {
  return WriteBannerSelect(request.Connection(), BannerQueryFor(m_rights, request, record), record.m_lBannerId, size,
                           maxTextLength);
}

std::string CBannerWeightCommands::GetBannerWeightForm(const CAdminRequest& request, const CBannerWeightRecord& record,
                                                       const CBannerWeightRecord* storedKey) {
  CHttpServerContext* pCtxt = request.pCtxt;
  if (!CanManage(m_rights.GetObjectRights(request, LOGIN_ID_CURRENT, record.m_lBannerId, qvObjectTypeBanner, 0))) {
    return {};
  }
  std::string form = m_frame.LoadTemplate(pCtxt, AdminTemplate("Forms/Weight.htm"));
  // A weight has no id of its own: the title names its key, and the form
  // carries the key of the weight it edits.
  const bool stored = storedKey != nullptr;
  FillPlaceholders(&form, {{"{BannerWeightIdTitle}", stored ? std::to_string(storedKey->m_lObjectId) + ", " +
                                                                  std::to_string(storedKey->m_lObjectTypeId) + ", " +
                                                                  std::to_string(storedKey->m_lBannerId)
                                                            : std::string("(None)")},
                           {"{BannerWeightKey}", stored ? KeyText(*storedKey) : std::string()}});
  FillFormFrame(&form, request.ScriptUrl(),
                CFormFrame{"AddBannerWeight", "UpdateBannerWeight", "BannerWeight", "BannerWeightId", stored ? 0 : -1});
  // The banner drop-down is written beside the object drop-down, on a
  // connection of its own, when the request has no transaction open.
  CSideQuery<std::string> sideBanners =
      StartSideQuery<std::string>(m_contexts, request.context,
                                  [query = BannerQueryFor(m_rights, request, record), bannerId = record.m_lBannerId](
                                      CAdoConnection& side, std::string* select) {
                                    *select = WriteBannerSelect(side, query, bannerId, 1, kWeightBannerTextChars);
                                    return !select->empty();
                                  });
  std::string objectSelect =
      GetWeightObjectSelect(request, record.m_lObjectId, record.m_lObjectTypeId, 1, kWeightObjectTextChars);
  std::string bannerSelect;
  if (!sideBanners.Take(&bannerSelect)) {
    bannerSelect = GetBannerSelect(request, record, 1, kWeightBannerTextChars);
  }
  FillPlaceholders(
      &form,
      {{"{ObjectSelect}", std::move(objectSelect)},
       {"{BannerSelect}", std::move(bannerSelect)},
       {"{BannerWeight}", record.m_lBannerWeight == -1 ? std::string() : std::to_string(record.m_lBannerWeight)},
       {"{BannerWeightFromDt}", FormDayText(record.m_dtWeightFrom)},
       {"{BannerWeightToDt}", FormDayText(record.m_dtWeightTo)},
       {"{BannerWeightFromTm}", FormTimeText(record.m_tmWeightFrom)},
       {"{BannerWeightToTm}", FormTimeText(record.m_tmWeightTo)},
       {"{DateFormat}", kFormDayFormat},
       {"{TimeFormat}", kFormTimeFormat}});
  return form;
}

std::string CBannerWeightCommands::GetBannerWeightList(const CAdminRequest& request, const CBannerWeightRecord& record,
                                                       int32_t position, CWeightListMode mode,
                                                       CSideQuery<CListedWeights>* wholeListCounts) {
  CHttpServerContext* pCtxt = request.pCtxt;
  CWeightListQuery query;
  if (!BuildWeightListQuery(m_rights, request, request.Connection(), mode, record.m_lObjectId, wholeListCounts,
                            &query)) {
    return {};
  }
  CListRequest& list = query.request;
  list.listTemplate = m_frame.LoadTemplate(pCtxt, AdminTemplate("Lists/Weight.htm"));
  FillPlaceholder(&list.listTemplate, "{Object}", query.object);
  list.listCommand = "BannerWeight";
  list.position = position;
  list.embedded = mode != CWeightListMode::kOwn;
  const std::string scriptUrl = request.ScriptUrl();
  return m_lists.BuildList(request, list, [&](CAdoRecordset& recordset, std::string* row) {
    int32_t ownRights = 0;
    ReadLong(recordset, "perm_binary", &ownRights);
    const std::string objectId = CellText(recordset, "object_id");
    const std::string objectType = CellText(recordset, "object_type_id");
    const std::string bannerId = CellText(recordset, "banner_id");
    FillRowRights(row, query.baseRights | ownRights, scriptUrl, "BannerWeight",
                  "ObjectId=" + objectId + "&ObjectTypeId=" + objectType + "&BannerId=" + bannerId);
    const bool named = objectType == "3" || objectType == "2";
    std::string objectHref;
    if (objectType == "3") objectHref = scriptUrl + "?ModifyOrder?OrderId=" + objectId;
    if (objectType == "2") objectHref = scriptUrl + "?ModifyCampaign?CampId=" + objectId;
    FillPlaceholders(row, {{"{ObjectName}", named ? CellText(recordset, "object_name") : std::string()},
                           {"{ObjectHref}", objectHref.empty() ? std::string(kHiddenLink) : objectHref},
                           {"{BannerName}", CellText(recordset, "banner_name")},
                           {"{BannerHref}", scriptUrl + "?ModifyBanner?BannerId=" + bannerId},
                           {"{BannerWeight}", CellText(recordset, "banner_weight")},
                           {"{BannerWeightFromDt}", CellText(recordset, "banner_weight_from_dt")},
                           {"{BannerWeightToDt}", CellText(recordset, "banner_weight_to_dt")},
                           {"{BannerWeightFromTm}", CellTimeText(recordset, "banner_weight_from_tm")},
                           {"{BannerWeightToTm}", CellTimeText(recordset, "banner_weight_to_tm")},
                           {"{WriterId}", CellText(recordset, "writer_id")},
                           {"{WriteDt}", CellText(recordset, "write_dt")},
                           {"{ChangeDt}", CellText(recordset, "change_dt")}});
  });
}

}  // namespace velmora
