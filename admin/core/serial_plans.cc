#include "admin/core/serial_plans.h"

namespace velmora {

CSerialPlans::CSerialPlans(CAdoConnection& connection)
    : m_connection(connection),
      m_set(connection.Dialect().IsPostgres() &&
            connection.Execute("SET max_parallel_workers_per_gather = 0", nullptr)) {}

CSerialPlans::~CSerialPlans() {
  if (m_set) m_connection.Execute("RESET max_parallel_workers_per_gather", nullptr);
}

}  // namespace velmora
