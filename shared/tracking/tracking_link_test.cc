/*
 * Tests HMAC-SHA256 against published vectors, the infix format, the canonical-target rules, link
 * signing and verification, and the installation keys. TrackingLinkKeyTest gives each test a fresh
 * temporary directory and removes it afterwards. The settings file is kept inside that directory,
 * so key tests write nowhere else. The last test sets VELMORA_ROOT to that directory before
 * CInstallationSigner reads the key, and restores the old value at the end.
 */
#include "shared/tracking/tracking_link.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "shared/tracking/hmac_sha256.h"
#include "shared/tracking/tracking_link_key.h"

namespace velmora {
namespace {

// Signatures made with this key are compared only with each other, never with fixed texts.
const std::string kKey(64, 'k');

std::string SignatureOf(const CTrackingLinkSigner& signer, std::string_view infix, std::string_view target,
                        LinkTarget form) {
  std::string signature;
  signer.AppendSignature(infix, target, form, &signature);
  return signature;
}

// Hex is lower-case, to match the expected MAC strings.
std::string Hex(const uint8_t (&mac)[CHmacSha256::kMacBytes]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const uint8_t byte : mac) hex.append({kDigits[byte >> 4], kDigits[byte & 0x0F]});
  return hex;
}

// RFC 4231's test cases 1, 2 and 6 (a key longer than a block), the
// message also in pieces.
TEST(HmacSha256Test, GivesTheStandardMacs) {
  uint8_t mac[CHmacSha256::kMacBytes];
  CHmacSha256(std::string(20, '\x0b')).Sign({"Hi There"}, mac);
  EXPECT_EQ(Hex(mac), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  const CHmacSha256 jefe("Jefe");
  jefe.Sign({"what do ya want for nothing?"}, mac);
  EXPECT_EQ(Hex(mac), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // Split pieces, one of them empty, must give the same MAC as the whole message, which shows that
  // the pieces are simply concatenated.
  jefe.Sign({"what do ya ", "", "want for nothing?"}, mac);
  EXPECT_EQ(Hex(mac), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // A 131-byte key exceeds the 64-byte block, so the constructor takes its hash-the-key path.
  CHmacSha256(std::string(131, '\xaa')).Sign({"Test Using Larger Than Block-Size Key - Hash Key First"}, mac);
  EXPECT_EQ(Hex(mac), "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(TrackingLinkTest, InfixHoldsVerbAndIds) {
  EXPECT_EQ(CTrackingInfix::Image({3, 17, 5, 42}).View(), "AddImageCount?3/17/5/42/");
  // INT32_MIN is written as -2147483647 - 1 because 2147483648 does not fit an int. Each such id
  // takes 11 characters, the longest an infix can hold.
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
  // References are decoded only for kMarkupValue. "&amp" is read bare only before a delimiter,
  // never before "=" or a letter, and "&apos" never bare. "&#;" has no digits, so "&" is kept and
  // its "#" cuts the text. Code points 0, the surrogate 0xD800 and values clamped at 0x110000 each
  // become U+FFFD. "%zz" and a trailing "%4" lack two hex digits and stay as they are, and "%0A"
  // is decoded and then trimmed as a trailing control character.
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
  // Streaming c.target names the failing input in the test output.
  for (const Case& c : kCases) {
    EXPECT_EQ(CanonicalLinkTarget(c.target, c.form), c.canonical) << c.target;
  }
}

TEST(TrackingLinkTest, OnlyTheLinkThatWasSignedVerifies) {
  const CTrackingLinkSigner signer(kKey);
  const std::string infix(CTrackingInfix::Click({3, 17, 5, 42}).View());
  // The markup form carries "&amp;", a quote, a blank and a fragment, all of which the browser
  // sends back differently.
  const std::string signature =
      SignatureOf(signer, infix, "http://a.example/?x=1&amp;y=\"a b\"#top", LinkTarget::kMarkupValue);
  ASSERT_EQ(signature.size(), kLinkSignatureChars);
  EXPECT_EQ(signature.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);

  // What a browser sends for that href.
  EXPECT_TRUE(signer.Verify(infix, "http://a.example/?x=1&y=%22a%20b%22", signature));
  // Changing one id, here the banner id from 42 to 43, changes the signed infix.
  EXPECT_FALSE(signer.Verify(CTrackingInfix::Click({3, 17, 5, 43}).View(), "http://a.example/?x=1&y=%22a%20b%22",
                             signature));
  // The same ids under the other verb must not verify either.
  EXPECT_FALSE(signer.Verify(CTrackingInfix::Image({3, 17, 5, 42}).View(), "http://a.example/?x=1&y=%22a%20b%22",
                             signature));
  EXPECT_FALSE(signer.Verify(infix, "http://evil.example/", signature));
  std::string changed = signature;
  // The first character is replaced by a different alphabet letter, so the length stays at 22.
  changed[0] = changed[0] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(signer.Verify(infix, "http://a.example/?x=1&y=%22a%20b%22", changed));
  // A signature of 21 characters, or an empty one, fails the length check before any comparison.
  EXPECT_FALSE(signer.Verify(infix, "http://a.example/?x=1&y=%22a%20b%22", signature.substr(1)));
  EXPECT_FALSE(signer.Verify(infix, "http://a.example/?x=1&y=%22a%20b%22", ""));
  // A target that is its own canonical form signs the same as its escaped form.
  const std::string plain = SignatureOf(signer, infix, "http://a.example/x", LinkTarget::kAddress);
  // "%78" decodes to "x", so Verify's canonical text matches the plain target, which Sign had
  // signed through its IsCanonical shortcut; this shows that both paths sign the same text.
  EXPECT_TRUE(signer.Verify(infix, "http://a.example/%78", plain));
  // With no "&" or "%" in the target, the markup form and the address form sign identically.
  EXPECT_EQ(SignatureOf(signer, infix, "http://a.example/x", LinkTarget::kMarkupValue), plain);

  const CTrackingLinkSigner otherKey(std::string(64, 'j'));
  // A signer with another key rejects the signature.
  EXPECT_FALSE(otherKey.Verify(infix, "http://a.example/?x=1&y=%22a%20b%22", signature));
}

class TrackingLinkKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, hence pattern.data(); a failed ASSERT stops SetUp.
    std::string pattern = (std::filesystem::temp_directory_path() / "tracking_key.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string m_dir;
};

TEST_F(TrackingLinkKeyTest, MadeOnceEachThenOnlyRead) {
  CRegistry registry(m_dir + "/registry");
  std::string first;
  // Reading never makes a key: a program that only reads finds none.
  EXPECT_EQ(LoadTrackingLinkKey(registry, &first), TrackingKeyStatus::kMissing);
  // A load must not even create the settings file.
  EXPECT_FALSE(std::filesystem::exists(m_dir + "/registry"));

  ASSERT_EQ(MakeInstallationKeys(registry), TrackingKeyStatus::kOk);
  ASSERT_EQ(LoadTrackingLinkKey(registry, &first), TrackingKeyStatus::kOk);
  EXPECT_EQ(first.size(), 64u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  std::string device;
  ASSERT_EQ(LoadInstallationKey(registry, kLogonDeviceKeyValue, &device), TrackingKeyStatus::kOk);
  // Each key is made separately, so the two values differ.
  EXPECT_NE(device, first);
  ASSERT_EQ(MakeInstallationKeys(registry), TrackingKeyStatus::kOk);
  std::string again;
  ASSERT_EQ(LoadTrackingLinkKey(registry, &again), TrackingKeyStatus::kOk);
  EXPECT_EQ(again, first) << "a key that stands is kept";

  const char* kParameters = "SOFTWARE\\Quorvel\\Velmora\\Parameters";
  // A key of exactly kTrackingLinkKeyMinChars characters is accepted.
  const std::string byHand(kTrackingLinkKeyMinChars, 'h');  // e.g. copied from another web server
  ASSERT_EQ(registry.WriteString(RegHive::kLocalMachine, kParameters, kTrackingLinkKeyValue, byHand),
            RegStatus::kOk);
  ASSERT_EQ(LoadTrackingLinkKey(registry, &again), TrackingKeyStatus::kOk);
  EXPECT_EQ(again, byHand);

  // One character shorter is rejected.
  ASSERT_EQ(registry.WriteString(RegHive::kLocalMachine, kParameters, kTrackingLinkKeyValue, byHand.substr(1)),
            RegStatus::kOk);
  EXPECT_EQ(LoadTrackingLinkKey(registry, &again), TrackingKeyStatus::kTooShort);
  // A DWORD stored under the same name is reported as kTooShort as well.
  ASSERT_EQ(registry.WriteDword(RegHive::kLocalMachine, kParameters, kTrackingLinkKeyValue, 1), RegStatus::kOk);
  EXPECT_EQ(LoadTrackingLinkKey(registry, &again), TrackingKeyStatus::kTooShort);
  EXPECT_EQ(again, byHand);  // untouched by a failure
  const char* failed = nullptr;
  // MakeInstallationKeys fills only missing values, so a short key written by hand is not
  // replaced.
  EXPECT_EQ(MakeInstallationKeys(registry, &failed), TrackingKeyStatus::kTooShort) << "a key set by hand stays";
  EXPECT_STREQ(failed, kTrackingLinkKeyValue);

  // Overwriting the settings file with other text makes the read fail; the error sink is silenced
  // around that read and then restored.
  std::ofstream(m_dir + "/registry", std::ios::trunc) << "not a settings file\n";
  CRegistry::SetErrorSink([](const std::string&) {});
  EXPECT_EQ(LoadTrackingLinkKey(registry, &again), TrackingKeyStatus::kUnreadable);
  CRegistry::SetErrorSink(nullptr);
}

// What a program that only reads the key holds: the key its signer was
// made from.
struct CKeyHolder {
  // CKeyHolder is the smallest Signer that CInstallationSigner can build from a key's text, and it
  // lets the test see which key was used.
  explicit CKeyHolder(std::string text) : key(std::move(text)) {}
  std::string key;
};

// A web host left running through a reinstall takes up the key renewed with
// the database without a restart, and a signer it handed out before stays
// usable.
TEST_F(TrackingLinkKeyTest, ARenewedKeyIsTakenUpByAProgramThatRuns) {
  // The previous value is saved so that it can be restored once the test ends.
  const char* root = getenv("VELMORA_ROOT");
  const std::string savedRoot = root != nullptr ? root : "";
  setenv("VELMORA_ROOT", m_dir.c_str(), 1);
  CRegistry registry(m_dir + "/registry");
  ASSERT_EQ(MakeInstallationKeys(registry), TrackingKeyStatus::kOk);
  std::string first;
  ASSERT_EQ(LoadTrackingLinkKey(registry, &first), TrackingKeyStatus::kOk);

  CInstallationSigner<CKeyHolder> signer;
  // m_nextRead starts at zero, so the first Get reads the key at once.
  const CKeyHolder* before = signer.Get();
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->key, first);

  ASSERT_EQ(RenewInstallationKey(registry, kTrackingLinkKeyValue), TrackingKeyStatus::kOk);
  std::string renewed;
  ASSERT_EQ(LoadTrackingLinkKey(registry, &renewed), TrackingKeyStatus::kOk);
  EXPECT_NE(renewed, first);
  EXPECT_EQ(renewed.size(), 64u);
  // The loop waits out the one-second recheck, and the 30-second cap keeps it from spinning
  // forever if the key is never taken up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (signer.Get()->key != renewed && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(signer.Get()->key, renewed);
  // The old signer still sits in m_signers, so the pointer handed out before stays valid.
  EXPECT_EQ(before->key, first);  // still alive for a caller that held it

  if (root != nullptr) {
    setenv("VELMORA_ROOT", savedRoot.c_str(), 1);
  } else {
    unsetenv("VELMORA_ROOT");
  }
}

}  // namespace
}  // namespace velmora
