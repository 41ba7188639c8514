// Id lists: the permitted objects of a login and the pages around a page
// travel between the administration's routines as texts of decimal ids,
// each preceded by a comma (",4,9,12"). A caller drops the first character
// and uses the rest as the list of an SQL "IN (...)"; here that becomes one
// bound "?" per id, so no id is ever formatted into statement text.
//
// A permitted-id list with no id is ",-999": stored ids are never negative,
// so its IN list matches no row.
#ifndef VELMORA_ADMIN_CORE_BASE_ID_LIST_H_
#define VELMORA_ADMIN_CORE_BASE_ID_LIST_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "shared/db/db_value.h"

namespace velmora {

inline constexpr std::string_view kNoPermittedIds = ",-999";
// The id that stands for "no such object": the result of a lookup that finds
// nothing, and the one id of an empty permitted-id list.
inline constexpr int32_t kNoObjectId = -999;

using CIdList = std::vector<int32_t>;

// ",id,id..." for the ids in order; "" for none.
std::string FormatIdList(const CIdList& ids);
// The same, but ",-999" for none.
std::string FormatPermittedIds(const CIdList& ids);
// The ids of a list text; pieces that are not whole 32-bit numbers are left
// out, so only ids ever reach a statement.
CIdList ParseIdList(std::string_view text);

// "?,?,..." with one placeholder per id, the ids appended to *args in order:
// the inside of an SQL "IN (...)". A list without ids binds kNoObjectId
// alone, which matches no row, rather than making "IN ()".
std::string BindIdList(const CIdList& ids, CDbParams* args);
std::string BindIdList(std::string_view text, CDbParams* args);

// Ids gathered from several rows, each kept once, in the order first seen.
class CIdSet {
 public:
  void Add(int32_t id) {
    if (m_seen.insert(id).second) m_ids.push_back(id);
  }
  bool Contains(int32_t id) const { return m_seen.count(id) != 0; }
  bool Empty() const { return m_ids.empty(); }
  const CIdList& Ids() const { return m_ids; }

 private:
  std::unordered_set<int32_t> m_seen;
  CIdList m_ids;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_BASE_ID_LIST_H_
