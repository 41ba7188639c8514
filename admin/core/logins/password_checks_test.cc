// Where the password checks wait: the share of one source, the lines of
// the login names taken in turn, the place a shorter line takes from the
// longest, and the lane of proven devices within a line, with checks held
// until the test lets them end.
#include "admin/core/logins/password_checks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace velmora {
namespace {

using CLane = CPasswordChecks::CLane;

// Checks that note when they start and end only once let go, one by one,
// and note the checks turned away.
class HeldChecks {
 public:
  CPasswordChecks::Check Check(std::string name) {
    return [this, name](bool turnedAway) {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (turnedAway) {
        m_turnedAway.push_back(name);
        return;
      }
      m_started.push_back(name);
      m_changed.notify_all();
      m_changed.wait(lock, [&] { return m_letGo > 0; });
      --m_letGo;
    };
  }
  // Lets `count` checks end.
  void LetGo(int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_letGo += count;
    m_changed.notify_all();
  }
  // Waits until `count` checks have started; their names in order.
  std::vector<std::string> WaitForStarted(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_started.size() >= count; });
    return m_started;
  }
  // The checks turned away so far, in order, forgotten once read.
  std::vector<std::string> TurnedAway() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::move(m_turnedAway);
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_started;
  std::vector<std::string> m_turnedAway;
  int m_letGo = 0;
};

using Names = std::vector<std::string>;

TEST(PasswordChecksTest, OneSourceHoldsItsShareAndAFullQueueTurnsItsOwnLineAway) {
  HeldChecks held;
  {
    CPasswordChecks checks({.threads = 2, .queue = 2, .perSource = 2});
    // A flood from one address: two places, waiting or running, and no more.
    checks.Run({"address a", "ann"}, held.Check("a1"));
    checks.Run({"address a", "ann"}, held.Check("a2"));
    EXPECT_EQ(held.WaitForStarted(2).size(), 2u);
    checks.Run({"address a", "ann"}, held.Check("a3"));
    EXPECT_EQ(held.TurnedAway(), Names{"a3"});
    // Others still find the queue, until it is full of one line: a check of
    // that very line then takes no place from it.
    checks.Run({"address b", "ann"}, held.Check("b"));
    checks.Run({"address c", "ann"}, held.Check("c"));
    checks.Run({"address d", "ann"}, held.Check("d"));
    EXPECT_EQ(held.TurnedAway(), Names{"d"});
    // A source's places come back as its checks end.
    held.LetGo(1);
    held.WaitForStarted(3);
    checks.Run({"address a", "ann"}, held.Check("a4"));
    EXPECT_EQ(held.TurnedAway(), Names{});
    held.LetGo(100);
  }
  EXPECT_EQ(held.WaitForStarted(5).size(), 5u) << "the checks still waiting ran before the queue ended";
}

// Checks handed in together take the free threads before any counts as
// waiting, however soon the threads come to them.
TEST(PasswordChecksTest, ABurstFillsTheFreeThreadsBeforeTheQueue) {
  HeldChecks held;
  {
    CPasswordChecks checks({.threads = 2, .queue = 1, .perSource = 1});
    for (const char* source : {"address a", "address b", "address c"}) checks.Run({source, "ann"}, held.Check(source));
    checks.Run({"address d", "ann"}, held.Check("d"));
    EXPECT_EQ(held.TurnedAway(), Names{"d"});
    held.LetGo(100);
  }
  EXPECT_EQ(held.WaitForStarted(3).size(), 3u);
}

// A flood under one name, from as many sources as it likes, holds the whole
// queue only while nobody else waits: another name's check takes the place
// of the newest check of the longest line, and the lines are taken in turn,
// so it runs within a few checks.
TEST(PasswordChecksTest, AFloodUnderOneNameGivesItsPlacesUpToOtherNamesTakenInTurn) {
  HeldChecks held;
  {
    CPasswordChecks checks({.threads = 1, .queue = 4, .perSource = 1});
    checks.Run({"f0", "flood"}, held.Check("f0"));
    held.WaitForStarted(1);
    for (const char* source : {"f1", "f2", "f3", "f4", "f5"}) checks.Run({source, "flood"}, held.Check(source));
    EXPECT_EQ(held.TurnedAway(), Names{"f5"}) << "the queue is full";

    const struct {
      const char* source;
      const char* share;
      Names turnedAway;  // by this check
    } arrivals[] = {
        {"b1", "bob", {"f4"}},  // the flood's line is the longest: its newest gives way
        {"c1", "cid", {"f3"}},
        {"b2", "bob", {"f2"}},  // bob 1, the flood 2
        {"b3", "bob", {"b3"}},  // bob 2, no line longer: none gives way to bob
        {"f9", "flood", {"b2"}},  // the flood 1, bob 2: the same rule for every line
    };
    for (const auto& arrival : arrivals) {
      checks.Run({arrival.source, arrival.share}, held.Check(arrival.source));
      EXPECT_EQ(held.TurnedAway(), arrival.turnedAway) << arrival.source;
    }
    held.LetGo(100);
    EXPECT_EQ(held.WaitForStarted(5), (Names{"f0", "f1", "b1", "c1", "f9"})) << "each line in its turn";
  }
}

// The threads take the lines in turn, one check each, whatever came first:
// a check of a name waits behind one check of each other name, not behind
// a whole flood.
TEST(PasswordChecksTest, TheLinesAreTakenInTurn) {
  HeldChecks held;
  {
    CPasswordChecks checks({.threads = 1, .queue = 8, .perSource = 1});
    checks.Run({"f0", "flood"}, held.Check("f0"));
    held.WaitForStarted(1);
    for (const char* source : {"f1", "f2", "f3"}) checks.Run({source, "flood"}, held.Check(source));
    checks.Run({"b1", "bob"}, held.Check("b1"));
    checks.Run({"f4", "flood"}, held.Check("f4"));
    checks.Run({"b2", "bob"}, held.Check("b2"));
    held.LetGo(100);
    EXPECT_EQ(held.WaitForStarted(7), (Names{"f0", "f1", "b1", "f2", "b2", "f3", "f4"}));
  }
}

// Within a line, checks from browsers that proved a device go first, but
// while both lanes wait they take the line's turns in alternation.
TEST(PasswordChecksTest, ProvenDevicesGoFirstInTheirLineWithoutStarvingTheOthers) {
  HeldChecks held;
  {
    CPasswordChecks checks({.threads = 1, .queue = 5, .perSource = 1});
    checks.Run({"r", "ann"}, held.Check("r"));
    held.WaitForStarted(1);
    for (const char* name : {"o1", "o2", "o3"}) checks.Run({name, "ann", CLane::kAnyone}, held.Check(name));
    for (const char* name : {"d1", "d2"}) checks.Run({name, "ann", CLane::kProvenDevice}, held.Check(name));
    held.LetGo(100);
    EXPECT_EQ(held.WaitForStarted(6), (Names{"r", "d1", "o1", "d2", "o2", "o3"}));
  }
  EXPECT_EQ(held.TurnedAway(), Names{});
}

// A proven device finds a place in its own line when the queue is full of
// the others' checks of that name, and never takes one from a device.
TEST(PasswordChecksTest, AProvenDeviceTakesThePlaceOfItsLinesNewestOtherCheck) {
  HeldChecks held;
  {
    CPasswordChecks checks({.threads = 1, .queue = 2, .perSource = 1});
    checks.Run({"r", "ann"}, held.Check("r"));
    held.WaitForStarted(1);
    const struct {
      const char* source;
      CLane lane;
      Names turnedAway;  // by this check
    } arrivals[] = {
        {"o1", CLane::kAnyone, {}},
        {"o2", CLane::kAnyone, {}},
        {"d1", CLane::kProvenDevice, {"o2"}},
        {"o3", CLane::kAnyone, {"o3"}},
        {"d2", CLane::kProvenDevice, {"o1"}},
        {"d3", CLane::kProvenDevice, {"d3"}},
    };
    for (const auto& arrival : arrivals) {
      checks.Run({arrival.source, "ann", arrival.lane}, held.Check(arrival.source));
      EXPECT_EQ(held.TurnedAway(), arrival.turnedAway) << arrival.source;
    }
    held.LetGo(100);
    EXPECT_EQ(held.WaitForStarted(3), (Names{"r", "d1", "d2"}));
  }
}

// A source that has failed gives way to one that has not: within a line
// the checks are taken by the fewest failures of their source first (in
// the order they came among equals), and a full queue turns away the check
// of the most failures, the newcomer itself when none has more than it;
// failures as they stand when the choice is made.
TEST(PasswordChecksTest, ChecksOfSourcesWithFewerFailuresGoFirstAndKeepTheirPlaces) {
  HeldChecks held;
  std::mutex mutex;
  std::map<std::string, uint64_t> failures;  // by source
  const auto claim = [&](const std::string& source, uint64_t count) {
    std::lock_guard<std::mutex> lock(mutex);
    failures[source] = count;
    return CPasswordChecks::CClaim{source, "ann", CLane::kAnyone, [&, source] {
                                     std::lock_guard<std::mutex> lock(mutex);
                                     return failures[source];
                                   }};
  };
  {
    CPasswordChecks checks({.threads = 1, .queue = 4, .perSource = 1});
    checks.Run({"r", "ann"}, held.Check("r"));
    held.WaitForStarted(1);
    const struct {
      const char* source;
      uint64_t failures;
      Names turnedAway;  // by this check
    } arrivals[] = {
        {"f7", 7, {}},    {"f3", 3, {}},    {"n1", 0, {}},  {"f9", 9, {}},
        {"n2", 0, {"f9"}},  // the most failures gives way
        {"f8", 8, {"f8"}},  // none has more than the newcomer: it finds no place
        {"f3b", 3, {"f7"}},
        {"n3", 0, {"f3b"}},  // of equal failures, the newest gives way
    };
    for (const auto& arrival : arrivals) {
      checks.Run(claim(arrival.source, arrival.failures), held.Check(arrival.source));
      EXPECT_EQ(held.TurnedAway(), arrival.turnedAway) << arrival.source;
    }
    // n1 fails again elsewhere while its check waits: it falls behind the
    // others, and a newcomer without failures takes its place.
    claim("n1", 5);
    checks.Run(claim("n4", 0), held.Check("n4"));
    EXPECT_EQ(held.TurnedAway(), Names{"n1"});
    held.LetGo(100);
    EXPECT_EQ(held.WaitForStarted(5), (Names{"r", "n2", "n3", "n4", "f3"}));
  }
}

}  // namespace
}  // namespace velmora
