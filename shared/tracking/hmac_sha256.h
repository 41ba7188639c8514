// HMAC-SHA256 (RFC 2104) with the key's inner and outer states computed
// once: each message then costs three SHA-256 blocks for a short message,
// and nothing is allocated. SHA-256 is OpenSSL's, which uses the CPU's SHA
// instructions where there are any (about a quarter of a microsecond per
// tracking link, four times less than a portable SHA-256).
//
// Thread-safe after construction: signing only reads the key states.
#ifndef VELMORA_SHARED_TRACKING_HMAC_SHA256_H_
#define VELMORA_SHARED_TRACKING_HMAC_SHA256_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace velmora {

class CHmacSha256 {
 public:
  static constexpr size_t kMacBytes = 32;
  // The short form that links and cookies carry: the first 16 bytes of the
  // MAC in base64url without padding.
  static constexpr size_t kShortMacChars = 22;
  using ShortMac = char[kShortMacChars + 1];  // with a terminating zero

  explicit CHmacSha256(std::string_view key);
  CHmacSha256(const CHmacSha256&) = default;
  CHmacSha256& operator=(const CHmacSha256&) = default;

  // The MAC of the concatenation of `pieces`.
  void Sign(std::initializer_list<std::string_view> pieces, uint8_t (&mac)[kMacBytes]) const;
  // The short form of the MAC of the concatenation of `pieces`.
  void SignShort(std::initializer_list<std::string_view> pieces, ShortMac& text) const;
  // True when `given` is `expected`; every character is compared, so the
  // time tells nothing of where they differ.
  static bool SameShortMac(const ShortMac& expected, std::string_view given);

 private:
  // A SHA256_CTX, kept opaque so that users do not see OpenSSL.
  struct alignas(8) State {
    unsigned char bytes[112];
  };
  State m_inner;  // after the key xor ipad
  State m_outer;  // after the key xor opad
};

}  // namespace velmora

#endif  // VELMORA_SHARED_TRACKING_HMAC_SHA256_H_
