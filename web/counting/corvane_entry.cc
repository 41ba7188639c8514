// The one counting extension object of libcorvane.so and its entry points.
#include "platform/rpc/rpc_loop_hooks.h"
#include "web/counting/counting_extension.h"

namespace {
velmora::CCountingExtension theExtension;
}  // namespace

VELMORA_EXTENSION_ENTRY_POINTS(theExtension)

VELMORA_RPC_LOOP_HOOKS_ENTRY_POINT()
