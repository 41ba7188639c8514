// CSerialPlans: the statements run on a connection while one lives are
// planned without parallel workers on the server database; the file
// database has none, and nothing is set there.
//
// For the few large statements whose parallel plans are slower than their
// serial ones: starting workers and gathering their rows costs more than it
// saves at these sizes, and far more when the machine is busy. A statement
// can also rule out one more kind of step that the planner prefers on its
// estimates while it costs more than the other way:
//  - hash joins, for a statement that walks two indexes in key order,
//    where hashing every row of the larger table costs more than the walk;
//  - sorts, for a statement that reads a whole table by a name that has an
//    index: the planner prices a comparison of case-blind names like one of
//    numbers, while each first lowers both names, so reading along the
//    name's index is the cheaper way.
// The settings are the session's and go back to the server's defaults when
// the object ends.
#ifndef VELMORA_ADMIN_CORE_BASE_SERIAL_PLANS_H_
#define VELMORA_ADMIN_CORE_BASE_SERIAL_PLANS_H_

#include "shared/db/ado_connection.h"

namespace velmora {

class CSerialPlans {
 public:
  enum class Avoid { kNothingElse, kHashJoins, kSorts };

  explicit CSerialPlans(CAdoConnection& connection, Avoid avoid = Avoid::kNothingElse);
  ~CSerialPlans();
  CSerialPlans(const CSerialPlans&) = delete;
  CSerialPlans& operator=(const CSerialPlans&) = delete;

 private:
  CAdoConnection& m_connection;
  const Avoid m_avoid;
  const bool m_set;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_BASE_SERIAL_PLANS_H_
