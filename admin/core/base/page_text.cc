/*
 * Fills template placeholders, either one name at a time or all of them in one left-to-right pass,
 * cuts the text between two markers, and percent-encodes the extension's path. Both fillers resume
 * their search past each inserted value, so a placeholder inside a value is never filled.
 */
#include "admin/core/base/page_text.h"

#include <algorithm>

namespace velmora {

void FillPlaceholder(std::string* text, std::string_view placeholder, std::string_view value) {
  if (placeholder.empty()) return;
  size_t pos = text->find(placeholder);
  while (pos != std::string::npos) {
    text->replace(pos, placeholder.size(), value);
    // Searching from pos + value.size() skips the value just inserted; with an empty value the
    // search resumes at pos itself.
    pos = text->find(placeholder, pos + value.size());
  }
}

void FillPlaceholders(std::string* text, std::span<const CPlaceholderValue> values) {
  // Room for every value once: a value may be a select of many thousand
  // options, and the text grown step by step would be copied at each step.
  size_t valuesSize = 0;
  for (const auto& value : values) valuesSize += value.second.size();
  std::string filled;
  filled.reserve(text->size() + valuesSize);
  size_t pos = 0;
  while (pos < text->size()) {
    const size_t brace = text->find('{', pos);
    if (brace == std::string::npos) break;
    filled.append(*text, pos, brace - pos);
    pos = brace;
    // At each brace the first pair whose name matches wins, so a name listed earlier that is a
    // prefix of a later one shadows it.
    const auto match = std::find_if(values.begin(), values.end(), [&](const auto& value) {
      return !value.first.empty() && text->compare(brace, value.first.size(), value.first) == 0;
    });
    // A brace that starts no known placeholder is copied alone and the scan resumes one character
    // later, so in "{{Title}" the inner placeholder is still filled.
    if (match == values.end()) {
      filled += '{';
      ++pos;
      continue;
    }
    filled += match->second;
    pos += match->first.size();
  }
  filled.append(*text, pos, std::string::npos);
  *text = std::move(filled);
}

std::string TextBetween(std::string_view text, std::string_view begin, std::string_view end) {
  const size_t start = text.find(begin);
  if (start == std::string_view::npos) return {};
  const size_t from = start + begin.size();
  const size_t stop = text.find(end, from);
  if (stop == std::string_view::npos) return {};
  return std::string(text.substr(from, stop - from));
}

std::string EncodeScriptUrl(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(path.size());
  for (const char c : path) {
    const unsigned char byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') ||
                       std::string_view("-._~/!$()*+,;=:@").find(c) != std::string_view::npos;
    if (plain) {
      encoded += c;
    } else {
      encoded += '%';
      // Each byte becomes two uppercase hex digits, high half first: a space (0x20) becomes "%20".
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

}  // namespace velmora
