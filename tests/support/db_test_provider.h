// The database provider a test program runs against. Tests that run on both
// providers are built once and registered with CTest twice; the PostgreSQL
// registration sets VELMORA_DB_TEST_PROVIDER=1, and SQLite (2) is the
// default, so a program run by hand tests SQLite.
#ifndef VELMORA_TESTS_SUPPORT_DB_TEST_PROVIDER_H_
#define VELMORA_TESTS_SUPPORT_DB_TEST_PROVIDER_H_

#include <gtest/gtest.h>

#include <string>

namespace velmora::testing {

// 1 for PostgreSQL, 2 for SQLite: the database kinds of the access layer.
int TestDbProvider();

// "PostgreSQL" or "SQLite": the suffix of a provider suite's test names.
std::string TestDbProviderParamName(const ::testing::TestParamInfo<int>& info);

}  // namespace velmora::testing

// Instantiates a suite whose parameter is the database kind for the
// program's provider: test names end in "/SQLite" or "/PostgreSQL".
#define VELMORA_INSTANTIATE_DB_TEST(fixture)                                            \
  INSTANTIATE_TEST_SUITE_P(Db, fixture,                                                 \
                           ::testing::Values(::velmora::testing::TestDbProvider()),     \
                           ::velmora::testing::TestDbProviderParamName)

#endif  // VELMORA_TESTS_SUPPORT_DB_TEST_PROVIDER_H_
