/*
 * Reads a counting argument by hand the way sscanf reads four "%ld/" numbers, a signature bounded
 * by "/" and a target bounded by white space, and judges whether a target may be redirected to.
 * The helpers advance one shared position through the text, so ParseCountArgument calls them in
 * field order and each read starts where the last stopped. The results are views into the caller's
 * text, which must outlive them.
 */
#include "web/counting/count_argument.h"

#include "platform/text/ascii_text.h"

namespace velmora {

namespace {

// The white space of the C locale, as scanf skips it.
bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void SkipWhiteSpace(std::string_view text, size_t* pos) {
  while (*pos < text.size() && IsWhiteSpace(text[*pos])) ++*pos;
}

// One "%ld": white space, an optional sign, at least one digit.
bool ReadNumber(std::string_view text, size_t* pos, int32_t* value) {
  SkipWhiteSpace(text, pos);
  bool negative = false;
  if (*pos < text.size() && (text[*pos] == '+' || text[*pos] == '-')) negative = text[(*pos)++] == '-';
  const size_t firstDigit = *pos;
  int64_t magnitude = 0;
  while (*pos < text.size() && text[*pos] >= '0' && text[*pos] <= '9') {
    magnitude = magnitude * 10 + (text[(*pos)++] - '0');
    // The bound is INT32_MAX + 1 so that "-2147483648" can be read, and stopping here keeps a long
    // run of digits from overflowing the 64-bit total. "2147483648" passes this check and is
    // refused below because it is positive.
    if (magnitude > int64_t{INT32_MAX} + 1) return false;
  }
  // A sign with no digit after it, as in "+/", reads nothing.
  if (*pos == firstDigit) return false;
  const int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT32_MAX) return false;
  *value = static_cast<int32_t>(signedValue);
  return true;
}

bool ReadNumberAndSlash(std::string_view text, size_t* pos, int32_t* value) {
  if (!ReadNumber(text, pos, value)) return false;
  if (*pos >= text.size() || text[*pos] != '/') return false;
  ++*pos;
  return true;
}

}  // namespace

bool ParseCountArgument(std::string_view raw, CCountArgument* argument) {
  // A zero byte ends the text, so "t\0hidden" yields the target "t".
  const std::string_view text = raw.substr(0, raw.find('\0'));
  size_t pos = 0;
  CTrackingIds& ids = argument->ids;
  if (!ReadNumberAndSlash(text, &pos, &ids.lZoneId) || !ReadNumberAndSlash(text, &pos, &ids.lCampId) ||
      !ReadNumberAndSlash(text, &pos, &ids.lOrderId) || !ReadNumberAndSlash(text, &pos, &ids.lBannerId)) {
    return false;
  }
  const size_t signatureEnd = text.find('/', pos);
  // An empty signature, as in "42//t", is refused.
  if (signatureEnd == std::string_view::npos || signatureEnd == pos) return false;
  argument->signature = text.substr(pos, signatureEnd - pos);
  pos = signatureEnd + 1;
  SkipWhiteSpace(text, &pos);
  size_t end = pos;
  while (end < text.size() && !IsWhiteSpace(text[end])) ++end;
  if (end == pos) return false;
  argument->target = text.substr(pos, end - pos);
  return true;
}

bool IsRedirectTarget(std::string_view target) {
  const auto startsWithNoCase = [&](std::string_view prefix) {
    return target.size() >= prefix.size() && EqualsNoCase(target.substr(0, prefix.size()), prefix);
  };
  if (startsWithNoCase("http://") || startsWithNoCase("https://")) return true;
  if (target.empty() || target[0] != '/') return false;
  // A lone "/" is accepted as the site root.
  return target.size() == 1 || (target[1] != '/' && target[1] != '\\');
}

}  // namespace velmora
