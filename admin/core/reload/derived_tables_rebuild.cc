#include "admin/core/reload/derived_tables_rebuild.h"

#include "shared/db/ado_recordset.h"
#include "shared/db/derived_tables.h"

namespace velmora {
namespace {

// Campaigns per progress step of campaign_zones.
constexpr int kCampaignsPerProgressStep = 10;

bool Execute(CAdoConnection* connection, const char* sql) {
  int32_t recordsAffected = 0;
  return connection->Execute(sql, CDbParams{}, &recordsAffected);
}

bool FillPagesTree(CAdoConnection* connection, const RebuildProgress& progress) {
  if (!Execute(connection, "DELETE FROM pages_tree") ||
      !Execute(connection, "INSERT INTO pages_tree (page_master_id, page_id) VALUES (0, 0)")) {
    return false;
  }
  CAdoRecordset pages(connection);
  if (!pages.Open("SELECT * FROM pages WHERE page_id>0 ORDER BY page_id ASC", CDbParams{},
                  connection, adOpenForwardOnly, adLockReadOnly)) {
    return false;
  }
  for (; !pages.IsEOF(); pages.MoveNext()) {
    progress();
    CDbValue pageId;
    CDbValue master;
    if (!pages.GetFieldValue("page_id", &pageId) ||
        !pages.GetFieldValue("page_master_id", &master) ||
        !AddPageTreeRows(connection, pageId.AsLong(), master.IsNull() ? -1 : master.AsLong())) {
      return false;
    }
  }
  return true;
}

bool FillCampaignZones(CAdoConnection* connection, const RebuildProgress& progress) {
  if (!Execute(connection, "DELETE FROM campaign_zones")) return false;
  CAdoRecordset campaigns(connection);
  if (!campaigns.Open("SELECT * FROM campaigns ORDER BY camp_id ASC, zone_id ASC", CDbParams{},
                      connection, adOpenForwardOnly, adLockReadOnly)) {
    return false;
  }
  int campaignCount = 0;
  for (; !campaigns.IsEOF(); campaigns.MoveNext()) {
    CDbValue campId;
    CDbValue zoneId;
    CDbValue subZones;
    if (!campaigns.GetFieldValue("camp_id", &campId) ||
        !campaigns.GetFieldValue("zone_id", &zoneId) ||
        !campaigns.GetFieldValue("camp_sub_zones_active", &subZones) ||
        !AddCampaignZones(connection, campId.AsLong(), zoneId.AsLong(),
                          static_cast<int16_t>(subZones.AsLong()), kCampZoneLocked)) {
      return false;
    }
    if (++campaignCount % kCampaignsPerProgressStep == 0) progress();
  }
  return true;
}

// Runs `fill` in one transaction: committed when it succeeds, rolled back
// when it fails.
bool InOneTransaction(CAdoConnection* connection,
                      bool (*fill)(CAdoConnection*, const RebuildProgress&),
                      const RebuildProgress& progress) {
  if (!connection->BeginTrans()) return false;
  if (!fill(connection, progress)) {
    connection->RollbackTrans();
    return false;
  }
  return connection->CommitTrans();
}

}  // namespace

bool RebuildPagesTree(CAdoConnection* connection, const RebuildProgress& progress) {
  return InOneTransaction(connection, &FillPagesTree, progress);
}

bool RebuildCampaignZones(CAdoConnection* connection, const RebuildProgress& progress) {
  return InOneTransaction(connection, &FillCampaignZones, progress);
}

}  // namespace velmora
