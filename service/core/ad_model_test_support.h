// What the model's tests read besides its operations: the default capacity
// arrays, the sizes of its maps, and a check of every invariant the model
// keeps (ad_model.h) that reads through each pointer it holds.
#ifndef VELMORA_SERVICE_CORE_AD_MODEL_TEST_SUPPORT_H_
#define VELMORA_SERVICE_CORE_AD_MODEL_TEST_SUPPORT_H_

#include <array>
#include <cstddef>

#include "service/core/ad_model.h"

namespace velmora {

class CAdModelInspector {
 public:
  static const CCapacityWeek* DefaultWeek(const CAdModel& model) {
    return model.m_pDefaultCapacityWeek.get();
  }
  static const CCapacityHours* DefaultHour(const CAdModel& model) {
    return model.m_pDefaultCapacityHour.get();
  }
  static const CCapacityHours* DefaultDay(const CAdModel& model) {
    return model.m_pDefaultCapacityDay.get();
  }
  // Entries of the capacity maps: weekly, hourly, running sums.
  static std::array<size_t, 3> CapacityEntries(const CAdModel& model) {
    return {model.m_mapCapacityWeek.size(), model.m_mapCapacityHour.size(),
            model.m_mapCapacityDay.size()};
  }
  // Entries of every map keyed by something of a zone.
  static size_t ZoneKeys(const CAdModel& model) {
    return model.m_mapZones.size() + model.m_mapZoneCodeNames.size() +
           model.m_mapZonePositions.size();
  }
  static size_t ZoneCodeNames(const CAdModel& model) { return model.m_mapZoneCodeNames.size(); }

  // Reads through every pointer the model holds (under the sanitizer build
  // a pointer to a freed record fails right here) and checks that each
  // points into the model, that every map entry is keyed by its record's
  // current fields, and that every owner's totals are the sums of its list.
  static void ExpectConsistent(const CAdModel& model);
};

namespace testing {

inline const CCapacityWeek* DefaultWeek(const CAdModel& model) {
  return CAdModelInspector::DefaultWeek(model);
}
inline const CCapacityHours* DefaultHour(const CAdModel& model) {
  return CAdModelInspector::DefaultHour(model);
}
inline const CCapacityHours* DefaultDay(const CAdModel& model) {
  return CAdModelInspector::DefaultDay(model);
}
inline void ExpectModelConsistent(const CAdModel& model) {
  CAdModelInspector::ExpectConsistent(model);
}

}  // namespace testing
}  // namespace velmora

#endif  // VELMORA_SERVICE_CORE_AD_MODEL_TEST_SUPPORT_H_
