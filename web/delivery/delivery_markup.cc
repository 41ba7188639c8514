#include "web/delivery/delivery_markup.h"

#include "platform/text/ascii_text.h"
#include "platform/text/html_text.h"

namespace velmora {

namespace {

// True when `text` at `pos` starts with `lowerWord`, compared without
// regard to case.
bool StartsWithNoCase(std::string_view text, size_t pos, std::string_view lowerWord) {
  if (text.size() - pos < lowerWord.size()) return false;
  for (size_t i = 0; i < lowerWord.size(); ++i) {
    if (LowerAscii(text[pos + i]) != lowerWord[i]) return false;
  }
  return true;
}

// Replaces every `lowerWord` (any case) in `text` by `replacement`.
std::string ReplaceNoCase(std::string_view text, std::string_view lowerWord,
                          std::string_view replacement) {
  std::string result;
  result.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    if (StartsWithNoCase(text, pos, lowerWord)) {
      result.append(replacement);
      pos += lowerWord.size();
    } else {
      result += text[pos++];
    }
  }
  return result;
}

}  // namespace

std::string InsertLinkTarget(std::string_view markup, std::string_view target) {
  if (target.empty() || target == "~") return std::string(markup);
  const std::string attribute = " target=\"" + HtmlEscape(target) + "\"";
  // The lower-case copy stays aligned with the source: insertions go into
  // the result only, and the search moves through the source.
  const std::string lower = ToLowerAscii(markup);
  std::string result;
  result.reserve(markup.size() + attribute.size() * 4);
  size_t done = 0;  // markup before this offset is in the result
  for (size_t open = lower.find("<a"); open != std::string::npos; open = lower.find("<a", done)) {
    const size_t close = lower.find('>', open);
    if (close == std::string::npos) break;
    result.append(markup.substr(done, close - done));
    if (std::string_view(lower).substr(open, close - open).find("target=") == std::string_view::npos) {
      result.append(attribute);
    }
    result += '>';
    done = close + 1;
  }
  result.append(markup.substr(done));
  return result;
}

std::string EscapeForScript(std::string_view markup) {
  std::string escaped;
  escaped.reserve(markup.size() + markup.size() / 8);
  for (size_t i = 0; i < markup.size(); ++i) {
    const char c = markup[i];
    switch (c) {
      case '\t': escaped += ' '; break;
      case '\'': escaped += "\\'"; break;
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\r':
        if (i + 1 < markup.size() && markup[i + 1] == '\n') {
          ++i;  // a CR LF pair is dropped
        } else {
          escaped += "\\r";
        }
        break;
      default: escaped += c; break;
    }
  }
  escaped = ReplaceNoCase(escaped, "<script", "<SCR'+'IPT");
  return ReplaceNoCase(escaped, "</script", "</SCR'+'IPT");
}

}  // namespace velmora
