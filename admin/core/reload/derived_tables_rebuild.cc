#include "admin/core/reload/derived_tables_rebuild.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "shared/db/derived_tables.h"

namespace velmora {
namespace {

// Campaigns per progress step of campaign_zones.
constexpr size_t kCampaignsPerProgressStep = 10;
// Campaigns whose rows one pair of statements writes, and pages_tree rows
// one INSERT writes: the server database takes a round trip for each
// statement, and a large site has tens of thousands of rows in each table.
constexpr size_t kCampaignsPerStatement = 1000;
constexpr size_t kPageTreeRowsPerInsert = 500;

bool Execute(CAdoConnection* connection, const std::string& sql, const CDbParams& args = {}) {
  int32_t recordsAffected = 0;
  return connection->Execute(sql, args, &recordsAffected);
}

// pages_tree rows gathered and written many to an INSERT.
class CPageTreeInserts {
 public:
  explicit CPageTreeInserts(CAdoConnection* connection) : m_connection(connection) {}

  bool Add(int32_t lPageMasterId, int32_t lPageId) {
    m_args.emplace_back(lPageMasterId);
    m_args.emplace_back(lPageId);
    return m_args.size() < 2 * kPageTreeRowsPerInsert || Flush();
  }
  bool Flush() {
    if (m_args.empty()) return true;
    std::string sql = "INSERT INTO pages_tree (page_master_id, page_id) VALUES (?, ?)";
    for (size_t k = 2; k < m_args.size(); k += 2) sql += ", (?, ?)";
    const bool written = Execute(m_connection, sql, m_args);
    m_args.clear();
    return written;
  }

 private:
  CAdoConnection* m_connection;
  CDbParams m_args;
};

bool FillPagesTree(CAdoConnection* connection, const RebuildProgress& progress) {
  if (!Execute(connection, "DELETE FROM pages_tree")) return false;
  // Every page's master, read once: the walks up the tree follow them here
  // rather than asking the database at each step.
  std::map<int32_t, int32_t> masters;
  if (!connection->ForEachRow("SELECT page_id, page_master_id FROM pages", {},
                              [&](const std::vector<CDbValue>& row) {
                                masters[row[0].AsLong()] = row[1].IsNull() ? -1 : row[1].AsLong();
                                return true;
                              })) {
    return false;
  }
  CPageTreeInserts rows(connection);
  const CPageMasterReader masterOf = [&](int32_t lPageId, int32_t* lPageMasterId) {
    const auto found = masters.find(lPageId);
    *lPageMasterId = found != masters.end() ? found->second : -1;
    return true;
  };
  const CPageTreeRowWriter write = [&](int32_t lPageMasterId, int32_t lPageId) {
    return rows.Add(lPageMasterId, lPageId);
  };
  if (!rows.Add(0, 0)) return false;
  for (const auto& [pageId, masterId] : masters) {
    if (pageId <= 0) continue;
    progress();
    if (!WalkPageTree(pageId, masterId, masterOf, write)) return false;
  }
  return rows.Flush();
}

bool FillCampaignZones(CAdoConnection* connection, const RebuildProgress& progress) {
  if (!Execute(connection, "DELETE FROM campaign_zones")) return false;
  std::vector<int32_t> campaigns;
  if (!connection->ForEachRow("SELECT camp_id FROM campaigns ORDER BY camp_id ASC", {},
                              [&](const std::vector<CDbValue>& row) {
                                campaigns.push_back(row[0].AsLong());
                                return true;
                              })) {
    return false;
  }
  for (size_t first = 0; first < campaigns.size(); first += kCampaignsPerStatement) {
    const size_t last = std::min(first + kCampaignsPerStatement, campaigns.size()) - 1;
    if (!AddCampaignZonesOfRange(connection, campaigns[first], campaigns[last], kCampZoneLocked)) {
      return false;
    }
    for (size_t k = first; k <= last; ++k) {
      if ((k + 1) % kCampaignsPerProgressStep == 0) progress();
    }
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
