/*
 * Reads SQL text one character at a time. SkipRegion steps over quoted texts, quoted names and
 * comments as each provider spells them, so only the code outside them is acted on.
 * PrepareStatements uses it to split a text at ";" and to renumber "?" placeholders per statement,
 * with CPiece and LocalNumber mapping the caller's argument numbers to each statement's own.
 * TopLevelTokens uses it, always with SQLite rules, to give ParseSingleTableSelect the words
 * outside parentheses. ParseProcedureCall and SpellTableName read small fixed shapes and share
 * IsPlainName and QuoteName.
 */
#include "shared/db/sql_text.h"

#include <cctype>
#include <cstdlib>

#include "platform/text/ascii_text.h"

namespace velmora {

namespace {

// Bytes at or above 0x80 count as name characters, so a non-ASCII byte continues a word instead of
// ending it.
bool IsNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool IsNameChar(char c) {
  return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$';
}
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

enum class Region { kCode, kLiteral, kComment };

// The end of a quoted text, quoted name or comment opening at s[i] ("x" and
// 'x' double their quote to hold it); Region::kCode when none opens there.
// An unterminated one runs to the end: the server reports it.
size_t SkipRegion(const std::string& s, size_t i, SqlFlavor flavor, Region* region) {
  const size_t n = s.size();
  const char c = s[i];
  const char next = i + 1 < n ? s[i + 1] : '\0';
  *region = Region::kLiteral;
  // Scans from just past the opener to the matching close. A doubled close stays inside, except
  // "]", which cannot be doubled; with backslash escapes, the character after a backslash is
  // skipped. An unterminated region returns n.
  auto quoted = [&](char close, bool backslashEscapes) {
    for (size_t j = i + 1; j < n; ++j) {
      if (backslashEscapes && s[j] == '\\') {
        ++j;
      } else if (s[j] == close) {
        if (close != ']' && j + 1 < n && s[j + 1] == close) {
          ++j;
        } else {
          return j + 1;
        }
      }
    }
    return n;
  };
  if (c == '\'') {
    // E'...' takes backslash escapes only when the E is not the end of a longer word, so in
    // E'it\'s ?' the \' does not close the text.
    const bool escapes = flavor == SqlFlavor::kPostgres && i > 0 &&
                         (s[i - 1] == 'E' || s[i - 1] == 'e') && (i < 2 || !IsNameChar(s[i - 2]));
    return quoted('\'', escapes);
  }
  if (c == '"') return quoted('"', false);
  if (flavor == SqlFlavor::kSqlite && c == '`') return quoted('`', false);
  if (flavor == SqlFlavor::kSqlite && c == '[') return quoted(']', false);
  if (c == '-' && next == '-') {
    *region = Region::kComment;
    const size_t end = s.find('\n', i);
    return end == std::string::npos ? n : end;
  }
  if (c == '/' && next == '*') {
    *region = Region::kComment;
    int depth = 0;  // PostgreSQL nests block comments, SQLite does not
    for (size_t j = i; j + 1 < n; ++j) {
      if (s[j] == '/' && s[j + 1] == '*') {
        depth = (flavor == SqlFlavor::kPostgres || depth == 0) ? depth + 1 : depth;
        ++j;
      } else if (s[j] == '*' && s[j + 1] == '/') {
        ++j;
        if (--depth == 0) return j + 1;
      }
    }
    return n;
  }
  // A dollar quote opens only where "$" does not continue a word. The tag is "$$" or "$name$";
  // "$1" is no tag because a digit cannot start a name, so positional parameters stay code.
  if (flavor == SqlFlavor::kPostgres && c == '$' && (i == 0 || !IsNameChar(s[i - 1]))) {
    size_t j = i + 1;
    if (j < n && IsNameStart(s[j])) {
      while (j < n && IsNameChar(s[j]) && s[j] != '$') ++j;
    }
    if (j < n && s[j] == '$') {
      const std::string tag = s.substr(i, j - i + 1);
      const size_t close = s.find(tag, j + 1);
      return close == std::string::npos ? n : close + tag.size();
    }
  }
  *region = Region::kCode;
  // Returning i unchanged is how callers tell that no region opens here.
  return i;
}

// Holds one statement being built: its text, the caller argument numbers in the order first used,
// and whether it has anything but spaces and comments.
struct CPiece {
  CSqlStatement statement;
  std::vector<int> globalNumbers;  // 1-based caller numbers, in local order
  bool hasCode = false;
};

// Reuses the local number of a caller argument already seen in this statement, or else appends it.
// For ?2, ?1, ?, ?2 this gives locals 1, 2, 3, 1 and argIndexes {1, 0, 2}.
int LocalNumber(CPiece* piece, int globalNumber) {
  for (size_t k = 0; k < piece->globalNumbers.size(); ++k) {
    if (piece->globalNumbers[k] == globalNumber) return static_cast<int>(k) + 1;
  }
  piece->globalNumbers.push_back(globalNumber);
  piece->statement.argIndexes.push_back(globalNumber - 1);
  return static_cast<int>(piece->globalNumbers.size());
}

// A top-level word, quoted name or punctuation mark of a statement.
struct CToken {
  std::string upper;   // words upper-cased; punctuation as itself
  std::string text;    // as written (a quoted name without its quotes)
  bool quotedName = false;
};

// At depth 0, a double-quoted name becomes a token with its doubled quotes collapsed. Any other
// literal, including [x] and `x` under SQLite rules, becomes a lone "'" token, and comments give
// none. Everything inside parentheses is dropped, so a subquery's JOIN is never seen.
std::vector<CToken> TopLevelTokens(const std::string& s) {
  std::vector<CToken> tokens;
  int depth = 0;
  size_t i = 0;
  while (i < s.size()) {
    Region region;
    const size_t end = SkipRegion(s, i, SqlFlavor::kSqlite, &region);
    if (end != i) {
      if (depth == 0 && s[i] == '"' && region == Region::kLiteral && end - i >= 2) {
        std::string name = s.substr(i + 1, end - i - 2);
        for (size_t at = name.find("\"\""); at != std::string::npos; at = name.find("\"\"", at + 1)) {
          name.erase(at, 1);
        }
        tokens.push_back({name, name, true});
      } else if (depth == 0 && region == Region::kLiteral) {
        tokens.push_back({"'", "'", false});
      }
      i = end;
      continue;
    }
    const char c = s[i];
    if (IsSpace(c)) {
      ++i;
    } else if (IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c))) {
      size_t j = i;
      while (j < s.size() && IsNameChar(s[j])) ++j;
      if (depth == 0) tokens.push_back({ToUpperAscii(s.substr(i, j - i)), s.substr(i, j - i), false});
      i = j;
    } else {
      // depth rises before the check and falls after it, which keeps both "(" and ")" of an
      // outermost pair out of the tokens.
      if (c == '(') ++depth;
      if (depth == 0) tokens.push_back({std::string(1, c), std::string(1, c), false});
      if (c == ')' && depth > 0) --depth;
      ++i;
    }
  }
  return tokens;
}

// Lets ParseProcedureCall refuse a text such as "update t set a = 1" instead of taking it for a
// procedure named update.
bool IsCommandWord(const std::string& upper) {
  static const char* const kWords[] = {
      "SELECT", "INSERT", "UPDATE", "DELETE", "WITH",  "CREATE",  "DROP",     "ALTER",
      "BEGIN",  "COMMIT", "ROLLBACK", "END",  "PRAGMA", "VALUES", "SET",      "CALL",
      "VACUUM", "ANALYZE", "REPLACE", "EXPLAIN", "TRUNCATE", "GRANT", "REVOKE", "DO",
      "SAVEPOINT", "RELEASE", "ATTACH", "DETACH", "REINDEX", "SHOW", "RESET", "LOCK"};
  for (const char* word : kWords) {
    if (upper == word) return true;
  }
  return false;
}

std::string QuoteName(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

// One argument of a procedure text at s[*i]; advances *i past it.
bool ReadProcedureArgument(const std::string& s, size_t* i, CDbValue* value) {
  // Accepts three shapes: a single-quoted text with '' for a quote, the word NULL in any case, or
  // a number. Any other word or character fails.
  size_t j = *i;
  if (j < s.size() && s[j] == '\'') {
    std::string text;
    for (++j; j < s.size(); ++j) {
      if (s[j] == '\'') {
        if (j + 1 < s.size() && s[j + 1] == '\'') {
          text += '\'';
          ++j;
        } else {
          *i = j + 1;
          *value = CDbValue(text);
          return true;
        }
      } else {
        text += s[j];
      }
    }
    return false;  // unterminated
  }
  if (j < s.size() && IsNameStart(s[j])) {
    while (j < s.size() && IsNameChar(s[j])) ++j;
    if (ToUpperAscii(s.substr(*i, j - *i)) != "NULL") return false;
    *i = j;
    *value = CDbValue();
    return true;
  }
  const char* begin = s.c_str() + j;
  char* end = nullptr;
  // strtoll reads a sign and digits. If ".", "e" or "E" follows, the same start is reread as a
  // double, so "1.5" gives 1.5 and "-3" stays an integer.
  const long long integer = std::strtoll(begin, &end, 10);
  if (end == begin) return false;
  if (*end == '.' || *end == 'e' || *end == 'E') {
    const double number = std::strtod(begin, &end);
    *value = CDbValue(number);
  } else {
    *value = CDbValue(integer);
  }
  *i = static_cast<size_t>(end - s.c_str());
  return true;
}

void SkipSpaces(const std::string& s, size_t* i) {
  while (*i < s.size() && IsSpace(s[*i])) ++*i;
}

bool ReadName(const std::string& s, size_t* i, std::string* name) {
  size_t j = *i;
  if (j >= s.size() || !IsNameStart(s[j])) return false;
  while (j < s.size() && IsNameChar(s[j]) && s[j] != '$') ++j;
  *name = s.substr(*i, j - *i);
  *i = j;
  return true;
}

}  // namespace

bool PrepareStatements(const std::string& sql, SqlFlavor flavor, size_t argCount,
                       std::vector<CSqlStatement>* statements, std::string* error) {
  statements->clear();
  CPiece piece;
  int highest = 0;  // a bare "?" takes the highest number so far plus one
  // Keeps a piece only if it has code; spaces and comments between ";;" or after the last ";" are
  // dropped.
  auto finish = [&]() {
    if (piece.hasCode) statements->push_back(std::move(piece.statement));
    piece = CPiece();
  };
  size_t i = 0;
  while (i < sql.size()) {
    Region region;
    const size_t end = SkipRegion(sql, i, flavor, &region);
    if (end != i) {
      piece.statement.text.append(sql, i, end - i);
      // A quoted text or name counts as code and a comment does not, so a text that is only a
      // comment yields no statement.
      piece.hasCode = piece.hasCode || region == Region::kLiteral;
      i = end;
      continue;
    }
    const char c = sql[i];
    if (c == ';') {
      finish();
      ++i;
      continue;
    }
    if (c != '?') {
      piece.statement.text += c;
      piece.hasCode = piece.hasCode || !IsSpace(c);
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < sql.size() && std::isdigit(static_cast<unsigned char>(sql[j])) && j - i <= 6) ++j;
    int number = highest + 1;
    if (j > i + 1) number = std::atoi(sql.substr(i + 1, j - i - 1).c_str());
    // A number of 0 or above argCount fails the whole text: "?3" with one argument gives "the
    // statement refers to argument 3 of 1".
    if (number < 1 || static_cast<size_t>(number) > argCount) {
      *error = "the statement refers to argument " + std::to_string(number) + " of " +
               std::to_string(argCount);
      statements->clear();
      return false;
    }
    // highest runs across all statements, so in "?; ?" the second "?" is argument 2, while its
    // local number restarts at 1.
    if (number > highest) highest = number;
    const int local = LocalNumber(&piece, number);
    piece.statement.text += (flavor == SqlFlavor::kPostgres ? "$" : "?") + std::to_string(local);
    piece.hasCode = true;
    i = j;
  }
  finish();
  return true;
}

bool PrepareOneStatement(const std::string& sql, SqlFlavor flavor, size_t argCount,
                         CSqlStatement* statement, std::string* error) {
  std::vector<CSqlStatement> statements;
  if (!PrepareStatements(sql, flavor, argCount, &statements, error)) return false;
  if (statements.size() != 1) {
    *error = "rows are read from one statement at a time";
    return false;
  }
  *statement = std::move(statements[0]);
  return true;
}

bool IsPlainName(const std::string& name) {
  // Plain means ASCII letters, digits and "_" only, so a name with bytes IsNameStart accepts above
  // 0x80 is not plain.
  if (name.empty() || name.size() > 63) return false;
  if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_') return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

bool ParseProcedureCall(const std::string& text, std::string* name, CDbParams* args) {
  size_t i = 0;
  SkipSpaces(text, &i);
  std::string word;
  if (!ReadName(text, &i, &word)) return false;
  const std::string upper = ToUpperAscii(word);
  if (upper == "EXEC" || upper == "EXECUTE") {
    SkipSpaces(text, &i);
    if (!ReadName(text, &i, &word)) return false;
  } else if (IsCommandWord(upper)) {
    return false;
  }
  if (!IsPlainName(word)) return false;
  CDbParams values;
  SkipSpaces(text, &i);
  const bool parenthesised = i < text.size() && text[i] == '(';
  if (parenthesised) {
    ++i;
    SkipSpaces(text, &i);
  }
  // The list is empty when the text ends, a ";" comes next, or a ")" closes the list at once.
  bool expectArgument = !(i >= text.size() || text[i] == ';' || (parenthesised && text[i] == ')'));
  while (expectArgument) {
    CDbValue value;
    if (!ReadProcedureArgument(text, &i, &value)) return false;
    values.push_back(std::move(value));
    SkipSpaces(text, &i);
    // Arguments need commas between them: "x 1 2" stops after 1 and fails below because text
    // remains.
    expectArgument = i < text.size() && text[i] == ',';
    if (expectArgument) {
      ++i;
      SkipSpaces(text, &i);
    }
  }
  if (parenthesised) {
    if (i >= text.size() || text[i] != ')') return false;
    ++i;
  }
  SkipSpaces(text, &i);
  // At most one ";" and spaces may follow, so "x; DROP TABLE t" leaves text behind and is refused.
  if (i < text.size() && text[i] == ';') ++i;
  SkipSpaces(text, &i);
  if (i != text.size()) return false;
  *name = word;
  *args = std::move(values);
  return true;
}

bool ParseSingleTableSelect(const std::string& text, std::string* table) {
  const std::vector<CToken> tokens = TopLevelTokens(text);
  if (tokens.empty() || tokens[0].upper != "SELECT") return false;
  size_t from = 0;
  for (size_t k = 0; k < tokens.size(); ++k) {
    const std::string& u = tokens[k].upper;
    // Skipping quoted names keeps a column called "group" from rejecting the select.
    if (tokens[k].quotedName) continue;
    if (u == "JOIN" || u == "UNION" || u == "GROUP" || u == "DISTINCT" || u == "INTERSECT" ||
        u == "EXCEPT" || u == "HAVING") {
      return false;
    }
    if (u == "FROM" && from == 0) from = k;
  }
  if (from == 0 || from + 1 >= tokens.size()) return false;
  const CToken& name = tokens[from + 1];
  // A bracketed or single-quoted name arrives as a "'" token, which is not plain, so it fails
  // here.
  if (!name.quotedName && !IsPlainName(name.text)) return false;
  // Anything but WHERE, ORDER, LIMIT or ";" after the name fails, which rejects "FROM a, b" and an
  // alias as in "FROM a x".
  if (from + 2 < tokens.size()) {
    const std::string& after = tokens[from + 2].upper;
    if (after != "WHERE" && after != "ORDER" && after != "LIMIT" && after != ";") return false;
  }
  *table = name.quotedName ? QuoteName(name.text) : name.text;
  return true;
}

bool SpellTableName(const std::string& text, std::string* table) {
  std::string name = text;
  while (!name.empty() && IsSpace(name.front())) name.erase(0, 1);
  while (!name.empty() && IsSpace(name.back())) name.pop_back();
  if (IsPlainName(name)) {
    *table = name;
    return true;
  }
  // A name of fewer than 3 characters cannot hold an opener, a character and a closer, so "[]"
  // fails.
  if (name.size() < 3) return false;
  const char open = name.front();
  const char close = name.back();
  if (!((open == '[' && close == ']') || (open == '"' && close == '"'))) return false;
  std::string inner = name.substr(1, name.size() - 2);
  if (open == '"') {
    // Only doubled quotes may stand inside.
    std::string plain;
    for (size_t i = 0; i < inner.size(); ++i) {
      if (inner[i] == '"') {
        if (i + 1 >= inner.size() || inner[i + 1] != '"') return false;
        ++i;
      }
      plain += inner[i];
    }
    inner = plain;
  } else if (inner.find(']') != std::string::npos) {
    return false;
  }
  if (inner.empty()) return false;
  // [name] is a case-blind quoted name: when plain, it folds like any plain
  // name.
  *table = (open == '[' && IsPlainName(inner)) ? inner : QuoteName(inner);
  return true;
}

}  // namespace velmora
