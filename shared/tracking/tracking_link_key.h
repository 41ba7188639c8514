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

#include <cstddef>
#include <string>

#include "platform/registry/registry.h"

namespace velmora {

inline constexpr const char* kTrackingLinkKeyValue = "TrackingLinkKey";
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

// A new key: 64 hex digits of random bytes.
std::string NewTrackingLinkKey();

}  // namespace velmora

#endif  // VELMORA_SHARED_TRACKING_TRACKING_LINK_KEY_H_
