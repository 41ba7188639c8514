// CSerialPlans: the statements run on a connection while one lives are
// planned without parallel workers on the server database; the file
// database has none, and nothing is set there.
//
// For the few large statements whose parallel plans were measured slower
// than their serial ones: starting workers and gathering their rows costs
// more than it saves at these sizes, and far more when the machine is busy.
// A statement that walks two indexes in key order can also rule out hash
// joins, which the planner may prefer on its estimates while hashing every
// row of the larger table costs more than the walk. The settings are the
// session's and go back to the server's defaults when the object ends.
#ifndef VELMORA_ADMIN_CORE_SERIAL_PLANS_H_
#define VELMORA_ADMIN_CORE_SERIAL_PLANS_H_

#include "shared/db/ado_connection.h"

namespace velmora {

class CSerialPlans {
 public:
  enum class Joins { kAny, kNoHashJoins };

  explicit CSerialPlans(CAdoConnection& connection, Joins joins = Joins::kAny);
  ~CSerialPlans();
  CSerialPlans(const CSerialPlans&) = delete;
  CSerialPlans& operator=(const CSerialPlans&) = delete;

 private:
  CAdoConnection& m_connection;
  const Joins m_joins;
  const bool m_set;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_SERIAL_PLANS_H_
