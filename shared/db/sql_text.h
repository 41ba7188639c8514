// Small readers of SQL text, shared by both providers:
// - placeholders: callers write "?" (numbered in order across the whole
//   text) or "?N" (the N-th argument); this turns a text into its statements
//   with the placeholders of each renumbered 1..k in the provider's spelling
//   ("?k" for SQLite, "$k" for PostgreSQL), skipping quoted texts, quoted
//   names and comments, so a "?" or ";" inside a literal is left alone;
// - the procedure form "[EXEC[UTE]] name [arg, ...]" of a command text;
// - the table of a plain single-table SELECT, which a recordset may write to.
#ifndef VELMORA_SHARED_DB_SQL_TEXT_H_
#define VELMORA_SHARED_DB_SQL_TEXT_H_

#include <string>
#include <vector>

#include "shared/db/db_value.h"

namespace velmora {

enum class SqlFlavor {
  kSqlite,    // "?k"; [names] and `names` are quoted names
  kPostgres,  // "$k"; $tag$ ... $tag$ and E'...' are literals
};

struct CSqlStatement {
  std::string text;
  // argIndexes[k - 1] is the 0-based caller argument for placeholder k.
  std::vector<int> argIndexes;
};

// Splits `sql` at top-level ";" into its non-empty statements and renumbers
// their placeholders. False with *error set when a placeholder names an
// argument that `argCount` does not provide.
bool PrepareStatements(const std::string& sql, SqlFlavor flavor, size_t argCount,
                       std::vector<CSqlStatement>* statements, std::string* error);

// The same for a text that must hold exactly one statement (a read of its
// rows one at a time); false with *error set when it holds another number.
bool PrepareOneStatement(const std::string& sql, SqlFlavor flavor, size_t argCount,
                         CSqlStatement* statement, std::string* error);

// True for a name of letters, digits and "_" that does not begin with a
// digit and fits in 63 characters: such a name can go into SQL text as is.
bool IsPlainName(const std::string& name);

// Reads "get_banner_weights 5, 2", "EXECUTE get_zone_campaigns 7",
// "get_campaigns" or "name(1, 'text', NULL)". Arguments are integers,
// decimals, single-quoted texts ('' for a quote) or NULL. False when the text
// has another shape, or begins with a SQL command word (SELECT, UPDATE, ...).
bool ParseProcedureCall(const std::string& text, std::string* name, CDbParams* args);

// The table of "SELECT ... FROM table [WHERE ...] [ORDER BY ...]": one plain
// or double-quoted name, no join, grouping, union or DISTINCT. *table is the
// name as SQL spells it (a plain name as is, any other double-quoted).
// False otherwise.
bool ParseSingleTableSelect(const std::string& text, std::string* table);

// A table name given on its own ("banners", "\"banners\"", "[banners]") in
// its SQL spelling; false when it is none of these.
bool SpellTableName(const std::string& text, std::string* table);

}  // namespace velmora

#endif  // VELMORA_SHARED_DB_SQL_TEXT_H_
