// Who may call: the checks a server makes before it takes a peer's calls.
//
// Local socket: the kernel's credentials of the connecting process
// (SO_PEERCRED, and SO_PEERGROUPS for its supplementary groups). Allowed are
// root, the service's own user, and members of the service's group; the
// socket file's mode 0660 says the same to the file system.
//
// TCP: the peer proves it holds the shared key without sending it. The
// server sends 32 random bytes; the peer answers HMAC-SHA256(key, challenge);
// the server compares in constant time.
#ifndef VELMORA_PLATFORM_RPC_RPC_PEER_AUTH_H_
#define VELMORA_PLATFORM_RPC_RPC_PEER_AUTH_H_

#include <sys/types.h>

#include <array>
#include <string>
#include <vector>

#include "platform/rpc/rpc_frame.h"

namespace velmora {

struct CRpcPeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary groups
};

// false when the credentials cannot be read (not a local socket).
bool ReadPeerCredentials(int socketFd, CRpcPeerCredentials* credentials);

bool IsPeerAllowed(const CRpcPeerCredentials& peer, uid_t serviceUid, gid_t serviceGid);

// The shortest shared key a TCP endpoint accepts: shorter keys fall to guessing.
inline constexpr size_t kRpcMinSharedKeyBytes = 16;

using RpcChallenge = std::array<uint8_t, kRpcChallengeBytes>;
using RpcKeyProof = std::array<uint8_t, kRpcKeyProofBytes>;

RpcChallenge MakeChallenge();
RpcKeyProof MakeKeyProof(const std::string& sharedKey, const RpcChallenge& challenge);
// Constant-time: the time taken does not depend on where a proof differs.
bool VerifyKeyProof(const std::string& sharedKey, const RpcChallenge& challenge,
                    const uint8_t* proof);

}  // namespace velmora

#endif  // VELMORA_PLATFORM_RPC_RPC_PEER_AUTH_H_
