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
  std::memset(block, 0, sizeof block);
  std::memset(pad, 0, sizeof pad);
}

void CHmacSha256::Sign(std::initializer_list<std::string_view> pieces, uint8_t (&mac)[kMacBytes]) const {
  State state = m_inner;
  for (const std::string_view piece : pieces) SHA256_Update(Context(&state), piece.data(), piece.size());
  uint8_t inner[kMacBytes];
  SHA256_Final(inner, Context(&state));
  state = m_outer;
  SHA256_Update(Context(&state), inner, sizeof inner);
  SHA256_Final(mac, Context(&state));
}

}  // namespace velmora
