#include "tools/import/table_copiers.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "shared/log/log_line_copies.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

// The name under which the statistics copiers attach the source file.
constexpr const char* kSourceSchema = "import_source";

// One copier's transaction on the target: rolled back unless committed, so
// every way out of a copier but success leaves the table as it was.
class CTableTransaction {
 public:
  explicit CTableTransaction(CAdoConnection* target)
      : m_pTarget(target), m_bOpen(target->BeginTrans()) {}
  ~CTableTransaction() {
    if (m_bOpen) m_pTarget->RollbackTrans();
  }
  CTableTransaction(const CTableTransaction&) = delete;
  CTableTransaction& operator=(const CTableTransaction&) = delete;

  bool IsOpen() const { return m_bOpen; }
  // Commits when `copied`; false when the copy or the commit failed.
  bool Finish(bool copied) {
    if (!copied || !m_bOpen) return false;
    m_bOpen = false;
    return m_pTarget->CommitTrans();
  }

 private:
  CAdoConnection* m_pTarget;
  bool m_bOpen;
};

bool OpenSource(CAdoRecordset& rows, const char* query, CAdoConnection* source) {
  return rows.Open(query, source, adOpenForwardOnly, adLockReadOnly, adCmdText);
}

}  // namespace

bool CTableCopiers::ImportAdvertisers(CAdoConnection* source, CAdoConnection* target) {
  return CopyTable(AdvertisersTable(), source, target);
}

bool CTableCopiers::ImportBannerTypes(CAdoConnection* source, CAdoConnection* target) {
  return CopyTable(BannerTypesTable(), source, target);
}

bool CTableCopiers::ImportObjectTypes(CAdoConnection* source, CAdoConnection* target) {
  return CopyTable(ObjectTypesTable(), source, target);
}

bool CTableCopiers::ImportOrders(CAdoConnection* source, CAdoConnection* target) {
  return CopyTable(OrdersTable(), source, target);
}

bool CTableCopiers::ImportBannerWeights(CAdoConnection* source, CAdoConnection* target) {
  ForeseeSkippedOwners(source, target);
  return CopyTable(BannerWeightsTable(), source, target);
}

void CTableCopiers::ForeseeSkippedOwners(CAdoConnection* source, CAdoConnection* target) {
  // A table that cannot be read is logged once, when its own copier meets
  // it: the log is off while the foresight reads.
  const std::string logDir = GetLogDir();
  SetLogDir("");
  const CLogLineCopies unshown;
  CTableCopiers foresight(nullptr);
  foresight.m_bForeseeing = true;
  foresight.m_skippedKeys = m_skippedKeys;
  foresight.ImportPages(source, target, -1);
  foresight.ImportPagePositions(source, target);
  foresight.ImportZones(source, target);
  foresight.ImportCampaigns(source, target);
  m_foreseenKeys = std::move(foresight.m_skippedKeys);
  SetLogDir(logDir);
}

bool CTableCopiers::ImportPageCapacities(CAdoConnection* source, CAdoConnection* target) {
  return CopyTable(PageCapacitiesTable(), source, target);
}

bool CTableCopiers::ImportPageCapacitiesDay(CAdoConnection* source, CAdoConnection* target) {
  return CopyTable(PageCapacitiesDayTable(), source, target);
}

bool CTableCopiers::ImportPagePositions(CAdoConnection* source, CAdoConnection* target) {
  return CopyTable(PagePositionsTable(), source, target);
}

bool CTableCopiers::ImportZones(CAdoConnection* source, CAdoConnection* target) {
  return CopyTable(ZonesTable(), source, target);
}

bool CTableCopiers::ImportCampaigns(CAdoConnection* source, CAdoConnection* target) {
  return CopyTable(CampaignsTable(), source, target);
}

bool CTableCopiers::ImportBanners(CAdoConnection* source, CAdoConnection* target) {
  const CImportTable& table = BannersTable();
  const CStatements statements(table);
  CTableTransaction transaction(target);
  if (!transaction.IsOpen()) return false;
  CAdoRecordset rows;
  const bool copied =
      OpenSource(rows, table.query, source) &&
      CopyRows(table, rows, [&](CAdoRecordset& sourceRow, const CDbParams& row) {
        return WriteByKey(table, statements, row, target) &&
               WriteBannerLongTexts(sourceRow, row[0], target);
      });
  return transaction.Finish(copied);
}

// The long texts go through a recordset on the target row, as they are: a
// NULL stays NULL and markup of any length goes whole.
bool CTableCopiers::WriteBannerLongTexts(CAdoRecordset& source, const CDbValue& bannerId,
                                         CAdoConnection* target) {
  CAdoRecordset banner;
  if (!banner.Open("SELECT * FROM banners WHERE banner_id=?", {bannerId}, target, adOpenKeyset,
                   adLockOptimistic)) {
    return false;
  }
  if (banner.IsEOF()) return true;
  for (const char* column : BannerLongTextColumns()) {
    CDbValue value;
    if (!source.GetFieldValue(column, &value) || !banner.SetFieldValue(column, value)) {
      return false;
    }
  }
  return banner.Update();
}

bool CTableCopiers::ImportPages(CAdoConnection* source, CAdoConnection* target,
                                int32_t parentPageId) {
  CTableTransaction transaction(target);
  if (!transaction.IsOpen()) return false;
  const CStatements statements(PagesTable());
  std::set<int32_t> written;
  const bool copied = CopyPageLevel(source, target, statements, parentPageId, &written) &&
                      (parentPageId != -1 || SkipUnreachedPages(source, written));
  return transaction.Finish(copied);
}

// The pages the walk from the top never reached are left out, as they always
// were, and so are the rows that belong to them (their zones, capacities
// and tree rows, and the campaigns of those zones), each named with the
// reason its page was left out.
bool CTableCopiers::SkipUnreachedPages(CAdoConnection* source, const std::set<int32_t>& written) {
  const CImportTable& table = PagesTable();
  const CImportColumn& keyColumn = table.columns[0];
  const CImportColumn& masterColumn = table.columns[1];
  CAdoRecordset rows;
  if (!OpenSource(rows, "SELECT * FROM pages ORDER BY page_id ASC", source)) return false;
  std::vector<std::vector<CDbValue>> unreached;
  while (!rows.IsEOF()) {
    std::vector<CDbValue> read(table.columns.size());
    for (size_t i = 0; i < table.columns.size(); ++i) {
      if (!rows.GetFieldValue(table.columns[i].name, &read[i])) return false;
    }
    CDbValue key;
    CDbError ignored;
    const bool reached = FormValue(keyColumn, read[0], &key, &ignored) && written.count(key.AsLong()) != 0;
    if (!reached && SkippedRowOf(table.name, read[0].AsText()).empty()) unreached.push_back(std::move(read));
    if (!rows.MoveNext()) return false;
  }
  // A page below a skipped one takes its master's reason; the masters may
  // come later in the file, so until none is left to take one.
  for (bool took = true; took;) {
    took = false;
    std::erase_if(unreached, [&](const std::vector<CDbValue>& page) {
      const std::string why = page[1].IsNull() ? std::string() : SkippedRowOf(table.name, page[1].AsText());
      if (why.empty()) return false;
      RememberSkippedKey(table, page, why);
      return took = true;
    });
  }
  for (const std::vector<CDbValue>& page : unreached) {
    const std::string master = page[1].IsNull() ? "NULL" : page[1].AsText();
    RememberSkippedKey(table, page,
                       std::string("its ") + masterColumn.name + " " + master + " does not lead to a top page");
  }
  return true;
}

// One level of the page tree; each page's children follow right after it,
// so a master is always written before the pages below it.
bool CTableCopiers::CopyPageLevel(CAdoConnection* source, CAdoConnection* target,
                                  const CStatements& statements, int32_t parentPageId,
                                  std::set<int32_t>* written) {
  const CImportTable& table = PagesTable();
  CAdoRecordset rows;
  const bool opened =
      parentPageId == -1
          ? OpenSource(rows, table.query, source)
          : rows.Open(PageChildrenQuery(), {parentPageId}, source, adOpenForwardOnly,
                      adLockReadOnly);
  if (!opened) return false;
  return CopyRows(table, rows, [&](CAdoRecordset&, const CDbParams& row) {
    const int32_t pageId = row[0].AsLong();
    // A file whose pages lack their key may name one page twice and so
    // close a loop; a page already written ends the walk there.
    if (!written->insert(pageId).second) return true;
    return WriteByKey(table, statements, row, target) &&
           CopyPageLevel(source, target, statements, pageId, written);
  });
}

bool CTableCopiers::ImportPagesTree(CAdoConnection* source, CAdoConnection* target) {
  const CImportTable& table = PagesTreeTable();
  const std::string insert = BuildInsert(table);
  CTableTransaction transaction(target);
  if (!transaction.IsOpen()) return false;
  CAdoRecordset rows;
  const bool copied =
      target->Execute("DELETE FROM pages_tree", nullptr) && OpenSource(rows, table.query, source) &&
      CopyRows(table, rows, [&](CAdoRecordset&, const CDbParams& row) {
        int32_t affected = -1;
        return target->Execute(insert, row, &affected);
      });
  return transaction.Finish(copied);
}

// Replaced only when the source has rows: an old file without any keeps the
// target's.
bool CTableCopiers::ImportCampaignZones(CAdoConnection* source, CAdoConnection* target) {
  const CImportTable& table = CampaignZonesTable();
  const std::string insert = BuildInsert(table);
  CTableTransaction transaction(target);
  if (!transaction.IsOpen()) return false;
  CAdoRecordset rows;
  if (!OpenSource(rows, table.query, source)) return false;
  if (!rows.IsEOF() && !target->Execute("DELETE FROM campaign_zones", nullptr)) return false;
  const bool copied = CopyRows(table, rows, [&](CAdoRecordset&, const CDbParams& row) {
    int32_t affected = -1;
    return target->Execute(insert, row, &affected);
  });
  return transaction.Finish(copied);
}

bool CTableCopiers::ImportStats(const std::string& sourcePath, CAdoConnection* target) {
  SetStatusText("Importing table stats... wait please");
  return ReplaceFromAttached(sourcePath, target, "stats",
                             "INSERT INTO stats SELECT * FROM " + std::string(kSourceSchema) +
                                 ".stats");
}

bool CTableCopiers::ImportStatDetails(const std::string& sourcePath, CAdoConnection* target) {
  SetStatusText("Importing table stat_details... wait please");
  return ReplaceFromAttached(sourcePath, target, "stat_details",
                             "INSERT INTO stat_details SELECT * FROM " +
                                 std::string(kSourceSchema) +
                                 ".stat_details ORDER BY zone_id ASC, camp_id ASC, order_id ASC, "
                                 "banner_id ASC, stat_type_id ASC, stat_detail_dt ASC");
}

// The path travels as a bound argument, never inside the statement text. An
// absolute path also keeps it from being read as anything but a file name.
// Only read, the attached source is never changed (no journal mode is set
// on it), and one that may not be written is opened read-only.
bool CTableCopiers::ReplaceFromAttached(const std::string& sourcePath, CAdoConnection* target,
                                        const char* table, const std::string& insert) {
  std::error_code error;
  const std::string path = std::filesystem::absolute(sourcePath, error).string();
  if (!target->Execute("ATTACH DATABASE ? AS " + std::string(kSourceSchema), {path}, nullptr)) {
    return false;
  }
  bool copied = false;
  {
    CTableTransaction transaction(target);
    copied = transaction.IsOpen() &&
             transaction.Finish(target->Execute("DELETE FROM " + std::string(table), nullptr) &&
                                target->Execute(insert, nullptr));
  }
  target->Execute("DETACH DATABASE " + std::string(kSourceSchema), nullptr);
  return copied;
}

bool CTableCopiers::ShowImportProgress(const char* table, int row) {
  if (m_pStatus == nullptr) return true;
  static constexpr char kSpinner[] = {'|', '\\', '-', '/'};
  std::string text = "Importing table ";
  text += table;
  text += ' ';
  text += kSpinner[row % 4];
  m_pStatus->SetStatusText(text);
  return true;
}

void CTableCopiers::SetStatusText(const std::string& text) {
  if (m_pStatus != nullptr) m_pStatus->SetStatusText(text);
}

bool CTableCopiers::CopyTable(const CImportTable& table, CAdoConnection* source,
                              CAdoConnection* target) {
  const CStatements statements(table);
  CTableTransaction transaction(target);
  if (!transaction.IsOpen()) return false;
  CAdoRecordset rows;
  const bool copied = OpenSource(rows, table.query, source) &&
                      CopyRows(table, rows, [&](CAdoRecordset&, const CDbParams& row) {
                        return WriteByKey(table, statements, row, target);
                      });
  return transaction.Finish(copied);
}

bool CTableCopiers::CopyRows(const CImportTable& table, CAdoRecordset& rows,
                             const CRowWriter& write) {
  int row = 0;
  CDbParams values;
  while (!rows.IsEOF()) {
    ShowImportProgress(table.name, ++row);
    const CRowRead read = ReadRow(table, rows, &values);
    if (read == CRowRead::kFailed || (read == CRowRead::kRead && !write(rows, values)) || !rows.MoveNext()) {
      return false;
    }
  }
  return true;
}

CTableCopiers::CRowRead CTableCopiers::ReadRow(const CImportTable& table, CAdoRecordset& rows,
                                               CDbParams* row) {
  // Every value is read before any is formed, so a skipped row can be named
  // by its key whichever column is bad.
  std::vector<CDbValue> read(table.columns.size());
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (!rows.GetFieldValue(table.columns[i].name, &read[i])) return CRowRead::kFailed;
  }
  std::string why = SkippedParent(table, read);
  if (why.empty()) why = SkippedOwner(table, read);
  if (!why.empty()) {
    SkipRow(table, read, why);
    return CRowRead::kSkipped;
  }
  row->assign(table.columns.size(), CDbValue());
  for (size_t i = 0; i < table.columns.size(); ++i) {
    CDbError error;
    if (!FormValue(table.columns[i], read[i], &(*row)[i], &error)) {
      SkipRow(table, read, error.description);
      return CRowRead::kSkipped;
    }
  }
  return CRowRead::kRead;
}

// Names the row by its key columns (every column, for a table without a
// key) as read from the source.
void CTableCopiers::SkipRow(const CImportTable& table, const std::vector<CDbValue>& read,
                            const std::string& why) {
  const std::string key = RememberSkippedKey(table, read, why);
  if (m_bForeseeing) return;
  CSkippedRow skipped{table.name, std::string(table.name) + " row " + key + " skipped: " + why};
  WriteLog(LOG_ERROR, "%s\r\n", skipped.reason.c_str());
  m_skippedRows.push_back(std::move(skipped));
}

std::string CTableCopiers::RememberSkippedKey(const CImportTable& table, const std::vector<CDbValue>& read,
                                             const std::string& why) {
  const bool keyed = std::any_of(table.columns.begin(), table.columns.end(),
                                 [](const CImportColumn& column) { return column.key; });
  std::string key;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (keyed && !table.columns[i].key) continue;
    if (!key.empty()) key += ", ";
    key += std::string(table.columns[i].name) + "=" + (read[i].IsNull() ? "NULL" : read[i].AsText());
  }
  const auto keys = std::count_if(table.columns.begin(), table.columns.end(),
                                  [](const CImportColumn& column) { return column.key; });
  for (size_t i = 0; keys == 1 && i < table.columns.size(); ++i) {
    if (table.columns[i].key) m_skippedKeys[table.name].try_emplace(read[i].AsText(), CSkippedKey{key, why});
  }
  return key;
}

std::string CTableCopiers::SkippedParent(const CImportTable& table, const std::vector<CDbValue>& read) const {
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const char* parent = table.columns[i].parent;
    if (parent == nullptr || read[i].IsNull()) continue;
    if (std::string why = SkippedRowOf(parent, read[i].AsText()); !why.empty()) return why;
  }
  return std::string();
}

std::string CTableCopiers::SkippedOwner(const CImportTable& table, const std::vector<CDbValue>& read) const {
  if (!table.owner) return std::string();
  const CDbValue* id = nullptr;
  const CDbValue* type = nullptr;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (std::string_view(table.columns[i].name) == table.owner->idColumn) id = &read[i];
    if (std::string_view(table.columns[i].name) == table.owner->typeColumn) type = &read[i];
  }
  if (id == nullptr || type == nullptr || id->IsNull() || type->IsNull()) return std::string();
  for (const auto& [typeId, owner] : table.owner->tableOfType) {
    if (type->AsText() == std::to_string(typeId)) return SkippedRowOf(owner, id->AsText());
  }
  return std::string();
}

std::string CTableCopiers::SkippedRowOf(const char* parent, const std::string& key) const {
  for (const CSkippedKeys* keys : {&m_skippedKeys, &m_foreseenKeys}) {
    const auto skippedOfTable = keys->find(parent);
    if (skippedOfTable == keys->end()) continue;
    const auto skipped = skippedOfTable->second.find(key);
    if (skipped == skippedOfTable->second.end()) continue;
    return "its " + std::string(parent) + " row " + skipped->second.key + " was skipped (" + skipped->second.why + ")";
  }
  return std::string();
}

// UPDATE by the key, then INSERT when no row had it.
bool CTableCopiers::WriteByKey(const CImportTable& table, const CStatements& statements,
                               const CDbParams& row, CAdoConnection* target) {
  if (m_bForeseeing) return true;
  int32_t affected = -1;
  if (!target->Execute(statements.update, UpdateArguments(table, row), &affected)) return false;
  if (affected > 0) return true;
  return target->Execute(statements.insert, row, &affected);
}

}  // namespace velmora
