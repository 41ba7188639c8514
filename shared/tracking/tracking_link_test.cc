#include "shared/tracking/tracking_link.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shared/tracking/tracking_link_key.h"

namespace velmora {
namespace {

const std::string kKey(64, 'k');

std::string SignatureOf(const CTrackingLinkSigner& signer, std::string_view infix, std::string_view target,
                        LinkTarget form) {
  std::string signature;
  signer.AppendSignature(infix, target, form, &signature);
  return signature;
}

TEST(TrackingLinkTest, InfixHoldsVerbAndIds) {
  EXPECT_EQ(CTrackingInfix::Image({3, 17, 5, 42}).View(), "AddImageCount?3/17/5/42/");
  EXPECT_EQ(CTrackingInfix::Click({-2147483647 - 1, 0, -1, 2147483647}).View(),
            "AddClickCount?-2147483648/0/-1/2147483647/");
}

// The target as the browser sends it back and as the service wrote it give
// the same canonical text.
TEST(TrackingLinkTest, CanonicalTargetUndoesWhatTheWayBackChanges) {
  struct Case {
    std::string target;
    LinkTarget form;
    std::string canonical;
  };
  const Case kCases[] = {
      {"http://a.example/?x=1&y=2", LinkTarget::kAddress, "http://a.example/?x=1&y=2"},
      {"http://a.example/?x=1&amp;y=2", LinkTarget::kMarkupValue, "http://a.example/?x=1&y=2"},
      {"http://a.example/?x=1&amp;y=2", LinkTarget::kAddress, "http://a.example/?x=1&amp;y=2"},
      {"/?a=&lt;&GT;&quot;&apos;&#65;&#x42;&#X43;&#233;", LinkTarget::kMarkupValue, "/?a=<>\"'ABC\xC3\xA9"},
      {"/?a=&amp&b=&amp=&ampx&apos", LinkTarget::kMarkupValue, "/?a=&&b=&amp=&ampx&apos"},  // bare "&amp" only before a delimiter
      // Not references: the "#" of "&#;" is a fragment's.
      {"/?a=&unknown;&#;x", LinkTarget::kMarkupValue, "/?a=&unknown;&"},
      {"/?a=&#0;&#55296;&#99999999;", LinkTarget::kMarkupValue, "/?a=\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"http://a.example/p#part", LinkTarget::kAddress, "http://a.example/p"},
      {"http://a.example/p&#35;part", LinkTarget::kMarkupValue, "http://a.example/p"},
      {"http://a.example/p%23part", LinkTarget::kAddress, "http://a.example/p#part"},
      {"http://a.example/a b\t\r\n%41%4a%4A%zz%4 ", LinkTarget::kAddress, "http://a.example/a bAJJ%zz%4"},
      {"http://a.example/a%20b%20%0A", LinkTarget::kAddress, "http://a.example/a b"},
      {"", LinkTarget::kMarkupValue, ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(CanonicalLinkTarget(c.target, c.form), c.canonical) << c.target;
  }
}

TEST(TrackingLinkTest, OnlyTheLinkThatWasSignedVerifies) {
  const CTrackingLinkSigner signer(kKey);
  const std::string infix(CTrackingInfix::Click({3, 17, 5, 42}).View());
  const std::string signature =
      SignatureOf(signer, infix, "http://a.example/?x=1&amp;y=\"a b\"#top", LinkTarget::kMarkupValue);
  ASSERT_EQ(signature.size(), kLinkSignatureChars);
  EXPECT_EQ(signature.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);

  // What a browser sends for that href.
  EXPECT_TRUE(signer.Verify(infix, "http://a.example/?x=1&y=%22a%20b%22", signature));
  EXPECT_FALSE(signer.Verify(CTrackingInfix::Click({3, 17, 5, 43}).View(), "http://a.example/?x=1&y=%22a%20b%22",
                             signature));
  EXPECT_FALSE(signer.Verify(CTrackingInfix::Image({3, 17, 5, 42}).View(), "http://a.example/?x=1&y=%22a%20b%22",
                             signature));
  EXPECT_FALSE(signer.Verify(infix, "http://evil.example/", signature));
  std::string changed = signature;
  changed[0] = changed[0] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(signer.Verify(infix, "http://a.example/?x=1&y=%22a%20b%22", changed));
  EXPECT_FALSE(signer.Verify(infix, "http://a.example/?x=1&y=%22a%20b%22", signature.substr(1)));
  EXPECT_FALSE(signer.Verify(infix, "http://a.example/?x=1&y=%22a%20b%22", ""));
  const CTrackingLinkSigner otherKey(std::string(64, 'j'));
  EXPECT_FALSE(otherKey.Verify(infix, "http://a.example/?x=1&y=%22a%20b%22", signature));
}

class TrackingLinkKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tracking_key.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string m_dir;
};

TEST_F(TrackingLinkKeyTest, CreatedOnceThenReadAsItIs) {
  CRegistry registry(m_dir + "/registry");
  std::string first;
  ASSERT_EQ(LoadTrackingLinkKey(registry, &first), TrackingKeyStatus::kOk);
  EXPECT_EQ(first.size(), 64u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  std::string again;
  ASSERT_EQ(LoadTrackingLinkKey(registry, &again), TrackingKeyStatus::kOk);
  EXPECT_EQ(again, first);

  const char* kParameters = "SOFTWARE\\Quorvel\\Velmora\\Parameters";
  const std::string byHand(kTrackingLinkKeyMinChars, 'h');  // e.g. copied from another web server
  ASSERT_EQ(registry.WriteString(RegHive::kLocalMachine, kParameters, kTrackingLinkKeyValue, byHand),
            RegStatus::kOk);
  ASSERT_EQ(LoadTrackingLinkKey(registry, &again), TrackingKeyStatus::kOk);
  EXPECT_EQ(again, byHand);

  ASSERT_EQ(registry.WriteString(RegHive::kLocalMachine, kParameters, kTrackingLinkKeyValue, byHand.substr(1)),
            RegStatus::kOk);
  EXPECT_EQ(LoadTrackingLinkKey(registry, &again), TrackingKeyStatus::kTooShort);
  ASSERT_EQ(registry.WriteDword(RegHive::kLocalMachine, kParameters, kTrackingLinkKeyValue, 1), RegStatus::kOk);
  EXPECT_EQ(LoadTrackingLinkKey(registry, &again), TrackingKeyStatus::kTooShort);
  EXPECT_EQ(again, byHand);  // untouched by a failure

  std::ofstream(m_dir + "/registry", std::ios::trunc) << "not a settings file\n";
  CRegistry::SetErrorSink([](const std::string&) {});
  EXPECT_EQ(LoadTrackingLinkKey(registry, &again), TrackingKeyStatus::kUnreadable);
  CRegistry::SetErrorSink(nullptr);
}

}  // namespace
}  // namespace velmora
