// Binding strings: where a server of an interface can be reached.
//
//   "ncalrpc:Velmora"           the local endpoint "Velmora": the Unix-domain
//                               socket MachineRootPath("run/Velmora");
//   "ncacn_ip_tcp:host[port]"   a TCP endpoint for clients on other machines
//                               (host may be a name, an IPv4 or an IPv6
//                               address written without brackets).
//
// A local endpoint name is one plain file name (letters, digits, '.', '_',
// '-', not starting with '.'), so no binding can point outside run/.
#ifndef VELMORA_PLATFORM_RPC_RPC_BINDING_H_
#define VELMORA_PLATFORM_RPC_RPC_BINDING_H_

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

enum class RpcProtseq {
  kLocal,  // "ncalrpc"
  kTcp,    // "ncacn_ip_tcp"
};

struct CRpcBinding {
  RpcProtseq protseq = RpcProtseq::kLocal;
  std::string networkAddress;  // TCP host; empty for a local endpoint
  std::string endpoint;        // local endpoint name, or the TCP port in decimal

  bool operator==(const CRpcBinding&) const = default;
};

inline CRpcBinding LocalBinding(std::string endpoint) {
  return CRpcBinding{RpcProtseq::kLocal, "", std::move(endpoint)};
}
inline CRpcBinding TcpBinding(std::string host, std::string port) {
  return CRpcBinding{RpcProtseq::kTcp, std::move(host), std::move(port)};
}

std::string FormatBinding(const CRpcBinding& binding);
// false (and *binding untouched) for anything but the two forms above.
bool ParseBinding(std::string_view text, CRpcBinding* binding);

// Binding vectors travel through the name service as one text, the binding
// strings joined with ";". ParseBindingList fails on any bad element.
std::string FormatBindingList(const std::vector<CRpcBinding>& bindings);
bool ParseBindingList(std::string_view text, std::vector<CRpcBinding>* bindings);

// The socket file of a local endpoint: MachineRootPath("run/" + endpoint).
std::string LocalEndpointPath(const std::string& endpoint);

// A TCP listen address "host:port" or "[v6-address]:port" (port 0 = any free
// port). false when it is not of that form.
bool ParseListenAddress(std::string_view text, std::string* host, uint16_t* port);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_RPC_RPC_BINDING_H_
