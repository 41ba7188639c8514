/*
 * Computes HMAC-SHA256 by hashing the block-sized key, xored with each pad, into an inner and an
 * outer SHA-256 state once, in the constructor. Sign copies both states by value and continues
 * them: first with the message, then with the inner digest. SignShort writes the first 16 bytes of
 * that MAC as 22 base64url characters, and SameShortMac compares two such texts. Each opaque State
 * holds an OpenSSL SHA256_CTX, reached through Context.
 */
#include "shared/tracking/hmac_sha256.h"

// The one-block SHA-256 calls are the ones that copy a state as a plain
// struct; the EVP interface would allocate for every copy.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <cstring>
#include <new>

namespace velmora {

namespace {

constexpr size_t kBlockBytes = 64;

// If OpenSSL's context outgrew State's 112 bytes, the build fails here instead of the context
// writing past m_inner.
static_assert(sizeof(SHA256_CTX) <= 112, "a SHA256_CTX fits the opaque state");

// The context in an opaque state's bytes (a plain struct, so copying the
// bytes copies the context).
template <typename State>
SHA256_CTX* Context(State* state) {
  return std::launder(reinterpret_cast<SHA256_CTX*>(state->bytes));
}

}  // namespace

CHmacSha256::CHmacSha256(std::string_view key) {
  uint8_t block[kBlockBytes] = {};
  // A key longer than a block is replaced by its 32-byte digest. A shorter key is used as it is.
  // Either way the rest of the block stays zero; for example, "Jefe" gives 4 key bytes and then 60
  // zeros.
  if (key.size() > kBlockBytes) {
    SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), block);
  } else {
    std::memcpy(block, key.data(), key.size());
  }
  uint8_t pad[kBlockBytes];
  for (size_t i = 0; i < kBlockBytes; ++i) pad[i] = block[i] ^ 0x36;
  SHA256_Init(Context(&m_inner));
  SHA256_Update(Context(&m_inner), pad, sizeof pad);
  for (size_t i = 0; i < kBlockBytes; ++i) pad[i] = block[i] ^ 0x5C;
  SHA256_Init(Context(&m_outer));
  SHA256_Update(Context(&m_outer), pad, sizeof pad);
  // Both states now hold what they need, so the key-derived bytes are wiped from the stack.
  std::memset(block, 0, sizeof block);
  std::memset(pad, 0, sizeof pad);
}

void CHmacSha256::Sign(std::initializer_list<std::string_view> pieces, uint8_t (&mac)[kMacBytes]) const {
  // The member states are only copied, never advanced, which is why Sign can be const and can run
  // on several threads at once.
  State state = m_inner;
  for (const std::string_view piece : pieces) SHA256_Update(Context(&state), piece.data(), piece.size());
  uint8_t inner[kMacBytes];
  SHA256_Final(inner, Context(&state));
  state = m_outer;
  SHA256_Update(Context(&state), inner, sizeof inner);
  SHA256_Final(mac, Context(&state));
}

void CHmacSha256::SignShort(std::initializer_list<std::string_view> pieces, ShortMac& text) const {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  constexpr size_t kShortBytes = 16;
  uint8_t mac[kMacBytes];
  Sign(pieces, mac);
  size_t written = 0;
  uint32_t bits = 0;
  int pending = 0;
  // Sixteen bytes are 128 bits. Each byte adds 8 pending bits and each character takes 6, so the
  // loop writes 21 characters and leaves 2 bits; pending never exceeds 13, so the uint32_t holds
  // them.
  for (size_t i = 0; i < kShortBytes; ++i) {
    bits = (bits << 8) | mac[i];
    pending += 8;
    while (pending >= 6) {
      pending -= 6;
      text[written++] = kAlphabet[(bits >> pending) & 0x3F];
    }
  }
  // The last 2 bits, shifted up by 4, become the 22nd character, which fills kShortMacChars
  // exactly.
  if (pending > 0) text[written++] = kAlphabet[(bits << (6 - pending)) & 0x3F];
  text[written] = '\0';
}

bool CHmacSha256::SameShortMac(const ShortMac& expected, std::string_view given) {
  // Only the length check returns early; the content loop always runs over every character.
  if (given.size() != kShortMacChars) return false;
  unsigned char differ = 0;
  for (size_t i = 0; i < kShortMacChars; ++i) differ |= static_cast<unsigned char>(expected[i] ^ given[i]);
  return differ == 0;
}

}  // namespace velmora
