/*
 * Holds password checks in per-share lines that threads take in rotation, capping waiting checks
 * and each source's places. Run places a check under m_mutex and submits one RunNext per placed
 * check. RunNext runs whichever check TakeNext picks at that moment, not necessarily the one
 * submitted. When the queue is full, TakePlaceFor and DropMost pick a waiting check to evict.
 * Evicted or refused checks run with turnedAway true outside the lock.
 */
#include "admin/core/logins/password_checks.h"

#include <cassert>
#include <climits>
#include <utility>

namespace velmora {
namespace {

constexpr size_t LaneIndex(CPasswordChecks::CLane lane) { return static_cast<size_t>(lane); }

// The waiting check of `lane` whose source has the fewest failures now, the
// first among equals.
template <class Waiting>
typename std::deque<Waiting>::iterator Fewest(std::deque<Waiting>& lane) {
  auto fewest = lane.begin();
  // Starting at the maximum with a strict < keeps the earliest of equal counts.
  uint64_t least = UINT64_MAX;
  for (auto waiting = lane.begin(); waiting != lane.end(); ++waiting) {
    const uint64_t failures = waiting->failures();
    if (failures < least) {
      least = failures;
      fewest = waiting;
    }
  }
  return fewest;
}

// The waiting check of `lane` whose source has the most failures now, the
// newest among equals, with their number.
template <class Waiting>
std::pair<typename std::deque<Waiting>::iterator, uint64_t> Most(std::deque<Waiting>& lane) {
  auto most = lane.end();
  uint64_t greatest = 0;
  for (auto waiting = lane.begin(); waiting != lane.end(); ++waiting) {
    const uint64_t failures = waiting->failures();
    // The >= lets a later equal count win, so failures 3, 5, 5 picks the second 5.
    if (most == lane.end() || failures >= greatest) {
      greatest = failures;
      most = waiting;
    }
  }
  return {most, greatest};
}

}  // namespace

CPasswordChecks::CPasswordChecks(CLimits limits) : m_limits(limits), m_threads(limits.threads) {}

bool CPasswordChecks::QueueFull() const {
  const size_t free = m_limits.threads - m_running;
  // Checks submitted but not yet taken count as waiting. With threads 2, queue 1 and none running,
  // a third check fits (3 > 3 is false) and a fourth does not.
  return m_waiting + 1 > free + m_limits.queue;
}

void CPasswordChecks::Run(CClaim claim, Check check) {
  std::optional<CWaiting> givenUp;
  bool placed = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto held = m_placesHeld.find(claim.source);
    // Running checks count here too, because places are released only after the check ends or is
    // dropped.
    if (held == m_placesHeld.end() || held->second < m_limits.perSource) {
      if (QueueFull()) givenUp = TakePlaceFor(claim);
      // Checked again because TakePlaceFor may find nothing to drop, which leaves the newcomer
      // turned away.
      if (!QueueFull()) {
        ++m_placesHeld[claim.source];
        CLine& line = m_lines[claim.share];
        if (line.Size() == 0) m_turns.push_back(claim.share);
        line.lanes[LaneIndex(claim.lane)].push_back({claim.source, claim.failures, std::move(check)});
        ++m_waiting;
        placed = true;
      }
    }
    assert(m_turns.size() == m_lines.size());
  }
  // One run per check queued: whichever thread takes it runs the check
  // whose turn it is then, not necessarily this one.
  if (placed) m_threads.Submit([this] { RunNext(); });
  if (givenUp) givenUp->check(true);
  if (!placed) check(true);
}

std::optional<CPasswordChecks::CWaiting> CPasswordChecks::TakePlaceFor(const CClaim& claim) {
  const auto own = m_lines.find(claim.share);
  // Starting from the claim's own line size means another line must be strictly longer to give up
  // a place.
  size_t longestSize = own == m_lines.end() ? 0 : own->second.Size();
  std::optional<std::string> longest;
  for (const auto& [share, line] : m_lines) {
    if (share != claim.share && line.Size() > longestSize) {
      longest = share;
      longestSize = line.Size();
    }
  }
  if (longest) return DropMost(*longest, std::nullopt);
  // A proven device takes from its own line's anyone lane whatever the failures, never from the
  // device lane.
  if (claim.lane == CLane::kProvenDevice) return DropMost(claim.share, CLane::kAnyone);
  if (own == m_lines.end()) return std::nullopt;
  std::deque<CWaiting>& others = own->second.lanes[LaneIndex(CLane::kAnyone)];
  // Only a strictly higher failure count gives way; with equal counts the newcomer is turned away.
  if (others.empty() || Most(others).second <= claim.failures()) return std::nullopt;
  return DropMost(claim.share, CLane::kAnyone);
}

std::optional<CPasswordChecks::CWaiting> CPasswordChecks::DropMost(std::string share, std::optional<CLane> lane) {
  const auto found = m_lines.find(share);
  if (found == m_lines.end()) return std::nullopt;
  CLine& line = found->second;
  std::deque<CWaiting>& anyone = line.lanes[LaneIndex(CLane::kAnyone)];
  std::deque<CWaiting>& from =
      lane ? line.lanes[LaneIndex(*lane)] : (anyone.empty() ? line.lanes[LaneIndex(CLane::kProvenDevice)] : anyone);
  if (from.empty()) return std::nullopt;
  const auto most = Most(from).first;
  CWaiting dropped = std::move(*most);
  from.erase(most);
  --m_waiting;
  ReleasePlace(dropped.source);
  if (line.Size() == 0) {
    m_lines.erase(found);
    m_turns.remove(share);
  }
  return dropped;
}

std::optional<CPasswordChecks::CWaiting> CPasswordChecks::TakeNext() {
  if (m_turns.empty()) return std::nullopt;
  const std::string share = std::move(m_turns.front());
  m_turns.pop_front();
  const auto found = m_lines.find(share);
  assert(found != m_lines.end());
  CLine& line = found->second;
  std::deque<CWaiting>& device = line.lanes[LaneIndex(CLane::kProvenDevice)];
  std::deque<CWaiting>& anyone = line.lanes[LaneIndex(CLane::kAnyone)];
  // Devices go when the other lane is empty or the last turn was not a device's, so both lanes
  // waiting gives device, anyone, device.
  const bool deviceGoes = !device.empty() && (anyone.empty() || !line.deviceWent);
  std::deque<CWaiting>& from = deviceGoes ? device : anyone;
  const auto fewest = Fewest(from);
  CWaiting next = std::move(*fewest);
  from.erase(fewest);
  line.deviceWent = deviceGoes;
  --m_waiting;
  if (line.Size() == 0) {
    m_lines.erase(found);
  } else {
    // A share with checks left moves to the back, so each share gets one check per round.
    m_turns.push_back(share);
  }
  return next;
}

void CPasswordChecks::RunNext() {
  std::optional<CWaiting> next;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    next = TakeNext();
    if (!next) return;  // turned away after this run was handed in
    ++m_running;
  }
  // Runs outside the lock so other checks can be queued meanwhile; the source's place stays held
  // until it returns.
  next->check(false);
  std::lock_guard<std::mutex> lock(m_mutex);
  --m_running;
  ReleasePlace(next->source);
}

void CPasswordChecks::ReleasePlace(const std::string& source) {
  const auto held = m_placesHeld.find(source);
  assert(held != m_placesHeld.end() && held->second > 0);
  if (--held->second == 0) m_placesHeld.erase(held);
}

}  // namespace velmora
