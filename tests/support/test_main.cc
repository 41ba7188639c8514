// The main of every test program: GoogleTest's, with the process set up as
// tests want it. Hashes of logins' passwords are made at the least cost: at
// the production cost each takes about a second of CPU, and every test
// database holds one (the programs the end-to-end and browser tests run keep
// the production cost).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/auth/password_hash.h"

int main(int argc, char** argv) {
  velmora::SetLeastPasswordHashCostForTests(true);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
