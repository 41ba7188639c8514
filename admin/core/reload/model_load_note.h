// What the start page says of the data in the ad server: when the model in
// service was loaded and how long its load took (RpcGetModelLoad), so that
// an operator whose reload outlasted the reload page's wait learns when it
// ended, and one who finds banners unchanged, what the service holds.
#ifndef VELMORA_ADMIN_CORE_RELOAD_MODEL_LOAD_NOTE_H_
#define VELMORA_ADMIN_CORE_RELOAD_MODEL_LOAD_NOTE_H_

#include <cstdint>
#include <string>

#include "platform/rpc/rpc_call_deadline.h"
#include "shared/rpc/velmora_rpc_interface.h"

namespace velmora {

struct CModelLoadNote {
  bool answered = false;  // the service answered
  RpcString loadedAt;     // "YYYY-MM-DD HH:MM:SS"; null: no whole load yet
  int32_t loadMilliseconds = 0;
};

// Asks the service, at most until `deadline`.
CModelLoadNote AskModelLoad(RpcClock::time_point deadline);

// The note as a paragraph of the page.
std::string ModelLoadParagraph(const CModelLoadNote& note);

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_RELOAD_MODEL_LOAD_NOTE_H_
