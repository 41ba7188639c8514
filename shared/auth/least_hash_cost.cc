// Linked into the test programs that make logins' password hashes (through
// the library velmora_auth_least_cost): their hashes are made at the
// library's least cost from the start of the program. At the interactive
// cost each takes about a second of CPU, and every test database holds one.
// The programs the end-to-end and browser tests run keep the interactive
// cost.
#include "shared/auth/password_hash.h"

namespace velmora {
namespace {

const bool g_leastHashCostSet = [] {
  SetLeastPasswordHashCostForTests(true);
  return true;
}();

}  // namespace
}  // namespace velmora
