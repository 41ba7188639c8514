#include "shared/auth/password_hash.h"

#include <sodium.h>

#include <atomic>

namespace velmora {

namespace {

// sodium_init may run any number of times and from any thread.
bool StartSodium() { return sodium_init() >= 0; }

std::atomic<bool> g_leastCost{false};

}  // namespace

bool HashPassword(const std::string& password, std::string* hash) {
  if (!StartSodium()) return false;
  char text[crypto_pwhash_STRBYTES];
  const bool least = g_leastCost.load(std::memory_order_relaxed);
  if (crypto_pwhash_str(text, password.data(), password.size(),
                        least ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        least ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return false;
  }
  *hash = text;
  return true;
}

void SetLeastPasswordHashCostForTests(bool least) {
  g_leastCost.store(least, std::memory_order_relaxed);
}

bool VerifyPassword(const std::string& hash, const std::string& password) {
  if (!StartSodium()) return false;
  // The library reads a zero-terminated text of at most STRBYTES - 1.
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void VerifyWithoutStoredHash(const std::string& password) {
  // One hash for each cost, each made on first use.
  const auto made = [] {
    std::string hash;
    HashPassword("no login has this password", &hash);
    return hash;
  };
  if (g_leastCost.load(std::memory_order_relaxed)) {
    static const std::string leastCostHash = made();
    VerifyPassword(leastCostHash, password);
  } else {
    static const std::string interactiveHash = made();
    VerifyPassword(interactiveHash, password);
  }
}

}  // namespace velmora
