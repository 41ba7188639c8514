/*
 * The constructor sets the planner switches and the destructor resets them. m_set is true only
 * when the connection is Postgres and the SET statement succeeded. So only a connection that took
 * the settings is sent the RESET, and any other provider gets no statement at all.
 */
#include "admin/core/serial_plans.h"

namespace velmora {

namespace {

const char* SetText(CSerialPlans::Joins joins) {
  // kNoHashJoins adds enable_hashjoin to both the set and the reset text, so what is set is always
  // what is reset.
  return joins == CSerialPlans::Joins::kNoHashJoins
             ? "SET max_parallel_workers_per_gather = 0; SET enable_hashjoin = off"
             : "SET max_parallel_workers_per_gather = 0";
}

const char* ResetText(CSerialPlans::Joins joins) {
  return joins == CSerialPlans::Joins::kNoHashJoins
             ? "RESET max_parallel_workers_per_gather; RESET enable_hashjoin"
             : "RESET max_parallel_workers_per_gather";
}

}  // namespace

CSerialPlans::CSerialPlans(CAdoConnection& connection, Joins joins)
    : m_connection(connection),
      m_joins(joins),
      m_set(connection.Dialect().IsPostgres() && connection.Execute(SetText(joins), nullptr)) {}

CSerialPlans::~CSerialPlans() {
  if (m_set) m_connection.Execute(ResetText(m_joins), nullptr);
}

}  // namespace velmora
