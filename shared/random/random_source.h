// The project's random source: values 0..32767, the range banner selection
// and the markup's random-number placeholder are written against (a draw r
// becomes r / 32767.0, so 0 <= r <= 1).
//
// Production uses one process-wide source, seeded once at start-up with the
// current time. Tests install a CScriptedRandom so that every draw of a
// request (percentage and free-campaign tests, the weighted banner draw, the
// {Rnd} placeholder) is fixed.
#ifndef VELMORA_SHARED_RANDOM_RANDOM_SOURCE_H_
#define VELMORA_SHARED_RANDOM_RANDOM_SOURCE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace velmora {

// The largest value Rand() returns.
inline constexpr int kRandMax = 32767;

class IRandomSource {
 public:
  virtual ~IRandomSource() = default;
  // The next value, 0..kRandMax.
  virtual int Rand() = 0;
  // Restarts the sequence; the same seed gives the same sequence.
  virtual void Seed(uint32_t seed) = 0;
};

// A 64-bit linear congruential generator whose 15 top bits make a value.
// Thread-safe without a lock: each draw advances the state with one
// compare-and-swap, so concurrent callers never receive the same step.
class CDefaultRandom final : public IRandomSource {
 public:
  explicit CDefaultRandom(uint32_t seed = 1) { Seed(seed); }
  int Rand() override;
  void Seed(uint32_t seed) override;

 private:
  std::atomic<uint64_t> m_state{0};
};

// The process's source. Thread-safe to read.
IRandomSource& GetRandomSource();
// Replaces the process's source (nullptr restores the default one). The
// caller keeps ownership and keeps `source` alive while it is installed.
void SetRandomSource(IRandomSource* source);

// A source that returns the given values in order and then starts over;
// for tests. Not thread-safe.
class CScriptedRandom final : public IRandomSource {
 public:
  explicit CScriptedRandom(std::initializer_list<int> values) : m_values(values) {}
  explicit CScriptedRandom(std::vector<int> values) : m_values(std::move(values)) {}
  // 0 when no values were given.
  int Rand() override;
  // Starts the script over; the seed itself is ignored.
  void Seed(uint32_t /*seed*/) override { m_next = 0; }
  void SetValues(std::vector<int> values) {
    m_values = std::move(values);
    m_next = 0;
  }
  // How many values were drawn since construction.
  size_t Draws() const { return m_draws; }

 private:
  std::vector<int> m_values;
  size_t m_next = 0;
  size_t m_draws = 0;
};

}  // namespace velmora

#endif  // VELMORA_SHARED_RANDOM_RANDOM_SOURCE_H_
