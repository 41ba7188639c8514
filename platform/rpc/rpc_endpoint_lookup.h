// The endpoints a client knows, and the lookup that refreshes them: the
// resolver's bindings with their host names resolved (rpc_endpoints.h).
//
// A lookup may block for as long as the name service takes, and a client
// needs one exactly when the server cannot be reached, which is when every
// caller needs one at once. So one lookup runs at a time: whoever asks while
// it runs waits for it and takes its result instead of starting another,
// and whoever asks after it ended starts the next (one that waited behind it
// needs no other). The result of the last lookup that found endpoints is
// what the client knows until the next one.
//
// A caller on a loop cannot wait here: it asks on the loop (Ask) and takes
// the result apart from it (Take), so that the result it takes is that of a
// lookup under way when it asked or begun after, however long its turn
// apart from the loop was queued.
//
// Thread-safe.
#ifndef VELMORA_PLATFORM_RPC_RPC_ENDPOINT_LOOKUP_H_
#define VELMORA_PLATFORM_RPC_RPC_ENDPOINT_LOOKUP_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/rpc/rpc_endpoints.h"

namespace velmora {

class CRpcEndpointLookup {
 public:
  explicit CRpcEndpointLookup(RpcBindingResolver resolver);
  CRpcEndpointLookup(const CRpcEndpointLookup&) = delete;
  CRpcEndpointLookup& operator=(const CRpcEndpointLookup&) = delete;

  // The endpoints the last successful lookup found; none before one, and
  // after Forget.
  std::optional<CRpcEndpoints> Known() const;
  void Forget();

  // The lookup whose result a caller asking now is to take: the one under
  // way, else the next to begin.
  uint64_t Ask();
  // Blocks until lookup `ticket`, or a later one, has ended (running it
  // when none runs); its status (kRpcOk with at least one binding, or the
  // resolver's failure) and endpoints.
  int32_t Take(uint64_t ticket, CRpcEndpoints* found);
  // Ask and Take at once, for a caller that may block.
  int32_t LookUp(CRpcEndpoints* found) { return Take(Ask(), found); }

 private:
  const RpcBindingResolver m_resolver;
  mutable std::mutex m_mutex;  // guards the fields below
  std::condition_variable m_lookupEnded;
  bool m_running = false;
  uint64_t m_begun = 0;  // lookups begun; the one under way is the last
  uint64_t m_ended = 0;  // the number of the last that ended
  int32_t m_status = 0;  // the last ended lookup's status and endpoints
  CRpcEndpoints m_found;
  std::optional<CRpcEndpoints> m_known;
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_RPC_RPC_ENDPOINT_LOOKUP_H_
