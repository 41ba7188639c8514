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

TEST(PasswordHashTest, TextsThatAreNoHashNeverVerify) {
  for (const char* stored : {"", "Tumble", "!set-by-velmora-db", "$argon2id$broken"}) {
    EXPECT_FALSE(VerifyPassword(stored, "Tumble")) << stored;
    EXPECT_FALSE(VerifyPassword(stored, stored)) << stored;
  }
  EXPECT_FALSE(VerifyPassword(std::string(500, 'x'), "x"));
}

}  // namespace
}  // namespace velmora
