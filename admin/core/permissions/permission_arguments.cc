#include "admin/core/permissions/permission_arguments.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdint>
#include <system_error>

#include "admin/core/base/admin_codes.h"

namespace velmora {
namespace {

// Reads a number as a "%d" scan does: blanks skipped, an optional sign,
// digits. False, reading nothing, when there is none or it does not fit 32
// bits; otherwise the text is left after the digits.
bool ScanLong(std::string_view* text, int32_t* value) {
  std::string_view rest = *text;
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
  const bool negative = !rest.empty() && rest.front() == '-';
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) rest.remove_prefix(1);
  uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude);
  if (error != std::errc()) return false;
  if (magnitude > uint64_t{1} << 31) return false;
  const int64_t number = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  if (number < INT32_MIN || number > INT32_MAX) return false;
  *value = static_cast<int32_t>(number);
  text->remove_prefix(static_cast<size_t>(end - text->data()));
  return true;
}

}  // namespace

CObjectChoice ParseObjectChoice(std::string_view text) {
  CObjectChoice choice;
  int32_t id = 0;
  if (!ScanLong(&text, &id)) return choice;
  choice.objectId = id;
  int32_t type = 0;
  if (text.empty() || text.front() != '_') return choice;
  text.remove_prefix(1);
  if (ScanLong(&text, &type)) choice.objectType = static_cast<uint8_t>(type);
  return choice;
}

int32_t RightsFromBoxes(std::string_view manage, std::string_view read) {
  int32_t rights = 0;
  if (manage == "on") rights |= PERM_MANAGE;
  if (read == "on") rights |= PERM_READ;
  return rights;
}

}  // namespace velmora
