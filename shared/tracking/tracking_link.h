// Tracking links: the addresses the service writes into a banner so that an
// image load or a click reaches the counting extension Corvane first, and
// their signature. A link is
//
//   ImageSource "/corvane.dll?" Verb "?" ZoneId "/" CampId "/" OrderId "/" BannerId "/"
//       Signature "/" Target
//
// e.g. http://ads.example/corvane.dll?AddClickCount?3/17/5/42/Xm1v...22.../http://a.example/
// Verb is AddImageCount or AddClickCount, the ids are signed decimals and
// the target is the banner's address exactly as stored, so the link stays
// readable. The signature is the first 16 bytes of HMAC-SHA256 over
// Verb "?" ZoneId "/" CampId "/" OrderId "/" BannerId "/" followed by the
// canonical target (below), keyed with the installation's key
// (tracking_link_key.h), written in base64url without padding: 22
// characters. Corvane counts and redirects only for a link whose signature
// holds, so nobody can count for ids or redirect to a target the service
// did not write.
//
// The canonical target is the target as the browser will send it back,
// without the differences that the way back brings: a target that stands in
// markup (an href= or src= value) has its character references decoded
// (&amp; &lt; &gt; &quot; &apos; and numeric ones), as the browser does;
// then, on both sides, tabs and line breaks are dropped (the browser drops
// them from addresses), the text is cut at "#" (the fragment never reaches
// the server), %XX escapes are decoded (the browser escapes blanks, quotes
// and bytes above 0x7E on the way) and blanks and control characters at
// the end are dropped. A target that a script builds at run time cannot be
// signed: its link does not count.
#ifndef VELMORA_SHARED_TRACKING_TRACKING_LINK_H_
#define VELMORA_SHARED_TRACKING_TRACKING_LINK_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/tracking/hmac_sha256.h"

namespace velmora {

inline constexpr std::string_view kImageCountVerb = "AddImageCount";
inline constexpr std::string_view kClickCountVerb = "AddClickCount";
inline constexpr size_t kLinkSignatureChars = CHmacSha256::kShortMacChars;

// The four identifiers a tracking link carries, in link order.
struct CTrackingIds {
  int32_t lZoneId = 0;
  int32_t lCampId = 0;
  int32_t lOrderId = 0;
  int32_t lBannerId = 0;
};

// Verb "?" ZoneId "/" CampId "/" OrderId "/" BannerId "/", formatted on the
// stack.
class CTrackingInfix {
 public:
  CTrackingInfix(std::string_view verb, const CTrackingIds& ids);
  static CTrackingInfix Image(const CTrackingIds& ids) { return CTrackingInfix(kImageCountVerb, ids); }
  static CTrackingInfix Click(const CTrackingIds& ids) { return CTrackingInfix(kClickCountVerb, ids); }
  std::string_view View() const { return std::string_view(m_text, m_size); }

 private:
  char m_text[80] = {};  // 13 + 1 + 4 * 12 characters at most
  size_t m_size = 0;
};

// Where a target comes from: an address used as it is, or an attribute
// value in markup, which the browser reads with its character references
// decoded.
enum class LinkTarget { kAddress, kMarkupValue };

// Writes the signature of a link. An interface so that the markup's tests
// can see which text is signed.
class ILinkSigner {
 public:
  virtual ~ILinkSigner() = default;
  // Appends the signature of the link (infix, target) to *out.
  virtual void AppendSignature(std::string_view infix, std::string_view target, LinkTarget form,
                               std::string* out) const = 0;
};

class CTrackingLinkSigner final : public ILinkSigner {
 public:
  // `key`: the installation's key, any length (tracking_link_key.h).
  explicit CTrackingLinkSigner(std::string_view key);

  void AppendSignature(std::string_view infix, std::string_view target, LinkTarget form,
                       std::string* out) const override;
  // True when `signature` is the signature of the link (infix, target) as
  // the browser sent it back. Compares in constant time.
  bool Verify(std::string_view infix, std::string_view target, std::string_view signature) const;

 private:
  void Sign(std::string_view infix, std::string_view target, LinkTarget form,
            char (&signature)[kLinkSignatureChars + 1]) const;

  CHmacSha256 m_mac;
};

// The canonical target described above, for tests and tools.
std::string CanonicalLinkTarget(std::string_view target, LinkTarget form);

}  // namespace velmora

#endif  // VELMORA_SHARED_TRACKING_TRACKING_LINK_H_
