// The connection of velmora-db: database errors go to the log like
// everywhere else and, since an operator is watching, to standard error too.
#ifndef VELMORA_DB_TOOL_TOOL_CONNECTION_H_
#define VELMORA_DB_TOOL_TOOL_CONNECTION_H_

#include <filesystem>
#include <ostream>
#include <string>

#include "shared/db/ado_connection.h"

namespace velmora {

class CToolConnection : public CAdoConnection {
 public:
  explicit CToolConnection(std::ostream& err) : m_err(err) {}
  void DumpError(const CDbError& error) override;

 private:
  std::ostream& m_err;
};

// The first column of the first row of `sql` as text; false when the
// statement fails or returns no row.
bool QueryText(CAdoConnection& connection, const std::string& sql, std::string* value);

// The whole file at `path`; false when it cannot be read.
bool ReadScript(const std::filesystem::path& path, std::string* text);

}  // namespace velmora

#endif  // VELMORA_DB_TOOL_TOOL_CONNECTION_H_
