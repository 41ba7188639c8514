// The collation of the names the administration keeps unique on the
// database file, UNICODE_NOCASE: two names are one when they differ only in
// the case of their letters, any letter, as the server database's citext
// columns take them ("Ärger" and "ärger", "ΣΟΦΙΑ" and "σοφια"; not
// "Straße" and "Strasse"). citext compares lower() of both sides, which
// lowers one character at a time with the C library's towlower in the
// database's UTF-8 locale; this folds the same way, in C.UTF-8, and orders
// the folded names by code point, as citext orders them in that locale.
// SQLite's own NOCASE folds the letters A to Z alone.
//
// Every connection of ours registers it when it opens the file; a program
// that does not (the sqlite3 shell) cannot compare or write those columns
// ("no such collation sequence").
#ifndef VELMORA_SHARED_DB_SQLITE_FOLD_CASE_H_
#define VELMORA_SHARED_DB_SQLITE_FOLD_CASE_H_

#include <sqlite3.h>

#include <string_view>

namespace velmora {

inline constexpr const char* kFoldCaseCollation = "UNICODE_NOCASE";

// Below 0, 0 or above 0 as `a` folded comes before, equals or comes after
// `b` folded. A byte that starts no well-formed UTF-8 character is compared
// as itself, after every character: old rows may hold such bytes.
int CompareFoldedCase(std::string_view a, std::string_view b);

// Registers kFoldCaseCollation on `db`; SQLITE_OK or SQLite's error code.
int RegisterFoldCaseCollation(sqlite3* db);

}  // namespace velmora

#endif  // VELMORA_SHARED_DB_SQLITE_FOLD_CASE_H_
