// The installation's key of the tracking-link signatures (tracking_link.h):
// the Parameters value "TrackingLinkKey" of the settings store, 64 hex
// digits of random bytes. Whoever needs it first creates it: setup, or the
// service or the counting extension when they start on a machine root that
// has none (a fresh test root, an installation from before signed links).
// The creation runs under the store's write lock and writes only when the
// value is still missing, so programs that start at once agree on one key.
//
// The key is a secret: it is never logged or shown. Changing or deleting it
// makes every link written before stop counting (the service and the web
// host read it when they start). A web server on another machine needs the
// same value in its own settings.
#ifndef VELMORA_SHARED_TRACKING_TRACKING_LINK_KEY_H_
#define VELMORA_SHARED_TRACKING_TRACKING_LINK_KEY_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "platform/registry/registry.h"
#include "shared/settings/settings_keys.h"

namespace velmora {

// A key written by hand must have at least this many characters.
inline constexpr size_t kTrackingLinkKeyMinChars = 32;

enum class TrackingKeyStatus {
  kOk,
  kUnreadable,  // the store cannot be read or written: see its own error line
  kTooShort,    // a value shorter than kTrackingLinkKeyMinChars, or not a string
};

const char* TrackingKeyStatusText(TrackingKeyStatus status);

// Reads the key into *key, creating it first when the value is missing or
// empty. *key is left alone unless kOk.
TrackingKeyStatus LoadTrackingLinkKey(CRegistry& registry, std::string* key);

// The same for another key of the installation, the Parameters value
// `valueName`, made and kept by the same rules.
TrackingKeyStatus LoadInstallationKey(CRegistry& registry, const char* valueName, std::string* key);

// A new key: 64 hex digits of random bytes.
std::string NewTrackingLinkKey();

// A Signer (constructed from the key's text) of the installation's key,
// made when it is first asked for: null while the key cannot be had (the
// settings cannot be read), tried again at most every kRetry. Thread-safe;
// once made, the signer is handed out without a lock.
template <class Signer>
class CInstallationSigner {
 public:
  // `valueName`: the Parameters value of the key.
  explicit CInstallationSigner(const char* valueName = kTrackingLinkKeyValue) : m_valueName(valueName) {}

  const Signer* Get() {
    if (const Signer* signer = m_published.load(std::memory_order_acquire)) return signer;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    if (m_signer == nullptr && now >= m_nextTry) {
      m_nextTry = now + kRetry;
      CRegistry registry = CRegistry::ForMachineRoot();
      std::string key;
      if (LoadInstallationKey(registry, m_valueName, &key) == TrackingKeyStatus::kOk) {
        m_signer = std::make_unique<Signer>(key);
        m_published.store(m_signer.get(), std::memory_order_release);
      }
    }
    return m_signer.get();
  }

 private:
  static constexpr std::chrono::seconds kRetry{10};

  const char* const m_valueName;
  std::atomic<const Signer*> m_published{nullptr};  // set once
  std::mutex m_mutex;                               // guards the two below
  std::unique_ptr<Signer> m_signer;
  std::chrono::steady_clock::time_point m_nextTry;
};

}  // namespace velmora

#endif  // VELMORA_SHARED_TRACKING_TRACKING_LINK_KEY_H_
