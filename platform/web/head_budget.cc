/*
 * Shares one pool of bytes among connections' unfinished request heads, tracking each address's
 * account and each network's total so that the biggest holder gives way when the pool runs short.
 * Hold takes the lock and either shrinks a share through GiveBack or grows it through Take,
 * calling MakeRoom first when too little is free. MakeRoom drains the shares that GivingWay names,
 * and owners hear of closed heads only after enough is free. Accounts and network totals exist
 * only while they hold bytes.
 */
#include "platform/web/head_budget.h"

#include <cassert>
#include <vector>

#include "platform/web/client_network.h"

namespace velmora {

// The owner must Hold the share at 0 first, or its account's list keeps a dangling node.
CHeadShare::~CHeadShare() { assert(m_bytes == 0 && !is_linked()); }

bool CHeadBudget::Hold(CHeadShare* share, size_t bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Shrinking succeeds even for a closed head, so that head can still return what it held.
  if (bytes <= share->m_bytes) {
    GiveBack(share, share->m_bytes - bytes);
    return true;
  }
  if (share->closedForOthers()) return false;
  const size_t more = bytes - share->m_bytes;
  // A share that already holds keeps the network key it began under.
  const std::string network = share->m_account != nullptr ? share->m_account->network : NetworkKey(share->m_address);
  if (m_free < more && !MakeRoom(*share, network, more)) return false;
  Take(share, network, more, false);
  return true;
}

bool CHeadBudget::MakeRoom(const CHeadShare& asker, const std::string& network, size_t bytes) {
  // Heads are closed only once enough is known to come free: a head that
  // gives way for an ask that fails all the same would be lost for nothing.
  struct Gave {
    CHeadShare* share;
    std::string network;
    size_t bytes;
  };
  std::vector<Gave> giving;
  while (m_free < bytes) {
    CHeadShare* const slowest = GivingWay(asker, network, bytes);
    if (slowest == nullptr) {
      // Back as they were, each the slowest of its address again.
      for (auto gave = giving.rbegin(); gave != giving.rend(); ++gave) {
        // Retaken in reverse and at the front, so each address's heads regain their former order.
        Take(gave->share, gave->network, gave->bytes, true);
      }
      return false;
    }
    // The network is read before GiveBack, which clears m_account once the share holds nothing.
    giving.push_back({slowest, slowest->m_account->network, slowest->m_bytes});
    GiveBack(slowest, slowest->m_bytes);
  }
  for (const Gave& gave : giving) {
    CHeadShare* const share = gave.share;
    // Release pairs with the acquire in closedForOthers on the owner's thread.
    share->m_closed.store(true, std::memory_order_release);
    share->m_owner->HeadClosedForOthers();
  }
  return true;
}

size_t CHeadBudget::free() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_free;
}

std::string CHeadBudget::NetworkKey(std::string_view address) {
  std::string network = ClientNetwork(address);
  return network.empty() ? "?" + std::string(address) : network;
}

void CHeadBudget::Take(CHeadShare* share, const std::string& network, size_t bytes, bool slowest) {
  assert(bytes <= m_free);
  if (share->m_account == nullptr) {
    CHeadShare::CAccount& account = m_addresses[std::string(share->m_address)];
    account.network = network;
    if (slowest) {
      account.shares.push_front(*share);
    } else {
      account.shares.push_back(*share);
    }
    share->m_account = &account;
  }
  m_free -= bytes;
  share->m_bytes += bytes;
  share->m_account->bytes += bytes;
  m_networks[network] += bytes;
}

void CHeadBudget::GiveBack(CHeadShare* share, size_t bytes) {
  // This also keeps a share that holds nothing, and so has no account, from being touched.
  if (bytes == 0) return;
  m_free += bytes;
  share->m_bytes -= bytes;
  CHeadShare::CAccount* const account = share->m_account;
  account->bytes -= bytes;
  const auto network = m_networks.find(account->network);
  network->second -= bytes;
  if (network->second == 0) m_networks.erase(network);
  if (share->m_bytes > 0) return;
  account->shares.erase(account->shares.iterator_to(*share));
  share->m_account = nullptr;
  // An account with no bytes has no linked shares left, because every linked share holds some.
  if (account->bytes == 0) m_addresses.erase(m_addresses.find(share->m_address));
}

CHeadShare* CHeadBudget::GivingWay(const CHeadShare& asker, const std::string& network, size_t bytes) const {
  // Between networks first: the one that holds the most gives way to
  // another that would hold less even after taking.
  const auto askerNetwork = m_networks.find(network);
  const size_t askerNetworkAfter = (askerNetwork != m_networks.end() ? askerNetwork->second : 0) + bytes;
  auto top = m_networks.end();
  for (auto held = m_networks.begin(); held != m_networks.end(); ++held) {
    if (top == m_networks.end() || held->second > top->second) top = held;
  }
  const CHeadShare::CAccount* account = nullptr;
  if (top != m_networks.end() && top->first != network && top->second > askerNetworkAfter) {
    account = MostHeldIn(top->first, {});
  } else {
    // Within the asker's own network, between its addresses alike.
    const auto askerAddress = m_addresses.find(asker.m_address);
    const size_t askerAfter = (askerAddress != m_addresses.end() ? askerAddress->second.bytes : 0) + bytes;
    account = MostHeldIn(network, asker.m_address);
    if (account != nullptr && account->bytes <= askerAfter) account = nullptr;
  }
  // The front of the list is that address's share that has held budget longest.
  return account != nullptr ? const_cast<CHeadShare*>(&account->shares.front()) : nullptr;
}

const CHeadShare::CAccount* CHeadBudget::MostHeldIn(std::string_view network, std::string_view except) const {
  const CHeadShare::CAccount* most = nullptr;
  for (const auto& [address, account] : m_addresses) {
    if (account.network != network || address == except) continue;
    if (most == nullptr || account.bytes > most->bytes) most = &account;
  }
  return most;
}

}  // namespace velmora
