/*
 * Serves the zone pages. The constructor registers each command with its rights rule, and Bind
 * turns the arguments into a CZoneRecord. The add and update workers run CheckZone and then write
 * through CRecordTable; delete goes straight to CRecordTable. The form and the list fill HTML
 * templates, and the list takes its statement from BuildZoneListQuery. The detail view adds the
 * zone's campaign list as an extra part.
 */
#include "admin/site/zones.h"

#include "admin/advertising/banner_fit.h"
#include "admin/core/base/form_fields.h"
#include "admin/core/base/page_text.h"
#include "admin/core/base/row_reading.h"
#include "admin/core/frame/record_table.h"
#include "shared/cookies/administration_cookies.h"

namespace velmora {
namespace {

// The zones table under its two unique names, and what a zone names.
const CTableDef kZoneNames{"zones", "zone_id", "zone_name", RC_ZONE_NOT_FOUND, RC_ZONE_NAME_EXISTS};
// Code names are unique as well, so a second table definition lets CheckName answer
// RC_ZONE_CODE_NAME_EXISTS instead of the name's code.
const CTableDef kZoneCodeNames{"zones", "zone_id", "zone_code_name", RC_ZONE_NOT_FOUND, RC_ZONE_CODE_NAME_EXISTS};
// Only CheckExists is used on positions here, so a missing row answers
// RC_ZONE_PAGE_POSITION_MISSING.
const CTableDef kZonePagePositions{"page_positions", "page_position_id", "page_position_name",
                                   RC_ZONE_PAGE_POSITION_MISSING, 0};

// The arguments of the commands (command_args.h).
CCommandFields ZoneFields() {
  // Ids default to -1, which matches no row. Text defaults to "~", the same as sending "~", which
  // the name checks treat as empty.
  return {LongArg("ZoneId", "-1"), TextArg("ZoneName", "~"),        TextArg("ZoneCodeName", "~"),
          LongArg("PageId", "-1"), LongArg("PagePositionId", "-1"), TextArg("ZoneMasterZonesActive", "~")};
}

}  // namespace

// A -1 id means no row, so an untouched record fails CheckZone at its empty name. -1 is also the
// flag's ticked value, as Bind stores it.
CZoneRecord EmptyZone() {
  CZoneRecord record;
  record.m_lZoneId = -1;
  record.m_lPageId = -1;
  record.m_lPagePositionId = -1;
  record.m_nZoneMasterZonesActive = -1;
  return record;
}

CZoneCommands::CZoneCommands(CHttpServer& table, const CPageServices& services, CLookups& lookups,
                             CPagePositionCommands& positions, CCampaignCommands& campaigns)
    : CSiteCommandGroup(table, services, {TEXT_ID_ZONES, "Zone", kZoneListCookie}, ZoneFields()),
      m_lookups(lookups),
      m_positions(positions),
      m_campaigns(campaigns) {
  // Add and update take the same argument list.
  const std::vector<std::string_view> fields = RecordFields();
  // The rules read the zone id through this member pointer.
  const auto zoneId = &CZoneRecord::m_lZoneId;
  // A manage bit on the page the zone is (to be) on; a change needs one on
  // the zone as it is stored too, so no zone is moved away from a page the
  // caller may not change.
  const Rule onPage = Rule::On(qvObjectTypePage, &CZoneRecord::m_lPageId, CNeed::kManage);
  // The list opens for a see right on pages or below; writes need the manage rules above.
  AddCommands({
      Command{.name = "Zone",
              .args = {"Position"},
              .use = CCommandUse::kList,
              .rights = Rule::OrBelow(qvObjectTypePage, CNeed::kSee)},
      Command{.name = "AddZone",
              .args = fields,
              .use = CCommandUse::kAdd,
              .rights = onPage,
              .worker = Worker(&CZoneCommands::DbAddZone),
              .successCode = RC_ZONE_ADDED},
      Command{.name = "UpdateZone",
              .args = fields,
              .use = CCommandUse::kUpdate,
              .rights = onPage && Rule::On(qvObjectTypeZone, zoneId, CNeed::kManage),
              .worker = Worker(&CZoneCommands::DbUpdateZone),
              .successCode = RC_ZONE_UPDATED},
      Command{.name = "DeleteZone",
              .args = {"ZoneId"},
              .use = CCommandUse::kDelete,
              .rights = Rule::On(qvObjectTypeZone, zoneId, CNeed::kManage),
              .worker = Worker(&CZoneCommands::DbDeleteZone),
              .successCode = RC_ZONE_DELETED},
      // A zone that cannot be loaded keeps its id: the update form, no
      // campaigns.
      Command{.name = "ModifyZone",
              .args = {"ZoneId"},
              .use = CCommandUse::kShow,
              .rights = Rule::On(qvObjectTypeZone, zoneId, CNeed::kSee),
              .worker = [this](const CAdminRequest& request,
                               CZoneRecord* record) { return m_lookups.DbLoadZone(request, record); }},
  });
  // The zone's page lists the campaigns that serve it.
  AddPart([this](const CAdminRequest& request, int32_t zoneId) {
    // Only the zone id is set, so the campaign list is filtered to campaigns serving this zone,
    // shown from position 1 inside a zone view.
    CCampaignRecord zoneCampaigns;
    zoneCampaigns.m_lZoneId = zoneId;
    return m_campaigns.GetCampaignList(request, zoneCampaigns, 1, qvObjectTypeZone);
  });
}

// The zone id is always read. Commands that send no record (delete, show) keep EmptyZone's other
// fields.
CZoneRecord CZoneCommands::Bind(CHttpServerContext* /*pCtxt*/, const CCommandArgs& args, CCommandUse use) {
  CZoneRecord record = EmptyZone();
  record.m_lZoneId = args.Long("ZoneId");
  if (!SendsRecord(use)) return record;
  record.m_strZoneName = args.Given("ZoneName");
  record.m_strZoneCodeName = args.Given("ZoneCodeName");
  record.m_lPageId = args.Long("PageId");
  record.m_lPagePositionId = args.Long("PagePositionId");
  // An unticked box sends nothing, so the flag becomes 0; a ticked one becomes -1. Values other
  // than 0 and -1 reach CheckZone only from direct calls.
  record.m_nZoneMasterZonesActive = BoxOn(args.Text("ZoneMasterZonesActive")) ? -1 : 0;
  return record;
}

// ---- Workers ----------------------------------------------------------------

int32_t CZoneCommands::CheckZone(const CAdminRequest& request, const CZoneRecord& record, int32_t excludeId) {
  // The order of the checks decides which code a record with several faults gets: the first
  // failing one.
  if (IsBlankText(record.m_strZoneName)) return RC_ZONE_NAME_EMPTY;
  // `excludeId` lets an update keep its own name; add passes -1.
  if (const int32_t code = CRecordTable(request.context, kZoneNames).CheckName(record.m_strZoneName, excludeId);
      code != 0) {
    return code;
  }
  if (IsBlankText(record.m_strZoneCodeName)) return RC_ZONE_CODE_NAME_EMPTY;
  if (const int32_t code = CRecordTable(request.context, kZoneCodeNames).CheckName(record.m_strZoneCodeName, excludeId);
      code != 0) {
    return code;
  }
  // kReferencedPages answers RC_ZONE_PAGE_MISSING (-38) for a page without a row.
  if (const int32_t code = CRecordTable(request.context, kReferencedPages).CheckExists(record.m_lPageId); code != 0) {
    return code;
  }
  if (const int32_t code = CRecordTable(request.context, kZonePagePositions).CheckExists(record.m_lPagePositionId);
      code != 0) {
    return code;
  }
  // The only check without a query runs last, so a record that also has a missing position reports
  // -39 first.
  if (record.m_nZoneMasterZonesActive != 0 && record.m_nZoneMasterZonesActive != -1) {
    return RC_ZONE_MASTER_ZONES_INVALID;
  }
  return 0;
}

int32_t CZoneCommands::DbAddZone(const CAdminRequest& request, const CZoneRecord& record) {
  // -1 is passed because the new zone has no row to exclude from the name checks.
  if (const int32_t code = CheckZone(request, record, -1); code != 0) return code;
  return CRecordTable(request.context, kZoneNames).Add(ZoneColumns().Values(record));
}

int32_t CZoneCommands::DbUpdateZone(const CAdminRequest& request, const CZoneRecord& record) {
  if (const int32_t code = CheckZone(request, record, record.m_lZoneId); code != 0) return code;
  // The fit check runs only after CheckZone, so a missing position reports -39 before any banner
  // question is asked.
  if (const int32_t code =
          CheckWeightsFit(request.context, ZonePositionFitQuestion(record.m_lZoneId, record.m_lPagePositionId),
                          RC_ZONE_BANNERS_DO_NOT_FIT);
      code != 0) {
    return code;
  }
  return CRecordTable(request.context, kZoneNames).Update(record.m_lZoneId, ZoneColumns().Values(record));
}

int32_t CZoneCommands::DbDeleteZone(const CAdminRequest& request, const CZoneRecord& record) {
  // A row in campaigns whose zone_id is this zone blocks the delete with RC_ZONE_HAS_CAMPAIGNS.
  return CRecordTable(request.context, kZoneNames)
      .Delete(record.m_lZoneId, {{"campaigns", "zone_id", RC_ZONE_HAS_CAMPAIGNS}});
}

// ---- Page parts -------------------------------------------------------------

std::string CZoneCommands::GetZoneForm(const CAdminRequest& request, const CZoneRecord& record) {
  CHttpServerContext* pCtxt = request.pCtxt;
  // For a record with page -1, PageRights asks for rights on all pages, so a caller with rights on
  // one page gets no new-zone form.
  if (!CanManage(PageRights(request, record.m_lPageId))) return {};
  std::string form = m_frame.LoadTemplate(pCtxt, AdminTemplate("Forms/Zone.htm"));
  FillFormFrame(&form, request.ScriptUrl(), CFormFrame{"AddZone", "UpdateZone", "Zone", "ZoneId", record.m_lZoneId});
  std::string pages = GetPageSelect(request, record.m_lPageId, 1, 255);
  std::string positions = m_positions.GetPagePositionSelect(request, record.m_lPagePositionId, 1, 255);
  // The names are HTML-escaped, so a quote in a stored name cannot break the value attribute.
  FillPlaceholders(&form, {{"{ZoneName}", HtmlEscape(record.m_strZoneName)},
                           {"{ZoneCodeName}", HtmlEscape(record.m_strZoneCodeName)},
                           {"{PageSelect}", std::move(pages)},
                           {"{PagePositionSelect}", std::move(positions)},
                           {"{ZoneMasterZonesActive}", CheckedText(record.m_nZoneMasterZonesActive != 0)}});
  return form;
}

std::string CZoneCommands::GetZoneList(const CAdminRequest& request, const CZoneRecord& record, int32_t position,
                                       int32_t embedding) {
  CHttpServerContext* pCtxt = request.pCtxt;
  // Rights on all pages both shape the statement and are ORed with each row's own bits.
  const int32_t pageRights = PageRights(request, -1);
  CListRequest list;
  if (!BuildZoneListQuery(m_rights, request, pageRights, embedding, record.m_lPageId, &list)) {
    return {};
  }
  list.listTemplate = m_frame.LoadTemplate(pCtxt, AdminTemplate("Lists/Zone.htm"));
  list.listCommand = m_page.Def().listCommand;
  list.position = position;
  // Any embedding other than kZoneListOwn renders as embedded.
  list.embedded = embedding != kZoneListOwn;
  // Page positions have pages of their own for callers with a global right.
  const bool positionLinks = m_rights.GlobalRights(request) >= 1;
  const std::string scriptUrl = request.ScriptUrl();
  return m_lists.BuildList(request, list, [&](CAdoRecordset& recordset, std::string* row) {
    int32_t ownRights = 0, masterZones = 0;
    ReadLong(recordset, "perm_binary", &ownRights);
    ReadLong(recordset, "zone_master_zones_active", &masterZones);
    const std::string zoneId = CellText(recordset, "zone_id");
    const std::string positionId = CellText(recordset, "page_position_id");
    // The row's links come from the combined bits. Without page rights, perm_binary alone decides:
    // 14 for a zone the caller may change, 16 otherwise.
    FillSiteRowLinks(row, pageRights | ownRights, scriptUrl, "Zone", "ZoneId=" + zoneId);
    // Each position shows as a link when the caller has a global right, otherwise as plain text;
    // the display pair shows exactly one of the two.
    FillPlaceholders(
        row, {{"{PageName}", CellText(recordset, "page_name")},
              {"{PageHref}", scriptUrl + "?ModifyPage?PageId=" + CellText(recordset, "page_id")},
              {"{PagePositionName}", CellText(recordset, "page_position_name")},
              {"{DisplayPagePositionHref}", positionLinks ? "block" : "none"},
              {"{DisplayPagePositionName}", positionLinks ? "none" : "block"},
              {"{PagePositionHref}",
               positionLinks ? scriptUrl + "?ModifyPagePosition?PagePositionId=" + positionId : kHiddenLink},
              {"{ZoneId}", zoneId},
              {"{ZoneName}", CellText(recordset, "zone_name")},
              {"{ZoneCodeName}", CellText(recordset, "zone_code_name")},
              {"{ZoneMasterZones}", BooleanImage(masterZones != 0)},
              {"{WriterId}", CellText(recordset, "writer_id")},
              {"{WriteDt}", CellText(recordset, "write_dt")},
              {"{ChangeDt}", CellText(recordset, "change_dt")}});
  });
}

}  // namespace velmora
