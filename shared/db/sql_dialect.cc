/*
 * Builds provider-specific SQL fragments by joining strings, picking the PostgreSQL or SQLite
 * spelling from the kind stored at construction. No argument is quoted or checked.
 */
#include "shared/db/sql_dialect.h"

#include "shared/db/sql_date.h"
#include "shared/log/log_writer.h"

namespace velmora {

// Every kind but DB_KIND_POSTGRESQL takes the SQLite branches below.
bool CSqlDialect::IsPostgres() const { return m_dbKind == DB_KIND_POSTGRESQL; }

std::string CSqlDialect::IIf(const std::string& condition, const std::string& whenTrue,
                             const std::string& whenFalse) const {
  return "CASE WHEN " + condition + " THEN " + whenTrue + " ELSE " + whenFalse + " END";
}

std::string CSqlDialect::CStr(const std::string& expression) const {
  return "CAST(" + expression + (IsPostgres() ? " AS varchar)" : " AS TEXT)");
}

// Parts join in order inside one pair of parentheses, so {"'a'", "x"} gives ('a' || x).
std::string CSqlDialect::Concat(std::initializer_list<std::string> parts) const {
  std::string joined = "(";
  bool first = true;
  for (const std::string& part : parts) {
    if (!first) joined += " || ";
    joined += part;
    first = false;
  }
  return joined + ")";
}

// Doubling each quote turns a"b into "a""b".
std::string CSqlDialect::QuoteName(const std::string& name) const {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

std::string CSqlDialect::DateLiteral(const CDateTime& date) const {
  return FormatSqlDate(date, IsPostgres() ? DB_KIND_POSTGRESQL : DB_KIND_SQLITE);
}

std::string CSqlDialect::DayDiff(const std::string& a, const std::string& b) const {
  if (IsPostgres()) {
    // date - date is a whole number of days.
    return "(CAST(" + b + " AS date) - CAST(" + a + " AS date))";
  }
  // date() cuts both sides to midnight before julianday, so 2026-05-07 23:00 to 2026-05-10 01:00
  // gives 3, though only 50 hours pass.
  return "CAST(julianday(date(" + b + ")) - julianday(date(" + a + ")) AS INTEGER)";
}

std::string CSqlDialect::WholeSeconds(const std::string& column) const {
  if (IsPostgres()) return "date_trunc('second', " + column + ")";
  // substr keeps 19 characters and strftime respells them, so "2026-05-01T10:00:00.999" becomes
  // "2026-05-01 10:00:00".
  return "strftime('%Y-%m-%d %H:%M:%S', substr(" + column + ", 1, 19))";
}

std::string CSqlDialect::Alias(const std::string& expression, const std::string& name) const {
  return expression + " AS " + name;
}

std::string CSqlDialect::ReadUncommitted() const {
  return IsPostgres() ? "SET TRANSACTION ISOLATION LEVEL READ COMMITTED" : std::string();
}

}  // namespace velmora
