#include "platform/text/html_text.h"

#include <array>

namespace velmora {

namespace {

// The bytes HTML escaping replaces, looked up by value: a page's option
// texts run to millions of bytes, and searching the five for each byte cost
// more than copying it.
constexpr std::array<bool, 256> kHtmlSpecial = [] {
  std::array<bool, 256> special{};
  for (const char c : std::string_view("&<>\"'")) special[static_cast<unsigned char>(c)] = true;
  return special;
}();

}  // namespace

std::string HtmlEscape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  AppendHtmlEscaped(&escaped, text);
  return escaped;
}

void AppendHtmlEscaped(std::string* out, std::string_view text) {
  // Runs without a special character go in whole: most texts have none.
  size_t runStart = 0;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    if (!kHtmlSpecial[static_cast<unsigned char>(text[pos])]) continue;
    out->append(text, runStart, pos - runStart);
    switch (text[pos]) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      case '"': *out += "&quot;"; break;
      default: *out += "&#39;"; break;
    }
    runStart = pos + 1;
  }
  out->append(text, runStart, std::string_view::npos);
}

}  // namespace velmora
