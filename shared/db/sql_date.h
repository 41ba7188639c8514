// The database kind of the process and the date literals of its SQL text.
//
// Each program sets the kind once from its settings at start-up (the
// provider: PostgreSQL, SQLite); statements that carry a date in their text
// write it with FormatSqlDate in that kind's form.
#ifndef VELMORA_SHARED_DB_SQL_DATE_H_
#define VELMORA_SHARED_DB_SQL_DATE_H_

#include <string>

#include "shared/log/date_time.h"

namespace velmora {

// Database kinds, as the settings derive them from the provider.
inline constexpr int DB_KIND_OTHER = 0;
inline constexpr int DB_KIND_POSTGRESQL = 1;  // the server database
inline constexpr int DB_KIND_SQLITE = 2;      // the embedded file database

// The configured kind that FormatSqlDate(date) reads. Thread-safe.
void SetDbKind(int dbKind);
int GetDbKind();

// "YYYYMMDD H:M:S": year, zero-padded month and day, unpadded time; empty for
// a null or invalid date.
std::string FormatSqlServerDate(const CDateTime& date);
// A date literal for the SQL text of the configured database kind, or "Null"
// for a null (and also an invalid) date: kind 1 "'YYYYMMDD H:M:S'", kind 2
// "'YYYY-MM-DD HH:MM:SS'", any other kind "#M/D/YYYY H:M:S#".
std::string FormatSqlDate(const CDateTime& date);
std::string FormatSqlDate(const CDateTime& date, int dbKind);

}  // namespace velmora

#endif  // VELMORA_SHARED_DB_SQL_DATE_H_
