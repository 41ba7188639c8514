/*
 * Makes, reads and checks the installation's keys in the Parameters key of the local-machine
 * settings store. Each read or write goes through KeyStatusOf, which turns the store's status and
 * the text it returned into one TrackingKeyStatus. Loading hands the key out only when it is
 * usable. MakeInstallationKey writes a fresh random key only when the read finds the value
 * missing, and MakeInstallationKeys stops at the first key that is not usable.
 */
#include "shared/tracking/tracking_link_key.h"

#include <sodium.h>

#include <cstdlib>

#include "shared/log/log_writer.h"
#include "shared/settings/settings_keys.h"

namespace velmora {

namespace {

constexpr size_t kKeyBytes = 32;

TrackingKeyStatus KeyStatusOf(RegStatus status, const std::string& stored) {
  // An absent value and an empty one are both kMissing, so MakeInstallationKey fills either.
  if (status == RegStatus::kNotFound || (status == RegStatus::kOk && stored.empty())) return TrackingKeyStatus::kMissing;
  // A value of another type, such as a DWORD, is reported as too short.
  if (status == RegStatus::kWrongType) return TrackingKeyStatus::kTooShort;
  if (status != RegStatus::kOk) return TrackingKeyStatus::kUnreadable;
  if (stored.size() < kTrackingLinkKeyMinChars) return TrackingKeyStatus::kTooShort;
  return TrackingKeyStatus::kOk;
}

}  // namespace

std::string NewTrackingLinkKey() {
  // randombytes_buf needs a successful sodium_init, so the process aborts rather than return a key
  // made without it.
  if (sodium_init() < 0) std::abort();
  unsigned char bytes[kKeyBytes];
  randombytes_buf(bytes, sizeof bytes);
  char hex[kKeyBytes * 2 + 1];
  // 32 bytes give 64 lower-case hex digits plus a terminating zero, hence the 65-byte buffer; the
  // returned string leaves the zero out.
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  sodium_memzero(bytes, sizeof bytes);
  return std::string(hex, kKeyBytes * 2);
}

const char* TrackingKeyStatusText(TrackingKeyStatus status) {
  switch (status) {
    case TrackingKeyStatus::kOk: return "ok";
    case TrackingKeyStatus::kMissing: return "the value is missing";
    case TrackingKeyStatus::kUnreadable: return "the settings cannot be read or written";
    case TrackingKeyStatus::kTooShort: return "the value is not a text of 32 characters or more";
  }
  return "unknown status";
}

TrackingKeyStatus LoadInstallationKey(CRegistry& registry, const char* valueName, std::string* key) {
  std::string stored;
  const TrackingKeyStatus status =
      KeyStatusOf(registry.ReadString(RegHive::kLocalMachine, kParametersKey, valueName, &stored), stored);
  // On any other status *key keeps what the caller had.
  if (status == TrackingKeyStatus::kOk) *key = std::move(stored);
  return status;
}

TrackingKeyStatus LoadTrackingLinkKey(CRegistry& registry, std::string* key) {
  return LoadInstallationKey(registry, kTrackingLinkKeyValue, key);
}

TrackingKeyStatus MakeInstallationKey(CRegistry& registry, const char* valueName) {
  std::string stored;
  TrackingKeyStatus status =
      KeyStatusOf(registry.ReadString(RegHive::kLocalMachine, kParametersKey, valueName, &stored), stored);
  if (status == TrackingKeyStatus::kMissing) {
    // The status is judged on the text WriteStringIfMissing leaves in stored, not on the new key
    // passed to it.
    status = KeyStatusOf(registry.WriteStringIfMissing(RegHive::kLocalMachine, kParametersKey, valueName,
                                                       NewTrackingLinkKey(), &stored),
                         stored);
  }
  return status;
}

TrackingKeyStatus RenewInstallationKey(CRegistry& registry, const char* valueName) {
  std::string key = NewTrackingLinkKey();
  const TrackingKeyStatus status =
      KeyStatusOf(registry.WriteString(RegHive::kLocalMachine, kParametersKey, valueName, key), key);
  sodium_memzero(key.data(), key.size());
  return status;
}

TrackingKeyStatus MakeInstallationKeys(CRegistry& registry, const char** failedValue) {
  for (const char* valueName : kInstallationKeyValues) {
    const TrackingKeyStatus status = MakeInstallationKey(registry, valueName);
    if (status == TrackingKeyStatus::kOk) continue;
    // *failedValue is set only on failure and stays untouched when every key is kOk.
    if (failedValue != nullptr) *failedValue = valueName;
    return status;
  }
  return TrackingKeyStatus::kOk;
}

void LogUnusableInstallationKey(const char* valueName, TrackingKeyStatus status) {
  // The line names the value and the reason, never the key's text.
  WriteLog(LOG_ERROR, "%s cannot be used: %s; what it signs stays off until setup or velmora -Service makes it\r\n",
           valueName, TrackingKeyStatusText(status));
}

}  // namespace velmora
