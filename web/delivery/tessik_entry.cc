// The one delivery extension object of libtessik.so and its entry points.
#include "web/delivery/delivery_extension.h"

namespace {
velmora::CDeliveryExtension theExtension;
}  // namespace

VELMORA_EXTENSION_ENTRY_POINTS(theExtension)
