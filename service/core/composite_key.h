// The "%ld_%ld" text keys of the model's maps, built without printf: the
// request path builds one or two per banner.
#ifndef VELMORA_SERVICE_CORE_COMPOSITE_KEY_H_
#define VELMORA_SERVICE_CORE_COMPOSITE_KEY_H_

#include <cstdint>
#include <string>

namespace velmora {

// Writes `value` in decimal ending just before `end`; returns its start.
inline char* PutDecimalBackward(int32_t value, char* end) {
  int64_t rest = value < 0 ? -static_cast<int64_t>(value) : value;
  do {
    *--end = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (value < 0) *--end = '-';
  return end;
}

inline std::string CompositeKey(int32_t first, int32_t second) {
  char text[24];  // two numbers of at most 11 characters and the underscore
  char* start = PutDecimalBackward(second, text + sizeof text);
  *--start = '_';
  start = PutDecimalBackward(first, start);
  return std::string(start, text + sizeof text);
}

}  // namespace velmora

#endif  // VELMORA_SERVICE_CORE_COMPOSITE_KEY_H_
