// The table copiers of the import: each copies one table of the 1.0 source
// file into the target database, in the order the run calls them.
//
// Row copiers read every row of their source table and write it by its key:
// an UPDATE of the target row with that key and, when it changed no row, an
// INSERT. pages_tree and campaign_zones are replaced instead (campaign_zones
// only when the source has rows), pages are walked from the top pages down so
// every page is written before its children, and the long texts of banners
// follow through a recordset on the target row. Two statistics copiers
// replace stats and stat_details with one statement each, the target reading
// the source file directly.
//
// A row with a value its column's form cannot hold (a number out of range,
// a text that is no number or no date) is skipped: it is named (table, key,
// column, value) in the log and in TakeSkippedRows, and the rest of its table
// is copied. A row that belongs to a skipped row (an order of a skipped
// advertiser, the zones of a skipped campaign) is skipped too, named with
// the reason of the row it belongs to, so no row points at one that was
// never imported. Banner weights are copied before the campaigns they may
// belong to: their copier first reads the tables a campaign hangs on,
// writing nothing, to learn which campaigns will be skipped.
//
// Every copier runs in one transaction of the target: the first failure (a
// source that cannot be read, a statement the target refuses) is logged
// once, undoes everything the copier wrote and makes it return false, so a
// table is either copied (but for its skipped rows) or left as it was. The
// run goes on with the next copier either way.
//
// Progress goes to the status pane, when there is one, for every row.
// Not thread-safe; the connections are the caller's.
#ifndef VELMORA_TOOLS_IMPORT_TABLE_COPIERS_H_
#define VELMORA_TOOLS_IMPORT_TABLE_COPIERS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shared/db/ado_connection.h"
#include "shared/db/ado_recordset.h"
#include "tools/import/import_tables.h"
#include "tools/import/import_ui.h"

namespace velmora {

// A row the import skipped, and why.
struct CSkippedRow {
  std::string table;
  // "advertisers row ad_id=3000000000 skipped: ad_id "3000000000" is out of range"
  std::string reason;
};

class CTableCopiers {
 public:
  // `status` may be null (no progress shown); it must outlive the copiers.
  explicit CTableCopiers(IImportStatus* status) : m_pStatus(status) {}

  // True when the whole source table was copied.
  bool ImportAdvertisers(CAdoConnection* source, CAdoConnection* target);
  bool ImportBannerTypes(CAdoConnection* source, CAdoConnection* target);
  bool ImportBanners(CAdoConnection* source, CAdoConnection* target);
  bool ImportObjectTypes(CAdoConnection* source, CAdoConnection* target);
  bool ImportOrders(CAdoConnection* source, CAdoConnection* target);
  bool ImportBannerWeights(CAdoConnection* source, CAdoConnection* target);
  // The pages below `parentPageId`, and their descendants; -1 starts at the
  // top pages (no master). A page whose chain of masters does not end at a
  // top page is never reached, so it is not copied; from the top, the rows
  // that belong to it are skipped too, named with that reason.
  bool ImportPages(CAdoConnection* source, CAdoConnection* target, int32_t parentPageId);
  bool ImportPagesTree(CAdoConnection* source, CAdoConnection* target);
  bool ImportPageCapacities(CAdoConnection* source, CAdoConnection* target);
  bool ImportPageCapacitiesDay(CAdoConnection* source, CAdoConnection* target);
  bool ImportPagePositions(CAdoConnection* source, CAdoConnection* target);
  bool ImportZones(CAdoConnection* source, CAdoConnection* target);
  bool ImportCampaigns(CAdoConnection* source, CAdoConnection* target);
  bool ImportCampaignZones(CAdoConnection* source, CAdoConnection* target);

  // Replace the target's table with the rows of the source file at
  // `sourcePath`. The target must be a database file too: it attaches the
  // source and copies the rows by column position.
  bool ImportStats(const std::string& sourcePath, CAdoConnection* target);
  bool ImportStatDetails(const std::string& sourcePath, CAdoConnection* target);

  // "Importing table <table> <c>", c turning with the row number n as
  // "|\-/"[n % 4]. Always true.
  bool ShowImportProgress(const char* table, int row);

  // The rows skipped since the last call, in the order they were met.
  std::vector<CSkippedRow> TakeSkippedRows() { return std::exchange(m_skippedRows, {}); }

 private:
  enum class CRowRead { kRead, kSkipped, kFailed };

  // Writes one source row, given as its values in list order; false after
  // the failure was logged.
  using CRowWriter = std::function<bool(CAdoRecordset& source, const CDbParams& row)>;

  bool CopyTable(const CImportTable& table, CAdoConnection* source, CAdoConnection* target);
  bool CopyRows(const CImportTable& table, CAdoRecordset& rows, const CRowWriter& write);
  // Reads and forms the current row; a value that cannot be formed skips
  // the row (named in the log and in m_skippedRows).
  CRowRead ReadRow(const CImportTable& table, CAdoRecordset& rows, CDbParams* row);
  void SkipRow(const CImportTable& table, const std::vector<CDbValue>& read, const std::string& why);
  // Keeps the key of a skipped row (tables with a key of one column), so
  // the rows that belong to it are skipped with `why`; returns the key as
  // named ("ad_id=3").
  std::string RememberSkippedKey(const CImportTable& table, const std::vector<CDbValue>& read,
                                 const std::string& why);
  // Why the row `read` belongs to a skipped row; empty when it does not.
  std::string SkippedParent(const CImportTable& table, const std::vector<CDbValue>& read) const;
  std::string SkippedOwner(const CImportTable& table, const std::vector<CDbValue>& read) const;
  // Why the row of `parent` with key `key` was or will be skipped; empty
  // when it is not.
  std::string SkippedRowOf(const char* parent, const std::string& key) const;
  // Reads the tables copied after the banner weights that own weights or
  // that a weight's owner hangs on (pages, page positions, zones,
  // campaigns), the way their copiers will, writing nothing and logging
  // nothing, and keeps the keys their copiers will skip in m_foreseenKeys.
  void ForeseeSkippedOwners(CAdoConnection* source, CAdoConnection* target);
  // The UPDATE and INSERT of one table, made once per copy.
  struct CStatements {
    explicit CStatements(const CImportTable& table)
        : update(BuildUpdate(table)), insert(BuildInsert(table)) {}
    std::string update;
    std::string insert;
  };
  bool WriteByKey(const CImportTable& table, const CStatements& statements, const CDbParams& row,
                  CAdoConnection* target);
  bool WriteBannerLongTexts(CAdoRecordset& source, const CDbValue& bannerId,
                            CAdoConnection* target);
  bool CopyPageLevel(CAdoConnection* source, CAdoConnection* target,
                     const CStatements& statements, int32_t parentPageId,
                     std::set<int32_t>* written);
  // Keeps the source pages not in `written` as skipped; false when the
  // source cannot be read.
  bool SkipUnreachedPages(CAdoConnection* source, const std::set<int32_t>& written);
  bool ReplaceFromAttached(const std::string& sourcePath, CAdoConnection* target,
                           const char* table, const std::string& insert);
  void SetStatusText(const std::string& text);

  IImportStatus* m_pStatus;
  std::vector<CSkippedRow> m_skippedRows;
  // The rows skipped so far by table and key value (tables with a key of one
  // column): the key as named ("ad_id=3") and why it was skipped.
  struct CSkippedKey {
    std::string key;
    std::string why;
  };
  using CSkippedKeys = std::map<std::string, std::map<std::string, CSkippedKey>>;
  CSkippedKeys m_skippedKeys;
  // The keys the copiers still to come will skip, as foreseen.
  CSkippedKeys m_foreseenKeys;
  // A run that only learns what would be skipped: it writes nothing, logs
  // nothing and lists no skipped row.
  bool m_bForeseeing = false;
};

}  // namespace velmora

#endif  // VELMORA_TOOLS_IMPORT_TABLE_COPIERS_H_
