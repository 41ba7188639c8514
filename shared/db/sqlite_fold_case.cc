#include "shared/db/sqlite_fold_case.h"

#include <locale.h>
#include <wctype.h>

#include "platform/text/utf8_text.h"

namespace velmora {
namespace {

// C.UTF-8 lowers every letter the C library knows, as PostgreSQL's lower()
// does in a UTF-8 locale; the C library builds it in, so it is always there.
locale_t FoldLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

// Past every code point: where a byte that starts no character sorts.
constexpr char32_t kStrayByteBase = 0x110000;

// The folded character at *pos of `text`, which moves past it.
char32_t NextFolded(std::string_view text, size_t* pos) {
  char32_t c = 0;
  const size_t length = DecodeUtf8(text, *pos, &c);
  if (length == 0) return kStrayByteBase + static_cast<unsigned char>(text[(*pos)++]);
  *pos += length;
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  const locale_t locale = FoldLocale();
  return locale != static_cast<locale_t>(nullptr) ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale))
                                                  : c;
}

int CompareCollated(void* /*unused*/, int aBytes, const void* a, int bBytes, const void* b) {
  return CompareFoldedCase(std::string_view(static_cast<const char*>(a), static_cast<size_t>(aBytes)),
                           std::string_view(static_cast<const char*>(b), static_cast<size_t>(bBytes)));
}

}  // namespace

int CompareFoldedCase(std::string_view a, std::string_view b) {
  size_t atA = 0, atB = 0;
  while (atA < a.size() && atB < b.size()) {
    const char32_t left = NextFolded(a, &atA);
    const char32_t right = NextFolded(b, &atB);
    if (left != right) return left < right ? -1 : 1;
  }
  // The one with characters left comes after.
  return (atA < a.size()) - (atB < b.size());
}

int RegisterFoldCaseCollation(sqlite3* db) {
  return sqlite3_create_collation_v2(db, kFoldCaseCollation, SQLITE_UTF8, nullptr, CompareCollated, nullptr);
}

}  // namespace velmora
