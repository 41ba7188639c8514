// The forms of a request's target that webhost serves (RFC 9112 3.2):
//
//   - origin form, "/path?query": what browsers send;
//   - absolute form, "http://host:port/path?query": what a client sends
//     that takes this host for a proxy, and what a server must accept all
//     the same. Its authority then stands for the Host field, whatever that
//     says, so every rule that reads Host (the origin checks of the command
//     dispatch) reads the host the client addressed;
//   - asterisk form, "*": the server itself, for OPTIONS alone.
//
// The router reads paths only, so an absolute target is brought to origin
// form before the request goes on; anything else is no target this host
// serves.
#ifndef VELMORA_PLATFORM_WEB_REQUEST_TARGET_H_
#define VELMORA_PLATFORM_WEB_REQUEST_TARGET_H_

#include <boost/beast/http/message.hpp>

namespace velmora {

enum class TargetForm {
  kPath,     // origin form, or an absolute form brought to it
  kServer,   // OPTIONS "*"
  kInvalid,  // no target this host serves (400)
};

// Reads `request`'s target; an absolute one becomes its path and query
// (the root when it has no path), and its authority the request's one Host
// field. An absolute target other than http or https, with user
// information, or without a host is invalid, as is "*" with another method.
TargetForm TakeOriginForm(boost::beast::http::request_header<>* request);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_REQUEST_TARGET_H_
