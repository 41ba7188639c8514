/*
 * Applies planner settings for the session while the object lives: they are set only on a Postgres
 * connection, and reset only when that set succeeded. SettingsFor pairs each Avoid value with one
 * set text and its matching reset text.
 */
#include "admin/core/base/serial_plans.h"

namespace velmora {

namespace {

// What the scope sets, and what resets it, as one statement each.
struct CPlanSettings {
  const char* set;
  const char* reset;
};

CPlanSettings SettingsFor(CSerialPlans::Avoid avoid) {
  switch (avoid) {
    case CSerialPlans::Avoid::kHashJoins:
      return {"SET max_parallel_workers_per_gather = 0; SET enable_hashjoin = off",
              "RESET max_parallel_workers_per_gather; RESET enable_hashjoin"};
    case CSerialPlans::Avoid::kSorts:
      return {"SET max_parallel_workers_per_gather = 0; SET enable_sort = off",
              "RESET max_parallel_workers_per_gather; RESET enable_sort"};
    case CSerialPlans::Avoid::kNothingElse:
      break;
  }
  return {"SET max_parallel_workers_per_gather = 0", "RESET max_parallel_workers_per_gather"};
}

}  // namespace

CSerialPlans::CSerialPlans(CAdoConnection& connection, Avoid avoid)
    : m_connection(connection),
      m_avoid(avoid),
      m_set(connection.Dialect().IsPostgres() && connection.Execute(SettingsFor(avoid).set, nullptr)) {}

CSerialPlans::~CSerialPlans() {
  // m_set is false when the set failed or the database is not Postgres, so nothing is reset that
  // was never set.
  if (m_set) m_connection.Execute(SettingsFor(m_avoid).reset, nullptr);
}

}  // namespace velmora
