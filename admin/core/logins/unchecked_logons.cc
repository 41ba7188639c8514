/*
 * Counts refused logons per address per minute and logs one line per address once the minute ends.
 * Count records a refusal and flushes a minute it finds ended. A background jthread waits for
 * counts, sleeps to the minute's end, then takes and writes the ended minute. The last ended
 * minute is kept so RefusedLately can sum an address's current and previous minute.
 */
#include "admin/core/logins/unchecked_logons.h"

#include <chrono>
#include <utility>

#include "shared/log/clock.h"
#include "shared/log/log_writer.h"

namespace velmora {
namespace {

// Moves back by its seconds, so a time at second 37 goes back 37 seconds.
CDateTime MinuteOf(const CDateTime& time) { return time.AddSeconds(-time.GetSecond()); }

}  // namespace

CUncheckedLogons::CUncheckedLogons()
    : m_writer([this](std::stop_token stop) { WriteMinutesAsTheyEnd(std::move(stop)); }) {}

CUncheckedLogons::~CUncheckedLogons() {
  // The writer is stopped and joined first, so the minute still open is written here by one thread
  // only.
  m_writer.request_stop();
  m_writer.join();
  WriteCounted();
}

void CUncheckedLogons::WriteCounted() {
  CCounts counted;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Swapped out under the lock so the log writes happen without holding it.
    counted.swap(m_counts);
  }
  WriteLines(counted);
}

void CUncheckedLogons::Count(const std::string& address) {
  const CDateTime now = GetClock().Now();
  CCounts ended;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ended = TakeEndedMinute(now);
    // The first count of a new minute fixes its start and wakes the writer waiting for counts.
    if (m_counts.empty()) {
      m_minute = MinuteOf(now);
      m_counted.notify_all();
    }
    const std::string source = address.empty() ? "-" : address;
    // Once the map holds kAddressesPerMinute entries, new addresses share the kOtherAddresses
    // entry, while addresses already present keep their own.
    const bool toldApart = m_counts.contains(source) || m_counts.size() < kAddressesPerMinute;
    CRefusals& refusals = m_counts[toldApart ? source : kOtherAddresses];
    // The clock counts whole seconds: a refusal in the same second as the
    // one before came sooner than that one's Retry-After.
    if (refusals.refused > 0 && refusals.last == now) ++refusals.earlyRetries;
    ++refusals.refused;
    refusals.last = now;
  }
  WriteLines(ended);
}

CUncheckedLogons::CLateRefusals CUncheckedLogons::RefusedLately(const std::string& address) {
  const CDateTime minute = MinuteOf(GetClock().Now());
  std::lock_guard<std::mutex> lock(m_mutex);
  CLateRefusals late;
  // The current minute comes from m_counts, and the previous one only if it is the kept ended
  // minute.
  for (const CDateTime& of : {minute, minute.AddSeconds(-60)}) {
    const CCounts* counts = !m_counts.empty() && m_minute == of ? &m_counts
                            : m_endedMinute == of               ? &m_endedCounts
                                                                : nullptr;
    if (counts == nullptr) continue;
    const auto found = counts->find(address);
    if (found == counts->end()) continue;
    late.refused += found->second.refused;
    late.earlyRetries += found->second.earlyRetries;
  }
  return late;
}

CUncheckedLogons::CCounts CUncheckedLogons::TakeEndedMinute(const CDateTime& now) {
  if (m_counts.empty() || m_minute == MinuteOf(now)) return {};
  m_endedMinute = m_minute;
  m_endedCounts = std::exchange(m_counts, {});
  // Returned as a copy while the member keeps it for RefusedLately.
  return m_endedCounts;
}

void CUncheckedLogons::WriteLines(const CCounts& counts) {
  for (const auto& [address, refusals] : counts) {
    WriteLog(LOG_ERROR, "%u logons from %s refused unchecked\r\n", static_cast<unsigned>(refusals.refused),
             address.c_str());
  }
}

void CUncheckedLogons::WriteMinutesAsTheyEnd(std::stop_token stop) {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!stop.stop_requested()) {
    if (m_counts.empty()) {
      m_counted.wait(lock, stop, [&] { return !m_counts.empty(); });
      continue;
    }
    const CDateTime now = GetClock().Now();
    const CCounts ended = TakeEndedMinute(now);
    if (!ended.empty()) {
      lock.unlock();
      WriteLines(ended);
      lock.lock();
      continue;
    }
    // Woken only to stop; the minute's end is looked at again after it.
    const auto minuteEnds = std::chrono::steady_clock::now() + std::chrono::seconds(60 - now.GetSecond());
    m_counted.wait_until(lock, stop, minuteEnds, [] { return false; });
  }
}

}  // namespace velmora
