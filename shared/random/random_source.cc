#include "shared/random/random_source.h"

namespace velmora {

namespace {

// Knuth's MMIX multiplier and increment: full period over 2^64. The low
// bits of such a generator repeat quickly, so a value is taken from the top.
constexpr uint64_t kMultiplier = 6364136223846793005ULL;
constexpr uint64_t kIncrement = 1442695040888963407ULL;

constexpr uint64_t Step(uint64_t state) { return state * kMultiplier + kIncrement; }

// Never destroyed, so a draw from a static destructor still works.
CDefaultRandom& DefaultSource() {
  static CDefaultRandom* const source = new CDefaultRandom(1);
  return *source;
}

constinit std::atomic<IRandomSource*> g_source{nullptr};

}  // namespace

int CDefaultRandom::Rand() {
  uint64_t state = m_state.load(std::memory_order_relaxed);
  uint64_t next = Step(state);
  while (!m_state.compare_exchange_weak(state, next, std::memory_order_relaxed)) {
    next = Step(state);
  }
  return static_cast<int>(next >> 49);  // the top 15 bits
}

void CDefaultRandom::Seed(uint32_t seed) {
  // One step mixes the seed in, so seeds 1 and 2 do not start alike.
  m_state.store(Step(seed), std::memory_order_relaxed);
}

IRandomSource& GetRandomSource() {
  IRandomSource* source = g_source.load(std::memory_order_acquire);
  return source != nullptr ? *source : DefaultSource();
}

void SetRandomSource(IRandomSource* source) { g_source.store(source, std::memory_order_release); }

int CScriptedRandom::Rand() {
  ++m_draws;
  if (m_values.empty()) return 0;
  if (m_next >= m_values.size()) m_next = 0;
  return m_values[m_next++];
}

}  // namespace velmora
