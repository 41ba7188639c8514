/*
 * Turns a binding set into endpoints in the same order and copies the shared key across unchanged.
 * Only TCP bindings get their host and port resolved; other protocol sequences keep an empty
 * address list.
 */
#include "platform/rpc/rpc_endpoints.h"

#include <netdb.h>

#include <cstring>

namespace velmora {
namespace {

std::vector<CRpcSocketAddress> ResolveHost(const CRpcBinding& binding) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::vector<CRpcSocketAddress> addresses;
  // A failed lookup leaves the list empty instead of failing, and the endpoint is still kept.
  if (getaddrinfo(binding.networkAddress.c_str(), binding.endpoint.c_str(), &hints, &found) != 0) return addresses;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    // An address larger than sockaddr_storage would overflow the copy below, so it is skipped.
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    CRpcSocketAddress address;
    std::memcpy(&address.address, entry->ai_addr, entry->ai_addrlen);
    address.size = entry->ai_addrlen;
    addresses.push_back(address);
  }
  freeaddrinfo(found);
  return addresses;
}

}  // namespace

CRpcEndpoints ResolveEndpoints(const CRpcBindingSet& set) {
  CRpcEndpoints endpoints;
  endpoints.sharedKey = set.sharedKey;
  for (const CRpcBinding& binding : set.bindings) {
    CRpcEndpoint endpoint{binding, {}};
    if (binding.protseq == RpcProtseq::kTcp) endpoint.addresses = ResolveHost(binding);
    endpoints.endpoints.push_back(std::move(endpoint));
  }
  return endpoints;
}

}  // namespace velmora
