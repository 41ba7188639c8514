// CSerialPlans: the statements run on a connection while one lives are
// planned without parallel workers on the server database; the file
// database has none, and nothing is set there.
//
// For the few large statements whose parallel plans were measured slower
// than their serial ones: starting workers and gathering their rows costs
// more than it saves at these sizes, and far more when the machine is busy.
// The setting is the session's and goes back to the server's default when
// the object ends.
#ifndef VELMORA_ADMIN_CORE_SERIAL_PLANS_H_
#define VELMORA_ADMIN_CORE_SERIAL_PLANS_H_

#include "shared/db/ado_connection.h"

namespace velmora {

class CSerialPlans {
 public:
  explicit CSerialPlans(CAdoConnection& connection);
  ~CSerialPlans();
  CSerialPlans(const CSerialPlans&) = delete;
  CSerialPlans& operator=(const CSerialPlans&) = delete;

 private:
  CAdoConnection& m_connection;
  const bool m_set;
};

}  // namespace velmora

#endif  // VELMORA_ADMIN_CORE_SERIAL_PLANS_H_
