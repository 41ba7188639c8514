// CSchemaTestDb on a real SQLite file in a temporary directory.
#include <sqlite3.h>
#include <stdlib.h>  // mkdtemp

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <string>

#include "db/schema_test_support.h"
#include "shared/db/sqlite_fold_case.h"

namespace velmora::testing {
namespace {

bool ParseInteger(const std::string& text, int64_t* value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

class CSqliteSchemaTestDb : public CSchemaTestDb {
 public:
  CSqliteSchemaTestDb() = default;
  ~CSqliteSchemaTestDb() override {
    if (m_db != nullptr) sqlite3_close(m_db);
    if (!m_dir.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(m_dir, ignored);
    }
  }
  CSqliteSchemaTestDb(const CSqliteSchemaTestDb&) = delete;
  CSqliteSchemaTestDb& operator=(const CSqliteSchemaTestDb&) = delete;

  bool Open(std::string* error) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmora-schema-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      *error = "mkdtemp failed";
      return false;
    }
    m_dir = pattern;
    std::string path = m_dir + "/velmora.db";
    if (sqlite3_open(path.c_str(), &m_db) != SQLITE_OK || RegisterFoldCaseCollation(m_db) != SQLITE_OK) {
      *error = sqlite3_errmsg(m_db);
      return false;
    }
    return true;
  }

  std::string Provider() const override { return "sqlite"; }

  bool ExecScript(const std::string& script, std::string* error) override {
    char* message = nullptr;
    if (sqlite3_exec(m_db, script.c_str(), nullptr, nullptr, &message) == SQLITE_OK) {
      return true;
    }
    *error = message != nullptr ? message : "sqlite3_exec failed";
    sqlite3_free(message);
    return false;
  }

  SqlResult Query(const std::string& sql, const std::vector<std::string>& params) override {
    return Run(sql, params);
  }

  SqlResult CallProcedure(const std::string& name,
                          const std::vector<std::string>& args) override {
    SqlResult text = Run("SELECT query_sql FROM named_queries WHERE query_name = $1", {name});
    if (!text.ok) return text;
    if (text.rows.empty() || !text.rows[0][0]) {
      SqlResult missing;
      missing.error = "no named query " + name;
      return missing;
    }
    return Run(*text.rows[0][0], args);
  }

  std::vector<std::string> TableColumns(const std::string& table) override {
    std::vector<std::string> names;
    for (const SqlRow& row : Run("SELECT name FROM pragma_table_info($1) ORDER BY cid", {table}).rows) {
      names.push_back(row[0].value_or(""));
    }
    return names;
  }

  std::string Day(int days) override {
    SqlResult result = Run("SELECT date('now', 'localtime', $1 || ' days')", {std::to_string(days)});
    return result.ok && !result.rows.empty() ? result.rows[0][0].value_or("") : "";
  }

 private:
  // Binds argument k to "$k" or, in the named queries, to "?k".
  bool Bind(sqlite3_stmt* statement, const std::vector<std::string>& params) {
    for (size_t k = 1; k <= params.size(); ++k) {
      int index = sqlite3_bind_parameter_index(statement, ("$" + std::to_string(k)).c_str());
      if (index == 0) index = sqlite3_bind_parameter_index(statement, ("?" + std::to_string(k)).c_str());
      if (index == 0) continue;
      const std::string& value = params[k - 1];
      int64_t number = 0;
      int rc = ParseInteger(value, &number)
                   ? sqlite3_bind_int64(statement, index, number)
                   : sqlite3_bind_text(statement, index, value.c_str(),
                                       static_cast<int>(value.size()), SQLITE_TRANSIENT);
      if (rc != SQLITE_OK) return false;
    }
    return true;
  }

  SqlResult Run(const std::string& sql, const std::vector<std::string>& params) {
    SqlResult result;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK ||
        !Bind(statement, params)) {
      result.error = sqlite3_errmsg(m_db);
      sqlite3_finalize(statement);
      return result;
    }
    int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i) result.columns.push_back(sqlite3_column_name(statement, i));
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      SqlRow row;
      for (int i = 0; i < count; ++i) {
        const unsigned char* text = sqlite3_column_text(statement, i);
        if (text == nullptr) {
          row.emplace_back(std::nullopt);
        } else {
          row.emplace_back(reinterpret_cast<const char*>(text));
        }
      }
      result.rows.push_back(std::move(row));
    }
    if (rc == SQLITE_DONE) {
      result.ok = true;
    } else {
      result.error = sqlite3_errmsg(m_db);
    }
    sqlite3_finalize(statement);
    return result;
  }

  std::string m_dir;         // temporary directory holding the database file
  sqlite3* m_db = nullptr;
};

}  // namespace

std::unique_ptr<CSchemaTestDb> OpenFreshSqliteSchemaTestDb(std::string* error) {
  auto db = std::make_unique<CSqliteSchemaTestDb>();
  if (!db->Open(error)) return nullptr;
  return db;
}

}  // namespace velmora::testing
