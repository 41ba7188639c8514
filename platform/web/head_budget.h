// The bytes that connections may hold, all together, for request heads that
// have not arrived whole, beyond the few each holds on its own (nginx's
// large_client_header_buffers): a crowd of connections that each send most
// of a head and stop holds that much in all, not its number times the
// largest head.
//
// Those who hold the budget cannot keep others out of it, however many heads
// they leave unfinished and however slowly they go on sending them. When a
// head needs more than is left, the source that holds the most gives way:
// in the network that holds the most (the /24 of an IPv4 address, the /64 of
// an IPv6 one, which is often one host's), the address that holds the most
// gives back what its slowest head holds, the one that has held budget the
// longest (every head has the same time to arrive whole), and that head's
// connection answers it 408 Request Timeout, as when a head is closed at its
// time limit (nginx's client_header_timeout). A source gives way only to one
// that would still hold less than it after taking what it asks, so that the
// shares even out rather than pass back and forth; a source that holds the
// most already is refused instead (503), and closes no head, not even one of
// its own.
//
// Heads within a connection's own bytes, the heads browsers send, never come
// here: the lock below is taken only by larger heads.
#ifndef VELMORA_PLATFORM_WEB_HEAD_BUDGET_H_
#define VELMORA_PLATFORM_WEB_HEAD_BUDGET_H_

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <boost/intrusive/list.hpp>

namespace velmora {

class CHeadBudget;

// What one connection holds of the budget for the head it reads. The
// connection owns it and asks the budget for it from its own thread; the
// budget may close its head from any thread.
class CHeadShare : public boost::intrusive::list_base_hook<> {
 public:
  class IOwner {
   public:
    // The budget took back what the head held, for another source: the
    // head is to be answered 408. Called on any thread, under the budget's
    // lock: it may only hand the work to the owner's own thread.
    virtual void HeadClosedForOthers() = 0;

   protected:
    ~IOwner() = default;
  };

  // `address`: the client's address as text. It and `owner` outlive the share.
  CHeadShare(std::string_view address, IOwner* owner) : m_address(address), m_owner(owner) {}
  CHeadShare(const CHeadShare&) = delete;
  CHeadShare& operator=(const CHeadShare&) = delete;
  // The share holds nothing by then (CHeadBudget::Hold of 0).
  ~CHeadShare();

  // HeadClosedForOthers has come for the current head.
  bool closedForOthers() const { return m_closed.load(std::memory_order_acquire); }
  // The owner begins its next head; the share holds nothing.
  void NextHead() { m_closed.store(false, std::memory_order_relaxed); }

 private:
  friend class CHeadBudget;
  struct CAccount;

  const std::string_view m_address;
  IOwner* const m_owner;
  // The rest is the budget's, under its lock.
  CAccount* m_account = nullptr;  // its address's account while it holds bytes
  size_t m_bytes = 0;             // bytes held
  std::atomic<bool> m_closed{false};
};

// What one address holds: its bytes, and its heads that hold any, the one
// that took first in front.
struct CHeadShare::CAccount {
  std::string network;
  size_t bytes = 0;
  boost::intrusive::list<CHeadShare> shares;
};

class CHeadBudget {
 public:
  // Bytes a connection holds for its head without asking: enough for the
  // heads browsers send.
  static constexpr size_t kOwnBytes = 2 * 1024;

  explicit CHeadBudget(size_t bytes) : m_free(bytes) {}
  CHeadBudget(const CHeadBudget&) = delete;
  CHeadBudget& operator=(const CHeadBudget&) = delete;

  // Makes `share` hold `bytes` for its head: gives back what it holds beyond
  // them, or takes what it lacks, closing heads of sources that hold more
  // (above) when too little is left. False, holding what it held, when the
  // share cannot have them or its head was closed for another. Thread-safe.
  bool Hold(CHeadShare* share, size_t bytes);
  size_t free() const;

  // The network of `address` as a key (ClientNetwork); what is no address
  // is a network of its own.
  static std::string NetworkKey(std::string_view address);

 private:
  using Shares = boost::intrusive::list<CHeadShare>;
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
  };

  // The caller holds m_mutex in all below.
  // Closes heads that give way to `asker` of `network`, which lacks
  // `bytes`, until that many are free; false, closing none, when they
  // cannot be.
  bool MakeRoom(const CHeadShare& asker, const std::string& network, size_t bytes);
  // The heads that take bytes, and what they took, are kept by the address
  // and the network they come from. A share that begins to hold (of
  // `network`) counts as its address's newest head, or with `slowest` as
  // its slowest.
  void Take(CHeadShare* share, const std::string& network, size_t bytes, bool slowest);
  void GiveBack(CHeadShare* share, size_t bytes);
  // The head that gives way to `asker` of `network`, which lacks `bytes`;
  // nullptr when none has to.
  CHeadShare* GivingWay(const CHeadShare& asker, const std::string& network, size_t bytes) const;
  // The address of `network` that holds the most, `except` aside; nullptr
  // when none holds any.
  const CHeadShare::CAccount* MostHeldIn(std::string_view network, std::string_view except) const;

  mutable std::mutex m_mutex;
  size_t m_free;  // bytes left
  std::unordered_map<std::string, CHeadShare::CAccount, Hash, std::equal_to<>> m_addresses;
  std::unordered_map<std::string, size_t, Hash, std::equal_to<>> m_networks;  // bytes held
};

}  // namespace velmora

#endif  // VELMORA_PLATFORM_WEB_HEAD_BUDGET_H_
