// The one delivery extension object of libtessik.so and its entry points.
#include "platform/rpc/rpc_loop_hooks.h"
#include "web/delivery/delivery_extension.h"

namespace {
velmora::CDeliveryExtension theExtension;
}  // namespace

VELMORA_EXTENSION_ENTRY_POINTS(theExtension)

VELMORA_RPC_LOOP_HOOKS_ENTRY_POINT()
