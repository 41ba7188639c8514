// The rights a command needs, declared as data in the command's table entry
// and asked by the command runner before anything else is read: on the
// record as the command was sent, never on a row loaded for it.
//
// A rule is made of a few policies (the static members of CRightsRule),
// each asking the caller's rights (rights.h) and comparing them with what
// the command needs (kSee: any right, above 0; kManage: a manage bit):
//
//   Anyone()                         no right at all (the start page, logon)
//   Global(need)                     the global right (users, permissions,
//                                    banner types, page positions, capacities)
//   OnAll(type, need)                on all objects of the type (id -1)
//   OnAllOrSingle(type, need)        on all of them, or on single ones
//   OrBelow(type, need)              on the type, or on anything below it
//   On(type, id, need)               on the record's object: `id` names the
//                                    record's field (-1: all objects)
//   OnStored(type, lookup, need)     on the object the stored row names, as
//                                    `lookup` finds it from the record
//   OnNewOwner(type, id, lookup, need)
//                                    on the owner the record names, only
//                                    when one is given (0 or more) and it
//                                    differs from the stored one's
//   Own(test)                        the group's own test
//
// combined with &&, asked in order, the first that fails refusing.
#ifndef VELMORA_ADMIN_CORE_FRAME_COMMAND_RIGHTS_H_
#define VELMORA_ADMIN_CORE_FRAME_COMMAND_RIGHTS_H_

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "admin/core/base/admin_codes.h"
#include "admin/core/request/admin_request.h"
#include "admin/core/rights/rights.h"

namespace velmora {

enum class CNeed {
  kSee,     // any right (above 0)
  kManage,  // a manage bit (PERM_MANAGE)
};

inline bool Holds(int32_t rights, CNeed need) { return need == CNeed::kManage ? CanManage(rights) : rights > 0; }

template <class R>
class CRightsRule {
 public:
  using Test = std::function<bool(CRights& rights, const CAdminRequest& request, const R& record)>;
  // An id the record holds, and one looked up for it.
  using IdOf = std::function<int32_t(const R& record)>;
  using Lookup = std::function<int32_t(const CAdminRequest& request, const R& record)>;

  // No right needed.
  CRightsRule() = default;
  explicit CRightsRule(Test test) { m_tests.push_back(std::move(test)); }

  bool Allows(CRights& rights, const CAdminRequest& request, const R& record) const {
    for (const Test& test : m_tests) {
      if (!test(rights, request, record)) return false;
    }
    return true;
  }

  friend CRightsRule operator&&(CRightsRule first, const CRightsRule& second) {
    first.m_tests.insert(first.m_tests.end(), second.m_tests.begin(), second.m_tests.end());
    return first;
  }

  // ---- The policies (see the file comment) ----------------------------------
  static CRightsRule Anyone() { return CRightsRule(); }
  static CRightsRule Global(CNeed need) {
    return CRightsRule([need](CRights& rights, const CAdminRequest& request, const R&) {
      return Holds(rights.GlobalRights(request), need);
    });
  }
  static CRightsRule OnAll(uint8_t type, CNeed need) {
    return CRightsRule([type, need](CRights& rights, const CAdminRequest& request, const R&) {
      return Holds(rights.GetObjectRights(request, LOGIN_ID_CURRENT, -1, type, 0), need);
    });
  }
  static CRightsRule OnAllOrSingle(uint8_t type, CNeed need) {
    return CRightsRule([type, need](CRights& rights, const CAdminRequest& request, const R&) {
      return Holds(rights.GetObjectRights(request, LOGIN_ID_CURRENT, -1, type, 0) |
                       rights.GetDirectChildRights(request, LOGIN_ID_CURRENT, -1, type, 0),
                   need);
    });
  }
  static CRightsRule OrBelow(uint8_t type, CNeed need) {
    return CRightsRule([type, need](CRights& rights, const CAdminRequest& request, const R&) {
      return Holds(rights.GetRightsOrBelow(request, LOGIN_ID_CURRENT, -1, type, 0), need);
    });
  }
  static CRightsRule On(uint8_t type, IdOf id, CNeed need) {
    return CRightsRule(
        [type, id = std::move(id), need](CRights& rights, const CAdminRequest& request, const R& record) {
          return Holds(rights.GetObjectRights(request, LOGIN_ID_CURRENT, id(record), type, 0), need);
        });
  }
  static CRightsRule OnStored(uint8_t type, Lookup stored, CNeed need) {
    return CRightsRule(
        [type, stored = std::move(stored), need](CRights& rights, const CAdminRequest& request, const R& record) {
          return Holds(rights.GetObjectRights(request, LOGIN_ID_CURRENT, stored(request, record), type, 0), need);
        });
  }
  // `stored` null: a new record, whose every owner is new.
  static CRightsRule OnNewOwner(uint8_t type, IdOf owner, Lookup stored, CNeed need) {
    return CRightsRule([type, owner = std::move(owner), stored = std::move(stored), need](
                           CRights& rights, const CAdminRequest& request, const R& record) {
      const int32_t given = owner(record);
      if (given < 0 || (stored && stored(request, record) == given)) return true;
      return Holds(rights.GetObjectRights(request, LOGIN_ID_CURRENT, given, type, 0), need);
    });
  }
  static CRightsRule Own(std::function<bool(const CAdminRequest& request, const R& record)> test) {
    return CRightsRule([test = std::move(test)](CRights&, const CAdminRequest& request, const R& record) {
      return test(request, record);
    });
  }

 private:
  std::vector<Test> m_tests;  // all must pass, in order
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_FRAME_COMMAND_RIGHTS_H_
