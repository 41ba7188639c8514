/*
 * Wraps the shared database fixture with a service connection. SetUp opens it only after the base
 * setup succeeded, and TearDown closes it before the base tears the database down.
 */
#include "service/core/model_test_support.h"

#include "shared/db/service_connection.h"
#include "shared/log/log_writer.h"

namespace velmora::testing {

void CModelDbTest::SetUp() {
  CDbTest::SetUp();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(OpenServiceConnection(&m_connection));
}

void CModelDbTest::TearDown() {
  m_connection.Close();
  CDbTest::TearDown();
}

void CModelDbTest::Exec(const std::string& sql) {
  int32_t affected = 0;
  // On failure the message carries the provider's error and the first 200 characters of the
  // statement.
  ASSERT_TRUE(m_connection.Execute(sql, &affected, adCmdText))
      << m_connection.GetLastError().description << "\n" << sql.substr(0, 200);
}

std::string CModelDbTest::Day(int days) const {
  return "'" + GetToday().AddDays(days).ToIsoText() + "'";
}

std::string CModelDbTest::TimeOfDay(const char* hhmmss) const {
  return std::string("'1899-12-30 ") + hhmmss + "'";
}

}  // namespace velmora::testing
