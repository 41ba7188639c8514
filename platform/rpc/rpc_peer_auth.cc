/*
 * Implements the server's checks on a peer. For local sockets it reads the kernel's credentials of
 * the connecting process and tests them against the service's user and group. For TCP it makes
 * random challenges with libsodium and proves or verifies an HMAC-SHA256 of a challenge under the
 * shared key. Each function that uses sodium first calls EnsureSodium, which aborts the process if
 * the library cannot start.
 */
#include "platform/rpc/rpc_peer_auth.h"

#include <sodium.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace velmora {
namespace {

void EnsureSodium() {
  // sodium_init is idempotent and thread-safe; it fails only without a
  // usable random source, and then no challenge can be made safely.
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();
}

}  // namespace

bool ReadPeerCredentials(int socketFd, CRpcPeerCredentials* credentials) {
  ucred cred{};
  socklen_t length = sizeof(cred);
  if (getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
  credentials->pid = cred.pid;
  credentials->uid = cred.uid;
  credentials->gid = cred.gid;
  // Starts with room for 16 groups. The loop below grows the buffer until the kernel's list fits.
  credentials->groups.assign(16, 0);
  for (;;) {
    socklen_t bytes = static_cast<socklen_t>(credentials->groups.size() * sizeof(gid_t));
    // On success, `bytes` holds the length actually written, so the vector shrinks to the real
    // group count.
    if (getsockopt(socketFd, SOL_SOCKET, SO_PEERGROUPS, credentials->groups.data(), &bytes) == 0) {
      credentials->groups.resize(bytes / sizeof(gid_t));
      return true;
    }
    if (errno != ERANGE) {
      // Any error other than ERANGE drops the supplementary groups but still reports success.
      // IsPeerAllowed then judges by uid and primary gid alone.
      credentials->groups.clear();  // the primary group still counts
      return true;
    }
    // On ERANGE, getsockopt reports the needed length in `bytes`. For example, a peer in 20 groups
    // fails at 16 slots, `bytes` becomes 80, and the buffer grows to 21 slots, so the next call
    // fits.
    credentials->groups.resize(bytes / sizeof(gid_t) + 1);
  }
}

bool IsPeerAllowed(const CRpcPeerCredentials& peer, uid_t serviceUid, gid_t serviceGid) {
  // Root, the service's own uid, and a matching primary gid are accepted without scanning the
  // supplementary groups.
  if (peer.uid == 0 || peer.uid == serviceUid || peer.gid == serviceGid) return true;
  return std::find(peer.groups.begin(), peer.groups.end(), serviceGid) != peer.groups.end();
}

RpcChallenge MakeChallenge() {
  EnsureSodium();
  RpcChallenge challenge;
  randombytes_buf(challenge.data(), challenge.size());
  return challenge;
}

RpcKeyProof MakeKeyProof(const std::string& sharedKey, const RpcChallenge& challenge) {
  EnsureSodium();
  static_assert(kRpcKeyProofBytes == crypto_auth_hmacsha256_BYTES);
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(sharedKey.data()),
                              sharedKey.size());
  crypto_auth_hmacsha256_update(&state, challenge.data(), challenge.size());
  RpcKeyProof proof;
  crypto_auth_hmacsha256_final(&state, proof.data());
  // Wipes the HMAC state, which holds material derived from the shared key, before returning.
  sodium_memzero(&state, sizeof(state));
  return proof;
}

bool VerifyKeyProof(const std::string& sharedKey, const RpcChallenge& challenge,
                    const uint8_t* proof) {
  const RpcKeyProof expected = MakeKeyProof(sharedKey, challenge);
  // `proof` must point to at least 32 readable bytes. That is kRpcKeyProofBytes, asserted equal to
  // the HMAC size in MakeKeyProof.
  return crypto_verify_32(expected.data(), proof) == 0;
}

}  // namespace velmora
