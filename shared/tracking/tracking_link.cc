#include "shared/tracking/tracking_link.h"

#include <algorithm>
#include <charconv>

namespace velmora {

namespace {

struct NamedReference {
  std::string_view name;  // without "&" and ";"
  char character;
};
// The references an address in markup may hold. The lower-case forms are
// also read without their ";" when no letter, digit or "=" follows, as
// browsers read them in attribute values.
constexpr NamedReference kNamedReferences[] = {
    {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
    {"AMP", '&'}, {"LT", '<'}, {"GT", '>'}, {"QUOT", '"'},
};

bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUtf8(uint32_t code, std::string* out) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// A numeric reference at text[0] == '&', text[1] == '#': appends its
// character and returns the characters it spans; 0 when there is none.
size_t DecodeNumericReference(std::string_view text, std::string* out) {
  const bool hex = text.size() > 2 && (text[2] == 'x' || text[2] == 'X');
  size_t pos = hex ? 3 : 2;
  const size_t firstDigit = pos;
  uint32_t code = 0;
  for (; pos < text.size(); ++pos) {
    const int digit = hex ? HexValue(text[pos]) : (text[pos] >= '0' && text[pos] <= '9' ? text[pos] - '0' : -1);
    if (digit < 0) break;
    code = std::min<uint32_t>(code * (hex ? 16 : 10) + static_cast<uint32_t>(digit), 0x110000);
  }
  if (pos == firstDigit) return 0;
  if (pos < text.size() && text[pos] == ';') ++pos;
  AppendUtf8(code, out);
  return pos;
}

// A named reference at text[0] == '&': as above.
size_t DecodeNamedReference(std::string_view text, std::string* out) {
  for (const NamedReference& reference : kNamedReferences) {
    const std::string_view rest = text.substr(1);
    if (rest.substr(0, reference.name.size()) != reference.name) continue;
    const size_t end = 1 + reference.name.size();
    const bool semicolon = end < text.size() && text[end] == ';';
    const bool lowerCase = reference.name.front() >= 'a';
    const bool bareAllowed = reference.name != "apos" && lowerCase &&
                             (end == text.size() || (!IsAsciiAlnum(text[end]) && text[end] != '='));
    if (!semicolon && !bareAllowed) continue;
    out->push_back(reference.character);
    return semicolon ? end + 1 : end;
  }
  return 0;
}

// The target up to its fragment, references decoded for a markup value,
// tabs and line breaks dropped.
void AppendAddressPart(std::string_view target, LinkTarget form, std::string* out) {
  const std::string_view special = form == LinkTarget::kMarkupValue ? "#\t\n\r&" : "#\t\n\r";
  for (size_t i = 0; i < target.size();) {
    const size_t next = target.find_first_of(special, i);
    out->append(target.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i));
    if (next == std::string_view::npos || target[next] == '#') return;
    i = next + 1;
    if (target[next] != '&') continue;  // a tab or line break is dropped
    const std::string_view rest = target.substr(next);
    const size_t used = rest.size() > 1 && rest[1] == '#' ? DecodeNumericReference(rest, out)
                                                         : DecodeNamedReference(rest, out);
    if (used == 0) {
      out->push_back('&');
      continue;
    }
    i = next + used;
    // A reference may stand for "#", "\t" and the like too.
    const char decoded = out->back();
    if (decoded == '#') {
      out->pop_back();
      return;
    }
    if (decoded == '\t' || decoded == '\n' || decoded == '\r') out->pop_back();
  }
}

// Decodes the %XX escapes of text[from, end) in place.
void PercentDecodeTail(std::string* text, size_t from) {
  size_t write = from;
  for (size_t read = from; read < text->size(); ++read) {
    char c = (*text)[read];
    if (c == '%' && read + 2 < text->size() && HexValue((*text)[read + 1]) >= 0 &&
        HexValue((*text)[read + 2]) >= 0) {
      c = static_cast<char>(HexValue((*text)[read + 1]) * 16 + HexValue((*text)[read + 2]));
      read += 2;
    }
    (*text)[write++] = c;
  }
  text->resize(write);
}

void AppendCanonical(std::string_view target, LinkTarget form, std::string* out) {
  const size_t start = out->size();
  AppendAddressPart(target, form, out);
  PercentDecodeTail(out, start);
  while (out->size() > start && static_cast<unsigned char>(out->back()) <= 0x20) out->pop_back();
}

// Whether `target` is its own canonical form, as most are: nothing to
// decode or drop, no fragment, no blank or control character at the end.
bool IsCanonical(std::string_view target, LinkTarget form) {
  constexpr std::string_view kSpecial = "%#\t\n\r";
  if (target.find_first_of(kSpecial) != std::string_view::npos) return false;
  if (form == LinkTarget::kMarkupValue && target.find('&') != std::string_view::npos) return false;
  return target.empty() || static_cast<unsigned char>(target.back()) > 0x20;
}

// Reused by every signature of the thread, so signing allocates nothing
// once the thread has seen its longest target.
std::string& CanonicalScratch() {
  thread_local std::string scratch;
  return scratch;
}

}  // namespace

CTrackingInfix::CTrackingInfix(std::string_view verb, const CTrackingIds& ids) {
  char* const end = m_text + sizeof m_text;
  char* out = std::copy(verb.begin(), verb.end(), m_text);
  *out++ = '?';
  for (const int32_t id : {ids.lZoneId, ids.lCampId, ids.lOrderId, ids.lBannerId}) {
    out = std::to_chars(out, end, id).ptr;
    *out++ = '/';
  }
  m_size = static_cast<size_t>(out - m_text);
}

CTrackingLinkSigner::CTrackingLinkSigner(std::string_view key) : m_mac(key) {}

void CTrackingLinkSigner::Sign(std::string_view infix, std::string_view target, LinkTarget form,
                               char (&signature)[kLinkSignatureChars + 1]) const {
  if (IsCanonical(target, form)) {
    m_mac.SignShort({infix, target}, signature);
  } else {
    std::string& canonical = CanonicalScratch();
    canonical.clear();
    AppendCanonical(target, form, &canonical);
    m_mac.SignShort({infix, canonical}, signature);
  }
}

void CTrackingLinkSigner::AppendSignature(std::string_view infix, std::string_view target, LinkTarget form,
                                          std::string* out) const {
  char signature[kLinkSignatureChars + 1];
  Sign(infix, target, form, signature);
  out->append(signature, kLinkSignatureChars);
}

bool CTrackingLinkSigner::Verify(std::string_view infix, std::string_view target,
                                 std::string_view signature) const {
  if (signature.size() != kLinkSignatureChars) return false;
  char expected[kLinkSignatureChars + 1];
  Sign(infix, target, LinkTarget::kAddress, expected);
  return CHmacSha256::SameShortMac(expected, signature);
}

std::string CanonicalLinkTarget(std::string_view target, LinkTarget form) {
  std::string canonical;
  AppendCanonical(target, form, &canonical);
  return canonical;
}

}  // namespace velmora
