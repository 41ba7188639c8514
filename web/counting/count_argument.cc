#include "web/counting/count_argument.h"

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
    if (magnitude > int64_t{INT32_MAX} + 1) return false;
  }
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
  const std::string_view text = raw.substr(0, raw.find('\0'));
  size_t pos = 0;
  if (!ReadNumberAndSlash(text, &pos, &argument->lZoneId) ||
      !ReadNumberAndSlash(text, &pos, &argument->lCampId) ||
      !ReadNumberAndSlash(text, &pos, &argument->lOrderId) ||
      !ReadNumberAndSlash(text, &pos, &argument->lBannerId)) {
    return false;
  }
  SkipWhiteSpace(text, &pos);
  size_t end = pos;
  while (end < text.size() && !IsWhiteSpace(text[end])) ++end;
  if (end == pos) return false;
  argument->target.assign(text.substr(pos, end - pos));
  return true;
}

}  // namespace velmora
