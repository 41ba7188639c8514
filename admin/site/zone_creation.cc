#include "admin/site/zone_creation.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "admin/core/base/display_text.h"
#include "admin/core/base/row_reading.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

// The capitals whose small letters a code name keeps (MakeCodeName); every
// other capital outside ASCII would only become "_" either way.
constexpr std::pair<std::string_view, std::string_view> kCodeNameCapitals[] = {
    {"Ě", "ě"}, {"Š", "š"}, {"Č", "č"}, {"Ř", "ř"}, {"Ž", "ž"}, {"Ý", "ý"}, {"Á", "á"},
    {"Í", "í"}, {"É", "é"}, {"Ů", "ů"}, {"Ú", "ú"}, {"Ť", "ť"}, {"Ď", "ď"}, {"Ň", "ň"},
};

std::string LowerCased(std::string_view text) {
  std::string lower;
  size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c >= 'A' && c <= 'Z') {
      lower += static_cast<char>(c - 'A' + 'a');
      ++pos;
      continue;
    }
    bool capital = false;
    for (const auto& [big, small] : kCodeNameCapitals) {
      if (text.substr(pos).starts_with(big)) {
        lower += small;
        pos += big.size();
        capital = true;
        break;
      }
    }
    if (!capital) lower += text[pos++];
  }
  return lower;
}

// One row of the other kind: a page (with its code name) or a position.
struct CSiteObject {
  int32_t id = 0;
  std::string name;
  std::string codeName;  // pages only
};

// Every row of `sql`, read before any zone is inserted on the same
// connection. False when the read fails (the recordset logged why); the
// rows read so far are kept.
bool ReadObjects(CAdoConnection& connection, const char* sql, const char* idColumn, const char* nameColumn,
                 const char* codeNameColumn, std::vector<CSiteObject>* objects) {
  CAdoRecordset recordset(&connection);
  if (!OpenRows(&recordset, connection, sql, {})) return false;
  for (; !recordset.IsEOF(); recordset.MoveNext()) {
    CSiteObject object;
    CDbValue name, codeName;
    if (!ReadLong(recordset, idColumn, &object.id) || !recordset.GetFieldValue(nameColumn, &name) ||
        (codeNameColumn != nullptr && !recordset.GetFieldValue(codeNameColumn, &codeName))) {
      return false;
    }
    object.name = name.AsText();
    if (codeNameColumn != nullptr) object.codeName = codeName.AsText();
    objects->push_back(std::move(object));
  }
  return true;
}

// Joins one page with one position, unless another zone has the code name
// or the name already.
class CZoneMaker {
 public:
  CZoneMaker(CRequestContext& context, const char* routine) : m_context(context), m_routine(routine) {}

  void Make(const CSiteObject& page, const CSiteObject& position) {
    const std::string zoneName = page.name + " - " + position.name;
    const std::string codeName = page.codeName + "_" + MakeCodeName(LowerCased(position.name));
    if (Taken(zoneName, codeName)) {
      WriteLog(LOG_ERROR,
               "[%s, lPageId = %d, lPagePositionId = %d] Zone \"%s\" (%s) not created: another zone has "
               "this code name or name\r\n",
               m_routine, page.id, position.id, zoneName.c_str(), codeName.c_str());
      return;
    }
    int32_t affected = -1;
    m_context.m_pConnection->Execute(
        "INSERT INTO zones (page_id, page_position_id, zone_code_name, zone_name, zone_master_zones_active, "
        "writer_id) VALUES (?, ?, ?, ?, -1, ?)",
        {page.id, position.id, codeName, zoneName, m_context.m_lLoginId}, &affected);
  }

 private:
  // True also when the database cannot answer: no zone is made blind.
  bool Taken(const std::string& zoneName, const std::string& codeName) {
    CAdoConnection& connection = *m_context.m_pConnection;
    CAdoRecordset recordset(&connection);
    return !OpenRows(&recordset, connection, "SELECT zone_id FROM zones WHERE zone_code_name=? OR zone_name=?",
                     {codeName, zoneName}) ||
           !recordset.IsEOF();
  }

  CRequestContext& m_context;
  const char* const m_routine;
};

}  // namespace

int32_t CreateZonesForPage(CRequestContext& context, const CPageRecord& page) {
  std::vector<CSiteObject> positions;
  ReadObjects(*context.m_pConnection, "SELECT * FROM page_positions ORDER BY page_position_id ASC", "page_position_id",
              "page_position_name", nullptr, &positions);
  CZoneMaker maker(context, "CreateZonesForPage");
  const CSiteObject newPage{page.m_lPageId, page.m_strPageName, page.m_strPageCodeName};
  for (const CSiteObject& position : positions) maker.Make(newPage, position);
  return 0;
}

int32_t CreateZonesForPagePosition(CRequestContext& context, const CPagePositionRecord& position) {
  std::vector<CSiteObject> pages;
  ReadObjects(*context.m_pConnection, "SELECT * FROM pages ORDER BY page_id ASC", "page_id", "page_name",
              "page_code_name", &pages);
  CZoneMaker maker(context, "CreateZonesForPagePosition");
  const CSiteObject newPosition{position.m_lPagePositionId, position.m_strPagePositionName, {}};
  for (const CSiteObject& page : pages) maker.Make(page, newPosition);
  return 0;
}

}  // namespace velmora
