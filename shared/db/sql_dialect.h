// CSqlDialect: pieces of statement text for a statement that must differ
// between the two providers. Most statements need none: they are written
// once in the SQL that SQLite and PostgreSQL both accept (CASE WHEN, CAST,
// "||" joins, double-quoted names, bound "?" arguments), and only a piece
// whose text depends on the provider (a type name, a date constant, day
// arithmetic, an isolation level) comes from here. A caller that needs one
// takes the connection's Dialect():
//
//   IIf(c, a, b)         CASE WHEN c THEN a ELSE b END
//   CStr(x)              CAST(x AS TEXT) / CAST(x AS varchar)
//   Concat({a, b})       (a || b)            (text joins, never "+")
//   QuoteName("x")       "x"                 (never [x])
//   DateLiteral(d)       a date constant, or Null
//   DayDiff(a, b)        whole calendar days from a to b
//   WholeSeconds(x)      a stored date and time cut to whole seconds
//   Alias(expr, name)    expr AS name
//   ReadUncommitted()    the statement that asks for the loosest reads
//
// Table hints such as NOLOCK have no counterpart on either provider and are
// simply left out. Procedures and named queries are run by name through
// CAdoConnection::ExecuteProcedure and CAdoRecordset::OpenProcedure, since
// the file database keeps its named queries in a table, not in SQL.
//
// Every argument is SQL text the caller builds; none of these functions
// quotes a value. Values from outside go in as bound arguments ("?").
#ifndef VELMORA_SHARED_DB_SQL_DIALECT_H_
#define VELMORA_SHARED_DB_SQL_DIALECT_H_

#include <initializer_list>
#include <string>

#include "shared/db/sql_date.h"
#include "shared/log/date_time.h"

namespace velmora {

class CSqlDialect {
 public:
  // DB_KIND_POSTGRESQL or DB_KIND_SQLITE (log_writer.h); any other kind
  // writes the SQLite forms.
  explicit CSqlDialect(int dbKind) : m_dbKind(dbKind) {}

  int Kind() const { return m_dbKind; }
  bool IsPostgres() const;

  std::string IIf(const std::string& condition, const std::string& whenTrue,
                   const std::string& whenFalse) const;
  std::string CStr(const std::string& expression) const;
  std::string Concat(std::initializer_list<std::string> parts) const;
  // Doubles embedded quotes.
  std::string QuoteName(const std::string& name) const;
  // FormatSqlDate in this provider's form; "Null" for a null date.
  std::string DateLiteral(const CDateTime& date) const;
  // The number of midnights from a to b (negative when b is earlier), the
  // same on both providers.
  std::string DayDiff(const std::string& a, const std::string& b) const;
  // A date-time column's value cut to whole seconds, as it compares with a
  // bound date ("YYYY-MM-DD HH:MM:SS") and as a row's date reads
  // (CDbValue::AsDate): the file database keeps any text a writer gave it
  // ("2026-05-01T10:00:00.250"), so its fractions, a "T" and a zone are
  // dropped there.
  std::string WholeSeconds(const std::string& column) const;
  std::string Alias(const std::string& expression, const std::string& name) const;
  // PostgreSQL never reads uncommitted rows; inside a transaction this asks
  // for READ COMMITTED, the closest level. SQLite: empty, nothing to run.
  std::string ReadUncommitted() const;

 private:
  int m_dbKind;
};

}  // namespace velmora

#endif  // VELMORA_SHARED_DB_SQL_DIALECT_H_
