/*
 * Converts between CRpcBinding values and their text forms, for one binding or a list joined with
 * ';', and parses TCP listen addresses. Each piece of text is checked by the small validators in
 * the anonymous namespace before LocalBinding or TcpBinding builds the result. Output is written
 * only on success. A local endpoint name also becomes a socket path under run/ in the machine
 * root.
 */
#include "platform/rpc/rpc_binding.h"

#include <algorithm>
#include <charconv>

#include "platform/root/machine_root.h"

namespace velmora {
namespace {

constexpr std::string_view kLocalProtseq = "ncalrpc";
constexpr std::string_view kTcpProtseq = "ncacn_ip_tcp";

bool IsLocalEndpointName(std::string_view name) {
  // Refusing a leading '.' keeps out ".", ".." and hidden names. Since '/' is refused too, the
  // name is always one file inside run/.
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

bool ParsePort(std::string_view text, uint16_t* port) {
  // At most five characters, so from_chars cannot overflow. The end check refuses trailing text
  // such as "47x", and values above 65535 are refused after parsing.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

bool IsHostText(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    // Refuses space and control characters, the brackets, ';' (the list separator) and '/'. Colons
    // are allowed, so an IPv6 host is accepted without brackets.
    if (c <= ' ' || c == '[' || c == ']' || c == ';' || c == '/' || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

std::string FormatBinding(const CRpcBinding& binding) {
  if (binding.protseq == RpcProtseq::kLocal) {
    return std::string(kLocalProtseq) + ":" + binding.endpoint;
  }
  return std::string(kTcpProtseq) + ":" + binding.networkAddress + "[" + binding.endpoint + "]";
}

bool ParseBinding(std::string_view text, CRpcBinding* binding) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view protseq = text.substr(0, colon);
  const std::string_view rest = text.substr(colon + 1);
  if (protseq == kLocalProtseq) {
    if (!IsLocalEndpointName(rest)) return false;
    *binding = LocalBinding(std::string(rest));
    return true;
  }
  if (protseq != kTcpProtseq || rest.empty() || rest.back() != ']') return false;
  const size_t open = rest.rfind('[');
  if (open == std::string_view::npos) return false;
  const std::string_view host = rest.substr(0, open);
  // The port is the text between the last '[' and the final ']'. Example: "fe80::1[65535]" gives
  // host "fe80::1" and port "65535".
  const std::string_view portText = rest.substr(open + 1, rest.size() - open - 2);
  uint16_t port = 0;
  // Port 0 is refused in a binding, though ParseListenAddress accepts it.
  if (!IsHostText(host) || !ParsePort(portText, &port) || port == 0) return false;
  *binding = TcpBinding(std::string(host), std::to_string(port));
  return true;
}

std::string FormatBindingList(const std::vector<CRpcBinding>& bindings) {
  std::string text;
  for (const CRpcBinding& binding : bindings) {
    if (!text.empty()) text += ';';
    text += FormatBinding(binding);
  }
  return text;
}

bool ParseBindingList(std::string_view text, std::vector<CRpcBinding>* bindings) {
  std::vector<CRpcBinding> parsed;
  for (size_t start = 0; start < text.size();) {
    // find returns npos after the last ';', and min clamps that to the end of the text.
    const size_t end = std::min(text.find(';', start), text.size());
    CRpcBinding binding;
    // An empty element, as in "a;;b", has no ':' and fails in ParseBinding.
    if (!ParseBinding(text.substr(start, end - start), &binding)) return false;
    parsed.push_back(std::move(binding));
    if (end == text.size()) break;
    start = end + 1;
    if (start == text.size()) return false;  // a trailing ";"
  }
  *bindings = std::move(parsed);
  return true;
}

std::string LocalEndpointPath(const std::string& endpoint) {
  return MachineRootPath("run/" + endpoint);
}

bool ParseListenAddress(std::string_view text, std::string* host, uint16_t* port) {
  std::string_view hostText;
  std::string_view portText;
  if (!text.empty() && text.front() == '[') {
    // Example: "[::1]:4750" gives host "::1" and port "4750". "[::1]4750" has no "]:" and is
    // refused.
    const size_t close = text.find("]:");
    if (close == std::string_view::npos) return false;
    hostText = text.substr(1, close - 1);
    portText = text.substr(close + 2);
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    hostText = text.substr(0, colon);
    portText = text.substr(colon + 1);
    // The split is at the last ':', so "::1:4750" would leave a host with colons, and it is
    // refused.
    if (hostText.find(':') != std::string_view::npos) return false;  // v6 needs brackets
  }
  // Port 0 passes here, as the header allows it for listening.
  if (!IsHostText(hostText) || !ParsePort(portText, port)) return false;
  *host = std::string(hostText);
  return true;
}

}  // namespace velmora
