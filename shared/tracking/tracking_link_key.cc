#include "shared/tracking/tracking_link_key.h"

#include <sodium.h>

#include <cstdlib>

#include "shared/settings/settings_keys.h"

namespace velmora {

namespace {

constexpr size_t kKeyBytes = 32;

}  // namespace

std::string NewTrackingLinkKey() {
  if (sodium_init() < 0) std::abort();
  unsigned char bytes[kKeyBytes];
  randombytes_buf(bytes, sizeof bytes);
  char hex[kKeyBytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  sodium_memzero(bytes, sizeof bytes);
  return std::string(hex, kKeyBytes * 2);
}

const char* TrackingKeyStatusText(TrackingKeyStatus status) {
  switch (status) {
    case TrackingKeyStatus::kOk: return "ok";
    case TrackingKeyStatus::kUnreadable: return "the settings cannot be read or written";
    case TrackingKeyStatus::kTooShort: return "the value is not a text of 32 characters or more";
  }
  return "unknown status";
}

TrackingKeyStatus LoadTrackingLinkKey(CRegistry& registry, std::string* key) {
  return LoadInstallationKey(registry, kTrackingLinkKeyValue, key);
}

TrackingKeyStatus LoadInstallationKey(CRegistry& registry, const char* valueName, std::string* key) {
  std::string stored;
  RegStatus status = registry.ReadString(RegHive::kLocalMachine, kParametersKey, valueName, &stored);
  if (status == RegStatus::kNotFound || (status == RegStatus::kOk && stored.empty())) {
    status = registry.WriteStringIfMissing(RegHive::kLocalMachine, kParametersKey, valueName, NewTrackingLinkKey(),
                                           &stored);
  }
  if (status == RegStatus::kWrongType) return TrackingKeyStatus::kTooShort;
  if (status != RegStatus::kOk) return TrackingKeyStatus::kUnreadable;
  if (stored.size() < kTrackingLinkKeyMinChars) return TrackingKeyStatus::kTooShort;
  *key = std::move(stored);
  return TrackingKeyStatus::kOk;
}

}  // namespace velmora
