#include "service/selection/banner_markup.h"

#include <algorithm>
#include <cstring>

#include "platform/text/ascii_text.h"
#include "shared/random/random_source.h"

namespace velmora {

namespace {

constexpr std::string_view kCorvane = "/corvane.dll?";
constexpr size_t kPlaceholderWidth = 10;
constexpr uint64_t kTenDigits = 10000000000ULL;  // 10^10

bool IsAsciiLetter(char c) { return LowerAscii(c) >= 'a' && LowerAscii(c) <= 'z'; }

// `text` equals `lowered` (already lower case) without regard to ASCII case.
bool EqualsLowered(std::string_view text, std::string_view lowered) {
  if (text.size() != lowered.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (LowerAscii(text[i]) != lowered[i]) return false;
  }
  return true;
}

// The first position at or after `from` where `lowered` (lower case)
// matches `text` without regard to ASCII case. When the needle ends in a
// character without case (attributes end in "="), that character is found
// with memchr and the rest compared behind it.
size_t FindNoCase(std::string_view text, std::string_view lowered, size_t from) {
  const size_t n = lowered.size();
  if (n == 0 || text.size() < n || from > text.size() - n) return std::string_view::npos;
  const char last = lowered.back();
  if (IsAsciiLetter(last)) {
    for (size_t i = from; i + n <= text.size(); ++i) {
      if (EqualsLowered(text.substr(i, n), lowered)) return i;
    }
    return std::string_view::npos;
  }
  for (size_t pos = from + n - 1; pos < text.size(); ++pos) {
    const void* hit = std::memchr(text.data() + pos, last, text.size() - pos);
    if (hit == nullptr) break;
    pos = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    const size_t start = pos + 1 - n;
    if (EqualsLowered(text.substr(start, n - 1), lowered.substr(0, n - 1))) return start;
  }
  return std::string_view::npos;
}

// Writes `value` as exactly `width` digits, zero-padded on the left.
void PutDigits(uint64_t value, char* out, size_t width) {
  for (size_t i = width; i > 0; --i) {
    out[i - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// The fraction digits of r / 32767 as printf's "%.10f" shows them, with
// trailing zeros dropped and the rest padded on the left with zeros to ten
// characters: 16383 gives 4999847407, 3321 (0.1013519700) gives 0010135197.
// Integer rounding equals printf's here: 32767 is odd, so no quotient lies
// exactly halfway, and none lies closer to halfway than a double can tell.
void PutRandomFraction(int r, char* out) {
  uint64_t scaled = (static_cast<uint64_t>(r) * kTenDigits * 2 + kRandMax) / (2 * kRandMax);
  scaled %= kTenDigits;  // 32767 / 32767 = 1.0000000000 has no fraction digits
  while (scaled != 0 && scaled % 10 == 0) scaled /= 10;
  PutDigits(scaled, out, kPlaceholderWidth);
}

void MakeReplacement(std::string_view name, uint32_t value, char* out) {
  if (EqualsNoCase(name, "Counter")) {
    PutDigits(value, out, kPlaceholderWidth);
  } else if (EqualsNoCase(name, "Rnd")) {
    PutRandomFraction(GetRandomSource().Rand(), out);
  } else {
    std::memset(out, '0', kPlaceholderWidth);
  }
}

// Whether `needle` occurs at position `at` of the text written + rest.
bool MatchesAcross(std::string_view written, std::string_view rest, size_t at,
                   std::string_view needle) {
  for (size_t i = 0; i < needle.size(); ++i) {
    const size_t pos = at + i;
    char c;
    if (pos < written.size()) {
      c = written[pos];
    } else if (pos - written.size() < rest.size()) {
      c = rest[pos - written.size()];
    } else {
      return false;
    }
    if (c != needle[i]) return false;
  }
  return true;
}

// After a replacement written at `replaced` of `written`, the first new
// occurrence of the needle, if any, must overlap the replacement: nothing in
// front of it matched before, the replacement holds no "{", and the rest
// behind it is unchanged. So only the needle's length in front of it needs
// looking at. For the names in use ("Counter", "Rnd") ten digits can never
// complete a match and this finds nothing; it keeps the result identical to
// searching from the beginning for any name.
size_t FindOverlapping(std::string_view written, std::string_view rest, size_t replaced,
                       std::string_view needle) {
  const size_t first = replaced + 1 >= needle.size() ? replaced + 1 - needle.size() : 0;
  for (size_t at = first; at < replaced; ++at) {
    if (written[at] == '{' && MatchesAcross(written, rest, at, needle)) return at;
  }
  return std::string_view::npos;
}

// The link up to its target: imageSource + "/corvane.dll?" + infix +
// signature + "/".
void AppendLinkPrefix(std::string* out, const CLinkWriter& links, std::string_view infix,
                      std::string_view target, LinkTarget form) {
  out->append(links.imageSource).append(kCorvane).append(infix);
  links.signer.AppendSignature(infix, target, form, out);
  out->push_back('/');
}

bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A double quote followed (after white space) by "+" or "&" closes a
// script string being concatenated rather than opening a quoted value.
bool ClosesScriptString(std::string_view markup, size_t afterQuote) {
  while (afterQuote < markup.size() && IsWhiteSpace(markup[afterQuote])) ++afterQuote;
  return afterQuote < markup.size() && (markup[afterQuote] == '+' || markup[afterQuote] == '&');
}

// Deletes every occurrence of `what`, left to right, in one pass.
void RemoveAll(std::string* text, std::string_view what) {
  size_t read = text->find(what);
  if (read == std::string::npos) return;
  size_t write = read;
  while (read != std::string::npos) {
    read += what.size();
    const size_t next = text->find(what, read);
    const size_t end = next == std::string::npos ? text->size() : next;
    std::memmove(text->data() + write, text->data() + read, end - read);
    write += end - read;
    read = next;
  }
  text->resize(write);
}

// Runs a text through a series of steps, each writing into the buffer the
// current text is not in, so two buffers serve any number of steps and
// reused buffers keep their capacity.
class CTextSteps {
 public:
  CTextSteps(std::string_view source, std::string* result, std::string* scratch)
      : m_current(source), m_result(result), m_scratch(scratch) {}

  std::string_view Current() const { return m_current; }

  template <typename Step>
  void Apply(Step&& step) {
    std::string* target = m_in == kInResult ? m_scratch : m_result;
    step(m_current, target);
    m_current = *target;
    m_in = target == m_result ? kInResult : kInScratch;
  }

  // Leaves the current text in *result.
  void Finish() {
    if (m_in == kInScratch) {
      m_result->swap(*m_scratch);
    } else if (m_in == kInSource) {
      m_result->assign(m_current);
    }
  }

 private:
  enum Where { kInSource, kInResult, kInScratch };
  std::string_view m_current;
  std::string* m_result;
  std::string* m_scratch;
  Where m_in = kInSource;
};

// The placeholder steps shared by the markup and the click address.
void FillPlaceholders(CTextSteps& steps, CPlaceholderCounter& placeholderCounter) {
  if (steps.Current().find("{Counter") != std::string_view::npos) {
    const uint32_t value = placeholderCounter.Next();
    steps.Apply([value](std::string_view text, std::string* out) {
      FillPlaceholder(text, "Counter", value, out);
    });
  }
  if (steps.Current().find("{Rnd") != std::string_view::npos) {
    steps.Apply([](std::string_view text, std::string* out) { FillPlaceholder(text, "Rnd", 0, out); });
  }
}

std::string& Scratch() {
  thread_local std::string scratch;
  return scratch;
}

}  // namespace

void FillPlaceholder(std::string_view text, std::string_view name, uint32_t value,
                     std::string* out) {
  char replacement[kPlaceholderWidth];
  MakeReplacement(name, value, replacement);
  std::string needle;
  needle.reserve(name.size() + 1);
  needle.append(1, '{').append(name);

  out->clear();
  std::string_view rest = text;
  size_t replaced = std::string::npos;  // where in *out the last replacement starts
  for (;;) {
    size_t close;
    const size_t overlapping = replaced == std::string::npos
                                   ? std::string::npos
                                   : FindOverlapping(*out, rest, replaced, needle);
    if (overlapping != std::string::npos) {
      const size_t nameEnd = overlapping + needle.size();
      close = rest.find('}', nameEnd > out->size() ? nameEnd - out->size() : 0);
      if (close == std::string_view::npos) break;
      out->resize(overlapping);
    } else {
      const size_t at = rest.find(needle);
      if (at == std::string_view::npos) break;
      close = rest.find('}', at + needle.size());
      if (close == std::string_view::npos) break;
      out->append(rest.substr(0, at));
    }
    replaced = out->size();
    out->append(replacement, kPlaceholderWidth);
    rest.remove_prefix(close + 1);
  }
  out->append(rest);
}

void WrapAttributeValues(std::string_view markup, std::string_view attribute, const CLinkWriter& links,
                         std::string_view infix, std::string* out) {
  out->clear();
  const std::string lowered = ToLowerAscii(attribute);

  size_t copied = 0;  // markup[0, copied) is in *out
  for (size_t at = FindNoCase(markup, lowered, 0); at != std::string_view::npos;) {
    const size_t v = at + lowered.size();
    size_t start;
    size_t end;
    if (v < markup.size() && markup[v] == '"' && !ClosesScriptString(markup, v + 1)) {
      start = v + 1;
      end = markup.find('"', start);
    } else {
      start = v;
      end = markup.find_first_of(" >", start);
    }
    if (end != std::string_view::npos) {
      out->append(markup.substr(copied, start - copied));
      AppendLinkPrefix(out, links, infix, markup.substr(start, end - start), LinkTarget::kMarkupValue);
      copied = start;
    }
    // The search goes on from the value, behind any prefix just inserted.
    at = FindNoCase(markup, lowered, start);
  }
  out->append(markup.substr(copied));
}

void WrapTrackingLinks(std::string_view markup, int kind, const CLinkWriter& links, std::string_view infix,
                       std::string* out) {
  if ((kind & kLinkKindImage) != 0) {
    WrapAttributeValues(markup, "src=", links, infix, out);
  } else if ((kind & kLinkKindClick) != 0) {
    WrapAttributeValues(markup, "href=", links, infix, out);
    if (out->find("clickthru=") != std::string::npos) {
      // "{redir}" goes before the wrapping, so that each signature covers
      // its value as it is served.
      std::string withoutRedir(markup);
      RemoveAll(&withoutRedir, "{redir}");
      WrapAttributeValues(withoutRedir, "clickthru=", links, infix, out);
    }
  } else {
    out->clear();
  }
  if (out->empty()) out->assign(markup);
}

void PrepareServedBanner(const CBannerTexts& banner, const CTrackingIds& ids,
                         int32_t lContextTypes, const CLinkWriter& links,
                         CPlaceholderCounter& placeholderCounter, CBannerReply& reply) {
  const bool routeImages = (banner.lBannerFlagId & qvBannerFlagImage) != 0;
  const bool routeClicks = (banner.lBannerFlagId & qvBannerFlagClickThrough) != 0;

  if ((lContextTypes & qvContextTypeHtml) == 0 || banner.html.empty()) {
    reply.html.clear();
  } else {
    CTextSteps steps(banner.html, &reply.html, &Scratch());
    FillPlaceholders(steps, placeholderCounter);
    if (routeClicks) {
      const CTrackingInfix infix = CTrackingInfix::Click(ids);
      steps.Apply([&](std::string_view text, std::string* out) {
        WrapTrackingLinks(text, kLinkKindClick, links, infix.View(), out);
      });
    }
    if (routeImages) {
      const CTrackingInfix infix = CTrackingInfix::Image(ids);
      steps.Apply([&](std::string_view text, std::string* out) {
        WrapTrackingLinks(text, kLinkKindImage, links, infix.View(), out);
      });
    }
    steps.Finish();
  }

  if ((lContextTypes & qvContextTypeImage) != 0) {
    reply.image.clear();
    if (!banner.imageUrl.empty() && routeImages) {
      AppendLinkPrefix(&reply.image, links, CTrackingInfix::Image(ids).View(), banner.imageUrl,
                       LinkTarget::kAddress);
    }
    reply.image.append(banner.imageUrl);
  }

  if ((lContextTypes & qvContextTypeRedir) != 0) {
    if (banner.redirUrl.empty()) {
      reply.redir.clear();
    } else {
      CTextSteps steps(banner.redirUrl, &reply.redir, &Scratch());
      FillPlaceholders(steps, placeholderCounter);
      if (routeClicks) {
        const CTrackingInfix infix = CTrackingInfix::Click(ids);
        steps.Apply([&](std::string_view text, std::string* out) {
          out->clear();
          AppendLinkPrefix(out, links, infix.View(), text, LinkTarget::kAddress);
          out->append(text);
        });
      }
      steps.Finish();
    }
  }
}

}  // namespace velmora
