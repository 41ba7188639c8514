/*
 * Tests the random sources against the header's promises: a CDefaultRandom seeded alike repeats
 * its sequence, reaches both ends of 0..kRandMax and spreads evenly over it, and threads that
 * share one instance split a single sequence between them. CScriptedRandom is checked to cycle its
 * script and to restart on Seed. The process-wide hook is checked to switch between an installed
 * source and the default one.
 */
#include "shared/random/random_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace velmora {
namespace {

std::vector<int> Draw(IRandomSource& source, size_t count) {
  std::vector<int> values(count);
  for (int& value : values) value = source.Rand();
  return values;
}

TEST(DefaultRandomTest, SameSeedSameSequenceAndTheWholeRangeIsReached) {
  CDefaultRandom a(42);
  CDefaultRandom b(7);
  // Reseeding b after construction must erase its first seed, so b then matches a draw for draw.
  b.Seed(42);
  const std::vector<int> first = Draw(a, 200000);
  EXPECT_EQ(first, Draw(b, 200000));

  CDefaultRandom other(43);
  EXPECT_NE(Draw(other, 100), std::vector<int>(first.begin(), first.begin() + 100));

  EXPECT_EQ(*std::min_element(first.begin(), first.end()), 0);
  EXPECT_EQ(*std::max_element(first.begin(), first.end()), kRandMax);
  // Each of 16 equal bands holds its share within 2 %.
  std::vector<int> bands(16);
  // 32768 possible values over 16 bands gives 2048 values per band, so band 0 holds 0..2047 and
  // band 15 holds 30720..32767.
  for (int value : first) ++bands[value / 2048];
  // The expected share is 200000 / 16 = 12500, and 250 is 2 % of it.
  for (int count : bands) EXPECT_NEAR(count, 200000 / 16, 250);
}

// Concurrent callers share one sequence: together they draw exactly the
// values one caller would have drawn, none twice, none lost.
TEST(DefaultRandomTest, ConcurrentDrawsSplitOneSequence) {
  constexpr size_t kThreads = 4;
  constexpr size_t kEach = 20000;
  CDefaultRandom shared(9);
  std::vector<std::vector<int>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] { drawn[t] = Draw(shared, kEach); });
  }
  for (std::thread& thread : threads) thread.join();

  std::vector<int> together;
  for (const auto& part : drawn) together.insert(together.end(), part.begin(), part.end());
  CDefaultRandom alone(9);
  std::vector<int> expected = Draw(alone, kThreads * kEach);
  // Thread interleaving decides which thread gets which value, so only the sorted multisets are
  // compared.
  std::sort(together.begin(), together.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(together, expected);
}

TEST(ScriptedRandomTest, ReturnsTheScriptInOrderThenStartsOver) {
  CScriptedRandom script{5, kRandMax, 0};
  EXPECT_EQ(Draw(script, 5), (std::vector<int>{5, kRandMax, 0, 5, kRandMax}));
  EXPECT_EQ(script.Draws(), 5u);
  script.Seed(123);
  EXPECT_EQ(script.Rand(), 5);
}

TEST(RandomSourceTest, InstalledSourceReplacesTheDefaultUntilRemoved) {
  CScriptedRandom script{77};
  SetRandomSource(&script);
  EXPECT_EQ(GetRandomSource().Rand(), 77);
  SetRandomSource(nullptr);
  // With nothing installed, this seeds the process-wide default, which must then match a fresh
  // CDefaultRandom(3).
  GetRandomSource().Seed(3);
  CDefaultRandom reference(3);
  EXPECT_EQ(GetRandomSource().Rand(), reference.Rand());
}

}  // namespace
}  // namespace velmora
