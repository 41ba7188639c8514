// Result codes every layer above the platform returns. Success is 0 and the
// procedures' own failures are small negative numbers, listed beside the
// procedures; E_FAIL is the one failure without a cause of its own. It has
// the sign bit set, so it is negative and far from every other code.
#ifndef VELMORA_SHARED_STATUS_STATUS_CODES_H_
#define VELMORA_SHARED_STATUS_STATUS_CODES_H_

#include <cstdint>

namespace velmora {

inline constexpr int32_t E_FAIL = static_cast<int32_t>(0x80004005u);

}  // namespace velmora

#endif  // VELMORA_SHARED_STATUS_STATUS_CODES_H_
