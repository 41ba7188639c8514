// The installation's keys: secrets of 64 hex digits of random bytes, kept as
// Parameters values of the settings store:
//   TrackingLinkKey  signs the tracking links (tracking_link.h) and Tessik's
//                    click-address cookies
//   LogonDeviceKey   signs the administration's LogonDevice cookies
//
// They are made in one place, MakeInstallationKeys, by whoever installs the
// system: setup, and the service's registration (velmora -Service or
// -RegServer, which ./run.sh and setup run as the store's owner). The
// programs that use them only read them: the web host and the service run
// under an account that may read the settings but not change them, and a
// web host that tried to add a key at each logon would only fill its log.
// A program that finds a key missing says so once and goes without what
// the key signs.
//
// The keys are secrets: never logged or shown. Changing or deleting the
// tracking-link key makes every link written before stop counting: the web
// host takes a changed key up within a second (CInstallationSigner), the
// service at its next start or at the reload that ends a database
// replacement. Setup renews it when it replaces the database in use
// (RenewInstallationKey), so links served for the replaced inventory are not
// counted under the new one's ids. A web server on another machine needs the
// same values in its own settings.
#ifndef VELMORA_SHARED_TRACKING_TRACKING_LINK_KEY_H_
#define VELMORA_SHARED_TRACKING_TRACKING_LINK_KEY_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "shared/settings/settings_keys.h"

namespace velmora {

// A key written by hand must have at least this many characters.
inline constexpr size_t kTrackingLinkKeyMinChars = 32;

// Every key of the installation, as MakeInstallationKeys makes them.
inline constexpr const char* kInstallationKeyValues[] = {kTrackingLinkKeyValue, kLogonDeviceKeyValue};

enum class TrackingKeyStatus {
  kOk,
  kMissing,     // no value, or an empty one: nobody made the key
  kUnreadable,  // the store cannot be read or written: see its own error line
  kTooShort,    // a value shorter than kTrackingLinkKeyMinChars, or not a string
};

const char* TrackingKeyStatusText(TrackingKeyStatus status);

// Reads the key of the Parameters value `valueName` into *key; *key is left
// alone unless kOk. Never writes.
TrackingKeyStatus LoadInstallationKey(CRegistry& registry, const char* valueName, std::string* key);
TrackingKeyStatus LoadTrackingLinkKey(CRegistry& registry, std::string* key);

// Makes the key `valueName` when it is missing or empty, and checks it. One
// transaction of the store: of programs that run it at once, one writes and
// all agree on its value. A key that stands is kept.
TrackingKeyStatus MakeInstallationKey(CRegistry& registry, const char* valueName);
// MakeInstallationKey for each of kInstallationKeyValues; kOk when every key
// is usable, else the status of the first that is not, named in *failedValue
// (when given).
TrackingKeyStatus MakeInstallationKeys(CRegistry& registry, const char** failedValue = nullptr);

// Replaces the key `valueName` with a new one, whatever stood: what the old
// key signed is no longer taken.
TrackingKeyStatus RenewInstallationKey(CRegistry& registry, const char* valueName);

// A new key: 64 hex digits of random bytes.
std::string NewTrackingLinkKey();

// The error line of a key that cannot be used.
void LogUnusableInstallationKey(const char* valueName, TrackingKeyStatus status);

// A Signer (constructed from the key's text) of the installation's key, made
// when it is first asked for: null while the key cannot be had. The key is
// read again at most every kRecheck, so a key made after the program started,
// or renewed by a reinstall, is taken up without a restart. The first failure
// is logged, once. Never writes the settings. Thread-safe; between the
// re-reads a signer is handed out after one clock read, without a lock.
// Signers of replaced keys are kept until this object goes (a caller may
// still hold one; keys change once per reinstall).
template <class Signer>
class CInstallationSigner {
 public:
  // `valueName`: the Parameters value of the key.
  explicit CInstallationSigner(const char* valueName = kTrackingLinkKeyValue) : m_valueName(valueName) {}

  const Signer* Get() {
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    if (now < m_nextRead.load(std::memory_order_acquire)) return m_published.load(std::memory_order_acquire);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (now >= m_nextRead.load(std::memory_order_relaxed)) {
      ReadKey();
      m_nextRead.store(now + std::chrono::steady_clock::duration(kRecheck).count(), std::memory_order_release);
    }
    return m_published.load(std::memory_order_acquire);
  }

 private:
  // Short: a key made by setup or the service's registration while the web
  // host runs is taken up at its next request that needs it.
  static constexpr std::chrono::seconds kRecheck{1};

  // Caller holds m_mutex. A key that cannot be read keeps the signer of the
  // last one read: a settings store busy for a moment stops nothing.
  void ReadKey() {
    CRegistry registry = CRegistry::ForMachineRoot();
    std::string key;
    const TrackingKeyStatus status = LoadInstallationKey(registry, m_valueName, &key);
    if (status != TrackingKeyStatus::kOk) {
      if (!m_failureLogged) LogUnusableInstallationKey(m_valueName, status);
      m_failureLogged = true;
      return;
    }
    if (!m_signers.empty() && key == m_key) return;
    m_signers.push_back(std::make_unique<Signer>(key));
    m_key = std::move(key);
    m_published.store(m_signers.back().get(), std::memory_order_release);
  }

  const char* const m_valueName;
  std::atomic<const Signer*> m_published{nullptr};
  std::atomic<int64_t> m_nextRead{0};  // steady_clock ticks
  std::mutex m_mutex;                  // guards the three below
  std::vector<std::unique_ptr<Signer>> m_signers;  // the last one is published
  std::string m_key;                               // the key of the published signer
  bool m_failureLogged = false;
};

}  // namespace velmora

#endif  // VELMORA_SHARED_TRACKING_TRACKING_LINK_KEY_H_
