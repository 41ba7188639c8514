/*
 * Gives velmora-db's connection an error hook that echoes each database error as one line on the
 * operator's stream, after the base class has handled it, plus a single-value query helper and a
 * whole-file script reader.
 */
#include "db/tool/tool_connection.h"

#include <fstream>
#include <sstream>

#include "shared/db/ado_recordset.h"

namespace velmora {

void CToolConnection::DumpError(const CDbError& error) {
  CAdoConnection::DumpError(error);
  std::string line = FormatDbErrorLine(error);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  m_err << "velmora-db: " << line << "\n";
}

bool QueryText(CAdoConnection& connection, const std::string& sql, std::string* value) {
  CAdoRecordset rs(&connection);
  CDbValue field;
  // Any failure returns before *value is assigned, so the caller's string stays as it was.
  if (!rs.Open(sql) || rs.IsEOF() || !rs.GetFieldValue(0, &field)) return false;
  *value = field.AsText();
  return true;
}

bool ReadScript(const std::filesystem::path& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream content;
  content << in.rdbuf();
  *text = content.str();
  return !in.bad();
}

}  // namespace velmora
