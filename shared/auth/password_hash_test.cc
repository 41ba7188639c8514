#include "shared/auth/password_hash.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(PasswordHashTest, HashVerifiesOnlyItsOwnPassword) {
  std::string first;
  std::string second;
  ASSERT_TRUE(HashPassword("Tumble", &first));
  ASSERT_TRUE(HashPassword("Tumble", &second));
  EXPECT_EQ(first.rfind("$argon2id$", 0), 0u) << first;
  EXPECT_EQ(first.find("Tumble"), std::string::npos);
  EXPECT_NE(first, second);  // a fresh salt each time
  EXPECT_TRUE(VerifyPassword(first, "Tumble"));
  EXPECT_TRUE(VerifyPassword(second, "Tumble"));
  for (const char* wrong : {"tumble", "Tumble ", "", "Tumbl"}) {
    EXPECT_FALSE(VerifyPassword(first, wrong)) << wrong;
  }
  std::string empty;
  ASSERT_TRUE(HashPassword("", &empty));
  EXPECT_TRUE(VerifyPassword(empty, ""));
}

// Test programs hash at the least cost (tests/support/test_main.cc); a hash
// at the production cost, as velmora-db and the administration make them,
// verifies alike.
TEST(PasswordHashTest, HashAtTheInteractiveCostVerifies) {
  const std::string stored =
      "$argon2id$v=19$m=65536,t=2,p=1$yNOUJ0cIm1CjWjtjX36yFA$"
      "F5ztZb56Dx32gaB2ZmQRaJ4VUNJfkYX9Lc+p+N0ayiY";
  EXPECT_TRUE(VerifyPassword(stored, "Tumble"));
  EXPECT_FALSE(VerifyPassword(stored, "tumble"));
}

TEST(PasswordHashTest, TextsThatAreNoHashNeverVerify) {
  for (const char* stored : {"", "Tumble", "!set-by-velmora-db", "$argon2id$broken"}) {
    EXPECT_FALSE(VerifyPassword(stored, "Tumble")) << stored;
    EXPECT_FALSE(VerifyPassword(stored, stored)) << stored;
  }
  EXPECT_FALSE(VerifyPassword(std::string(500, 'x'), "x"));
}

}  // namespace
}  // namespace velmora
