// The one counting extension object of libcorvane.so and its entry points.
#include "web/counting/counting_extension.h"

namespace {
velmora::CCountingExtension theExtension;
}  // namespace

VELMORA_EXTENSION_ENTRY_POINTS(theExtension)
