/*
 * Tests CRegistry, which keeps hives of backslash-separated keys holding string and dword values
 * in one file at a given path, and the regfile helpers that serialize and parse that file. Each
 * RegistryTest gets a fresh temporary directory from SetUp. The static error sink sends every
 * reported line into m_lines under m_mutex, and SinkLines drains them so tests can count reports.
 * Most tests write through one CRegistry and check through another, or through the raw file bytes,
 * so results are verified as they land on disk. The concurrency tests fork processes or start
 * threads that each open their own CRegistry on the same path, then verify that no write was lost.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "platform/registry/registry_file.h"

namespace velmora {
namespace {

using namespace std::string_literals;

// Short names for the two hives these tests use; kKey is a four-level key path used under the
// local-machine hive.
constexpr RegHive kLM = RegHive::kLocalMachine;
constexpr RegHive kCR = RegHive::kClassesRoot;
const std::string kKey = "SOFTWARE\\Quorvel\\Velmora\\Parameters";

// Binary mode keeps CR, LF and NUL bytes as they are, so comparisons see exactly what is on disk.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Replaces the file's content with exactly these bytes, creating the file if needed; used to plant
// damaged stores the registry must refuse.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class RegistryTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX suffix in place, so pattern becomes the real directory name,
  // created with mode 0700.
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "registry_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    m_path = m_dir + "/registry";
    // The sink captures this fixture and may be called from several threads at once in
    // ConcurrentThreadsLoseNothing, so each append takes m_mutex.
    CRegistry::SetErrorSink([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lines.push_back(line);
    });
  }
  // Clears the sink first, so no later registry call reaches a lambda holding a destroyed fixture,
  // then removes the directory with the store, its lock and anything else left in it.
  void TearDown() override {
    CRegistry::SetErrorSink(nullptr);
    std::filesystem::remove_all(m_dir);
  }
  // Returns the lines collected since the previous call and leaves the buffer empty, so each check
  // counts only reports made after the last drain.
  std::vector<std::string> SinkLines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_lines, {});
  }
  // Runs `writers` processes (or threads) at once, each writing `perWriter`
  // distinct values, then checks that every value is there.
  void RunConcurrentWriters(bool processes, int writers, int perWriter);

  // Directory owned by this test; m_path is the store file inside it, and the lock file appears
  // beside it as m_path plus .lock.
  std::string m_dir;
  std::string m_path;
  // Guards m_lines against sink calls from concurrent threads.
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

TEST_F(RegistryTest, RoundTripsStringsAndDwords) {
  // Covers the empty string, text that looks like escapes, UTF-8, control bytes, an embedded NUL
  // (the s suffix keeps the full length) and a 100000-byte value.
  const std::vector<std::string> strings = {
      "",
      "plain",
      "two\nlines\r\nand a\ttab",
      "quote \" backslash \\ brackets ] [ equals = colon :",
      "\\n is not a newline, \\x41 not an A",
      "UTF-8: Grüße, 東京, €, 🙂",
      "controls \x01\x1f\x7f and NUL \0 inside"s,
      std::string(100000, 'x'),
  };
  // Both ends of uint32 and both sides of the sign bit, 0x7FFFFFFF and 0x80000000.
  const std::vector<uint32_t> numbers = {0, 1, 42, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  // Each value gets its own name, s0..s7 and d0..d5, so every read can be matched to its index.
  CRegistry writer(m_path);
  for (size_t i = 0; i < strings.size(); ++i) {
    ASSERT_EQ(writer.WriteString(kLM, kKey, "s" + std::to_string(i), strings[i]), RegStatus::kOk);
  }
  for (size_t i = 0; i < numbers.size(); ++i) {
    ASSERT_EQ(writer.WriteDword(kLM, kKey, "d" + std::to_string(i), numbers[i]), RegStatus::kOk);
  }
  // An empty value name is accepted and stored like any other name.
  ASSERT_EQ(writer.WriteString(kLM, kKey, "", "default value"), RegStatus::kOk);

  CRegistry reader(m_path);  // everything comes from the file
  for (size_t i = 0; i < strings.size(); ++i) {
    std::string text;
    EXPECT_EQ(reader.ReadString(kLM, kKey, "s" + std::to_string(i), &text), RegStatus::kOk);
    EXPECT_EQ(text, strings[i]) << "string " << i;
  }
  for (size_t i = 0; i < numbers.size(); ++i) {
    // None of the numbers is 7, so a read that reports kOk without setting its output is caught.
    uint32_t number = 7;
    EXPECT_EQ(reader.ReadDword(kLM, kKey, "d" + std::to_string(i), &number), RegStatus::kOk);
    EXPECT_EQ(number, numbers[i]);
  }
  std::string text;
  EXPECT_EQ(reader.ReadString(kLM, kKey, "", &text), RegStatus::kOk);
  EXPECT_EQ(text, "default value");

  // Wrong type both ways; a write replaces a value of the other type.
  uint32_t number = 0;
  // s1 holds a string and d1 a dword; reading either as the other type is refused with kWrongType
  // rather than converted.
  EXPECT_EQ(reader.ReadDword(kLM, kKey, "s1", &number), RegStatus::kWrongType);
  EXPECT_EQ(reader.ReadString(kLM, kKey, "d1", &text), RegStatus::kWrongType);
  ASSERT_EQ(writer.WriteDword(kLM, kKey, "s1", 5), RegStatus::kOk);
  // The reader sees the writer's change without being reopened, so its reads reflect writes made
  // through another CRegistry after it was constructed.
  EXPECT_EQ(reader.ReadDword(kLM, kKey, "s1", &number), RegStatus::kOk);
  EXPECT_EQ(number, 5u);
  EXPECT_EQ(reader.ReadString(kLM, kKey, "s1", &text), RegStatus::kWrongType);

  // The file stays readable by a person.
  const std::string file = ReadBytes(m_path);
  // Keys appear as bracketed headers with the hive's full name; s2's newline, CR and tab are
  // written as backslash escapes inside quotes; d5 holds 0xFFFFFFFF written in unsigned decimal.
  EXPECT_NE(file.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvel\\Velmora\\Parameters]\n"),
            std::string::npos);
  EXPECT_NE(file.find("\"s2\"=string:\"two\\nlines\\r\\nand a\\ttab\"\n"), std::string::npos);
  EXPECT_NE(file.find("\"d5\"=dword:4294967295\n"), std::string::npos);
  // None of these operations reported anything to the sink.
  EXPECT_TRUE(SinkLines().empty());
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepIt) {
  CRegistry reg(m_path);
  // Both writes reach the same key and value because names compare without regard to ASCII case;
  // the second write replaces the data but keeps the spelling from the first.
  ASSERT_EQ(reg.WriteString(kLM, "SOFTWARE\\Quorvel\\Velmora", "ConnectionString", "a"),
            RegStatus::kOk);
  ASSERT_EQ(reg.WriteString(kLM, "software\\QUORVEL\\velmora", "CONNECTIONSTRING", "b"),
            RegStatus::kOk);

  std::string text;
  EXPECT_EQ(reg.ReadString(kLM, "Software\\quorvel\\VELMORA", "connectionstring", &text),
            RegStatus::kOk);
  EXPECT_EQ(text, "b");
  std::vector<std::string> subkeys;
  // Enumeration returns names as first written, not as they were queried.
  ASSERT_EQ(reg.EnumSubkeys(kLM, "software\\quorvel", &subkeys), RegStatus::kOk);
  EXPECT_EQ(subkeys, std::vector<std::string>{"Velmora"});
  std::vector<RegValue> values;
  ASSERT_EQ(reg.EnumValues(kLM, "SOFTWARE\\QUORVEL\\VELMORA", &values), RegStatus::kOk);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "ConnectionString");

  // Only ASCII letters fold; the hive is part of the key.
  EXPECT_EQ(reg.WriteDword(kLM, "SOFTWARE\\Ä", "x", 1), RegStatus::kOk);
  EXPECT_EQ(reg.KeyExists(kLM, "software\\ä"), RegStatus::kNotFound);
  EXPECT_EQ(reg.KeyExists(kCR, "SOFTWARE\\Quorvel"), RegStatus::kNotFound);
  EXPECT_EQ(reg.ReadString(kCR, "SOFTWARE\\Quorvel\\Velmora", "ConnectionString", &text),
            RegStatus::kNotFound);
}

// created tells whether this call made the named key itself: true the first time, false for a
// differently cased path to the same key, and false for AppID, which the first call made as a
// parent.
TEST_F(RegistryTest, OpenOrCreateKeyReportsCreatedNow) {
  CRegistry reg(m_path);
  const std::string appId = "AppID\\{5B946FA3-0000-4000-8000-000000000001}";
  bool created = false;
  EXPECT_EQ(reg.KeyExists(kCR, appId), RegStatus::kNotFound);
  ASSERT_EQ(reg.OpenOrCreateKey(kCR, appId, &created), RegStatus::kOk);
  EXPECT_TRUE(created);
  ASSERT_EQ(reg.OpenOrCreateKey(kCR, "appid\\{5b946fa3-0000-4000-8000-000000000001}", &created),
            RegStatus::kOk);
  EXPECT_FALSE(created);
  ASSERT_EQ(reg.OpenOrCreateKey(kCR, "AppID", &created), RegStatus::kOk);  // made as a parent
  EXPECT_FALSE(created);
  EXPECT_EQ(reg.KeyExists(kCR, appId), RegStatus::kOk);
  // A null created pointer is accepted when the caller has no use for it.
  EXPECT_EQ(reg.OpenOrCreateKey(kCR, appId, nullptr), RegStatus::kOk);
}

// Subkeys and values enumerate in insertion order, not sorted, and deleting a key removes its
// whole subtree.
TEST_F(RegistryTest, DeletesAndEnumeratesInOrder) {
  CRegistry reg(m_path);
  for (const char* name : {"Zeta", "Alpha", "Mid"}) {
    ASSERT_EQ(reg.OpenOrCreateKey(kLM, kKey + "\\" + name, nullptr), RegStatus::kOk);
  }
  // Child and Grandchild make Zeta a tree, so the DeleteKeyTree below must remove more than one
  // level.
  ASSERT_EQ(reg.OpenOrCreateKey(kLM, kKey + "\\Zeta\\Child\\Grandchild", nullptr), RegStatus::kOk);
  for (const char* name : {"z", "a", "m"})
    ASSERT_EQ(reg.WriteDword(kLM, kKey, name, 1), RegStatus::kOk);
  ASSERT_EQ(reg.WriteString(kLM, kKey, "A", "rewritten"), RegStatus::kOk);  // keeps its place

  std::vector<std::string> subkeys;
  ASSERT_EQ(reg.EnumSubkeys(kLM, kKey, &subkeys), RegStatus::kOk);
  // Creation order holds; adding nested keys under Zeta later does not move it.
  EXPECT_EQ(subkeys, (std::vector<std::string>{"Zeta", "Alpha", "Mid"}));
  std::vector<RegValue> values;
  ASSERT_EQ(reg.EnumValues(kLM, kKey, &values), RegStatus::kOk);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].name, "z");
  EXPECT_EQ(values[1].name, "a");
  EXPECT_EQ(values[1].type, RegValueType::kString);
  EXPECT_EQ(values[1].text, "rewritten");
  EXPECT_EQ(values[2].name, "m");
  EXPECT_EQ(values[2].type, RegValueType::kDword);
  EXPECT_EQ(values[2].number, 1u);

  // Deleting A removes the value first written as a, so the second delete finds nothing; a value
  // under a missing key is also kNotFound.
  EXPECT_EQ(reg.DeleteValue(kLM, kKey, "A"), RegStatus::kOk);
  EXPECT_EQ(reg.DeleteValue(kLM, kKey, "a"), RegStatus::kNotFound);
  EXPECT_EQ(reg.DeleteValue(kLM, kKey + "\\Nope", "a"), RegStatus::kNotFound);
  ASSERT_EQ(reg.EnumValues(kLM, kKey, &values), RegStatus::kOk);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[1].name, "m");

  // A differently cased path still removes Zeta with Child and Grandchild; a second delete finds
  // nothing.
  EXPECT_EQ(reg.DeleteKeyTree(kLM, kKey + "\\ZETA"), RegStatus::kOk);
  EXPECT_EQ(reg.DeleteKeyTree(kLM, kKey + "\\Zeta"), RegStatus::kNotFound);
  EXPECT_EQ(reg.KeyExists(kLM, kKey + "\\Zeta\\Child\\Grandchild"), RegStatus::kNotFound);
  ASSERT_EQ(reg.EnumSubkeys(kLM, kKey, &subkeys), RegStatus::kOk);
  EXPECT_EQ(subkeys, (std::vector<std::string>{"Alpha", "Mid"}));
  // Enumerating a deleted key is kNotFound, not an empty list.
  EXPECT_EQ(reg.EnumSubkeys(kLM, kKey + "\\Zeta", &subkeys), RegStatus::kNotFound);
  EXPECT_EQ(reg.EnumValues(kLM, kKey + "\\Zeta", &values), RegStatus::kNotFound);

  // Deleting a top-level key removes everything beneath it, kKey included.
  EXPECT_EQ(reg.DeleteKeyTree(kLM, "SOFTWARE"), RegStatus::kOk);
  EXPECT_EQ(reg.KeyExists(kLM, kKey), RegStatus::kNotFound);
}

// Every operation taking a bad key or bad value name must answer kInvalidName.
TEST_F(RegistryTest, RejectsInvalidNames) {
  CRegistry reg(m_path);
  struct Case {
    std::string key;
    std::string value;
  };
  // Bad keys: empty, a leading or trailing backslash, an empty component between two backslashes,
  // and control characters including 0x7F; bad value names contain a newline or are a lone tab.
  const std::vector<Case> cases = {
      {"", "v"},
      {"\\SOFTWARE", "v"},
      {"SOFTWARE\\", "v"},
      {"A\\\\B", "v"},
      {"A\nB", "v"},
      {"A\x01", "v"},
      {"A\x7f"
       "B",
       "v"},
      {"SOFTWARE", "a\nb"},
      {"SOFTWARE", "\t"},
  };
  for (const Case& c : cases) {
    // Labels each failure with the printable form of the case, since many of these keys hold
    // control characters.
    SCOPED_TRACE(::testing::PrintToString(c.key) + " / " + ::testing::PrintToString(c.value));
    std::string text;
    uint32_t number = 0;
    std::vector<std::string> names;
    std::vector<RegValue> values;
    EXPECT_EQ(reg.WriteString(kLM, c.key, c.value, "x"), RegStatus::kInvalidName);
    EXPECT_EQ(reg.WriteDword(kLM, c.key, c.value, 1), RegStatus::kInvalidName);
    EXPECT_EQ(reg.ReadString(kLM, c.key, c.value, &text), RegStatus::kInvalidName);
    EXPECT_EQ(reg.ReadDword(kLM, c.key, c.value, &number), RegStatus::kInvalidName);
    EXPECT_EQ(reg.DeleteValue(kLM, c.key, c.value), RegStatus::kInvalidName);
    if (c.value == "v") {  // the key itself is the bad part
      EXPECT_EQ(reg.OpenOrCreateKey(kLM, c.key, nullptr), RegStatus::kInvalidName);
      EXPECT_EQ(reg.KeyExists(kLM, c.key), RegStatus::kInvalidName);
      EXPECT_EQ(reg.DeleteKeyTree(kLM, c.key), RegStatus::kInvalidName);
      EXPECT_EQ(reg.EnumSubkeys(kLM, c.key, &names), RegStatus::kInvalidName);
      EXPECT_EQ(reg.EnumValues(kLM, c.key, &values), RegStatus::kInvalidName);
    }
  }
  // No rejected call created the store, so names are checked before the file is touched.
  EXPECT_FALSE(std::filesystem::exists(m_path));
}

// Reads of a missing store answer kNotFound and create neither the store nor its lock file;
// deleting from it also answers kNotFound.
TEST_F(RegistryTest, MissingFileIsEmptyAndFirstWriteMakesMode0600) {
  CRegistry reg(m_path);
  std::string text;
  EXPECT_EQ(reg.ReadString(kLM, kKey, "x", &text), RegStatus::kNotFound);
  EXPECT_EQ(reg.KeyExists(kLM, kKey), RegStatus::kNotFound);
  EXPECT_FALSE(std::filesystem::exists(m_path + ".lock"));  // reading makes no file
  EXPECT_EQ(reg.DeleteKeyTree(kLM, kKey), RegStatus::kNotFound);
  EXPECT_FALSE(std::filesystem::exists(m_path));

  // umask(0) takes the mask away, so the 0600 checked below comes from the registry itself rather
  // than from a mask narrowing wider bits; the mask is process-wide, hence the immediate restore.
  const mode_t oldMask = umask(0);
  const RegStatus status = reg.WriteString(kLM, kKey, "Password", "secret");
  umask(oldMask);
  ASSERT_EQ(status, RegStatus::kOk);
  for (const std::string& path : {m_path, m_path + ".lock"}) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
  }
  // No temp file is left behind.
  size_t entries = 0;
  // The directory started empty, so two entries means only the store and its .lock remain.
  for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2u);

  // A directory that does not exist is an empty store for reads, an I/O error for writes.
  CRegistry nowhere(m_dir + "/missing/registry");
  EXPECT_EQ(nowhere.KeyExists(kLM, kKey), RegStatus::kNotFound);
  // A failed read in a missing directory reports nothing, while the failed write reports exactly
  // one line.
  EXPECT_TRUE(SinkLines().empty());
  EXPECT_EQ(nowhere.WriteDword(kLM, kKey, "x", 1), RegStatus::kIoError);
  EXPECT_EQ(SinkLines().size(), 1u);
}

// After ShareReadingWithGroup, both files must be mode 0640, carry the chosen group, keep the
// caller as owner, and stay so after another write.
TEST_F(RegistryTest, AStoreSharedWithAGroupKeepsThatAccessAcrossWrites) {
  CRegistry reg(m_path);
  ASSERT_EQ(reg.WriteString(kLM, kKey, "Password", "secret"), RegStatus::kOk);
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // Root shares with a group of another account; anyone else with a group of its own.
  const gid_t group = geteuid() == 0 ? nobody->pw_gid : getegid();
  ASSERT_EQ(reg.ShareReadingWithGroup(group), RegStatus::kOk);
  ASSERT_EQ(reg.WriteString(kLM, kKey, "Password", "changed"), RegStatus::kOk);
  for (const std::string& path : {m_path, m_path + ".lock"}) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << path;
    EXPECT_EQ(st.st_gid, group) << path;
    EXPECT_EQ(st.st_uid, geteuid()) << path;
  }
  // The rest needs root, because the child must switch to the nobody account.
  if (geteuid() != 0) return;

  // A member of the group reads the store and cannot change it.
  std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                          std::filesystem::perms::others_exec);
  // The child sets its group before its user, since it could no longer change its group after
  // giving up root, and each failed step exits with its own code so the parent's status shows
  // which check broke.
  const pid_t child = fork();
  if (child == 0) {
    // Errors in the child are expected, so its inherited sink is replaced with one that drops
    // them.
    CRegistry::SetErrorSink([](const std::string&) {});
    if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(nobody->pw_uid) != 0) _exit(3);
    std::string text;
    if (reg.ReadString(kLM, kKey, "Password", &text) != RegStatus::kOk || text != "changed") _exit(1);
    bool createdNow = true;
    // Opening a key that already exists must succeed and report created false without write
    // access.
    if (reg.OpenOrCreateKey(kLM, kKey, &createdNow) != RegStatus::kOk || createdNow) _exit(4);
    if (reg.MayWrite()) _exit(5);
    _exit(reg.WriteString(kLM, kKey, "Password", "mine") == RegStatus::kIoError ? 0 : 2);
  }
  // The owner may still write; the child, reading only through its group, may not.
  EXPECT_TRUE(reg.MayWrite());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Root asks for a service's entry before the service, under an account of
// its own, has written it: the service must still write its store.
TEST_F(RegistryTest, AReaderOfAMissingStoreLeavesItToItsWriter) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two accounts";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // Root's read of the missing store comes first; had it created the store or lock owned by root
  // with mode 0600, the child running as nobody could not open them and its write would fail.
  ASSERT_EQ(chown(m_dir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  CRegistry reg(m_path);
  std::string text;
  ASSERT_EQ(reg.ReadString(kLM, kKey, "Endpoint", &text), RegStatus::kNotFound);

  const pid_t child = fork();
  if (child == 0) {
    CRegistry::SetErrorSink([](const std::string&) {});
    if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(3);
    _exit(reg.WriteString(kLM, kKey, "Endpoint", "velmora") == RegStatus::kOk ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Root then reads back the value nobody wrote.
  ASSERT_EQ(reg.ReadString(kLM, kKey, "Endpoint", &text), RegStatus::kOk);
  EXPECT_EQ(text, "velmora");
}

// DeleteStoreIfEmpty removes the store and its lock only when no hive holds any value; empty keys
// alone do not keep the store.
TEST_F(RegistryTest, AStoreWithoutValuesIsDeletedWithItsLock) {
  CRegistry reg(m_path);
  bool deleted = true;
  EXPECT_EQ(reg.DeleteStoreIfEmpty(&deleted), RegStatus::kOk);  // no file yet
  EXPECT_FALSE(deleted);

  ASSERT_EQ(reg.WriteString(kLM, kKey, "Path", "/opt"), RegStatus::kOk);
  ASSERT_EQ(reg.WriteDword(kCR, "AppID\\Velmora.EXE", "x", 1), RegStatus::kOk);
  ASSERT_EQ(reg.DeleteValue(kLM, kKey, "Path"), RegStatus::kOk);
  // A value left in the other hive keeps the store.
  EXPECT_EQ(reg.DeleteStoreIfEmpty(&deleted), RegStatus::kOk);
  EXPECT_FALSE(deleted);
  EXPECT_TRUE(std::filesystem::exists(m_path));

  ASSERT_EQ(reg.DeleteKeyTree(kCR, "AppID\\Velmora.EXE"), RegStatus::kOk);
  EXPECT_EQ(reg.KeyExists(kLM, kKey), RegStatus::kOk);  // an empty key is left
  EXPECT_EQ(reg.DeleteStoreIfEmpty(&deleted), RegStatus::kOk);
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(std::filesystem::exists(m_path));
  EXPECT_FALSE(std::filesystem::exists(m_path + ".lock"));
  // With the file gone the store reads as empty, so the key left without values is gone as well.
  EXPECT_EQ(reg.KeyExists(kLM, kKey), RegStatus::kNotFound);
}

// Each case plants a damaged file; every call, read or write, must answer kCorrupt, the bytes must
// stay as planted, and the sink must get exactly one single-line report naming the path and the
// word corrupt.
TEST_F(RegistryTest, CorruptFileIsReportedOnceAndNeverOverwritten) {
  // Builds a valid file in memory through regfile, so the cases below can cut or change known
  // content.
  regfile::Store sample;
  bool created = false;
  regfile::Key* key = regfile::CreateKey(sample, kLM, {"SOFTWARE", "Quorvel"}, &created);
  key->values.push_back(RegValue{"Name", RegValueType::kString, "value with \"quotes\"", 0});
  key->values.push_back(RegValue{"Port", RegValueType::kDword, "", 5432});
  const std::string valid = regfile::Serialize(sample);
  // A body that passes the checksum but breaks the rules (value before any key).
  const std::string badBody = "velmora-registry 1\n\"x\"=dword:1\n";
  // The end line states key and value counts and the CRC-32 of the body as eight lowercase hex
  // digits; here the checksum is right for badBody, so only the rule check can reject it.
  char endLine[64];
  std::snprintf(endLine, sizeof endLine, "end keys=0 values=1 crc32=%08x\n",
                static_cast<unsigned>(regfile::Crc32(badBody)));
  std::string flipped = valid;
  // Turns 5432 into 6432, a change only the checksum can detect.
  flipped[valid.find("5432")] = '6';

  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"truncated in the middle", valid.substr(0, valid.size() / 2)},
      {"last newline missing", valid.substr(0, valid.size() - 1)},
      {"end line missing", valid.substr(0, valid.rfind("end "))},
      {"one digit changed", flipped},
      {"other version", "velmora-registry 2" + valid.substr(valid.find('\n'))},
      {"binary garbage",
       "\x7f"
       "ELF\x02\x01\x01\0\0\n"s},
      {"checksum fine, rules broken", badBody + endLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(m_path, c.bytes);
    // Each case opens its own CRegistry and expects one report across all ten calls it makes.
    CRegistry reg(m_path);
    std::string text;
    uint32_t number = 0;
    std::vector<std::string> names;
    std::vector<RegValue> values;
    bool createdNow = true;
    EXPECT_EQ(reg.ReadString(kLM, "SOFTWARE\\Quorvel", "Name", &text), RegStatus::kCorrupt);
    EXPECT_EQ(reg.ReadDword(kLM, "SOFTWARE\\Quorvel", "Port", &number), RegStatus::kCorrupt);
    EXPECT_EQ(reg.KeyExists(kLM, "SOFTWARE"), RegStatus::kCorrupt);
    EXPECT_EQ(reg.EnumSubkeys(kLM, "SOFTWARE", &names), RegStatus::kCorrupt);
    EXPECT_EQ(reg.EnumValues(kLM, "SOFTWARE\\Quorvel", &values), RegStatus::kCorrupt);
    EXPECT_EQ(reg.OpenOrCreateKey(kLM, "SOFTWARE\\New", &createdNow), RegStatus::kCorrupt);
    // createdNow starts true, so this shows a refused call still sets it to false.
    EXPECT_FALSE(createdNow);
    EXPECT_EQ(reg.WriteString(kLM, "SOFTWARE\\Quorvel", "Name", "new"), RegStatus::kCorrupt);
    EXPECT_EQ(reg.WriteDword(kLM, "SOFTWARE\\Quorvel", "Port", 1), RegStatus::kCorrupt);
    EXPECT_EQ(reg.DeleteValue(kLM, "SOFTWARE\\Quorvel", "Name"), RegStatus::kCorrupt);
    EXPECT_EQ(reg.DeleteKeyTree(kLM, "SOFTWARE"), RegStatus::kCorrupt);

    // The file is byte for byte as planted; no write replaced it.
    EXPECT_EQ(ReadBytes(m_path), c.bytes);
    const std::vector<std::string> lines = SinkLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(m_path), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("corrupt"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find('\n'), std::string::npos);
  }

  // Once a person removes (or repairs) the file, the store works again.
  std::filesystem::remove(m_path);
  CRegistry reg(m_path);
  // With the file removed, a write creates a fresh store again.
  EXPECT_EQ(reg.WriteDword(kLM, "SOFTWARE", "x", 1), RegStatus::kOk);
  // A valid file put in place from outside is then read as written, with nothing reported.
  WriteBytes(m_path, valid);
  std::string text;
  EXPECT_EQ(reg.ReadString(kLM, "SOFTWARE\\Quorvel", "Name", &text), RegStatus::kOk);
  EXPECT_EQ(text, "value with \"quotes\"");
  EXPECT_TRUE(SinkLines().empty());
}

// Fuzz-style: the parser rejects every truncation and every single-byte change
// of a valid file, and survives random bytes and random mutations.
TEST(RegistryFileTest, ParserSurvivesDamage) {
  // Three nested keys each get a string with a quote, a backslash, a newline, a control byte and
  // UTF-8, plus a dword above 0x7FFFFFFF; the AppID key in kCR has no values.
  regfile::Store sample;
  bool created = false;
  for (const char* path : {"SOFTWARE", "SOFTWARE\\Quorvel", "SOFTWARE\\Quorvel\\Velmora"}) {
    std::vector<std::string> parts;
    ASSERT_TRUE(regfile::SplitKeyPath(path, &parts));
    regfile::Key* key = regfile::CreateKey(sample, kLM, parts, &created);
    key->values.push_back(RegValue{"S", RegValueType::kString, "a\"b\\c\nd\x01 é", 0});
    key->values.push_back(RegValue{"D", RegValueType::kDword, "", 4000000000u});
  }
  regfile::CreateKey(sample, kCR, {"AppID", "{5B946FA3}"}, &created);
  const std::string valid = regfile::Serialize(sample);

  regfile::Store parsed;
  std::string error;
  ASSERT_TRUE(regfile::Parse(valid, &parsed, &error)) << error;
  // Serializing the parsed store gives back the same bytes, so each store has one written form.
  EXPECT_EQ(regfile::Serialize(parsed), valid);

  // Every proper prefix, the empty string included, must be rejected.
  for (size_t length = 0; length < valid.size(); ++length) {
    EXPECT_FALSE(regfile::Parse(valid.substr(0, length), &parsed, &error)) << length;
  }
  for (size_t i = 0; i < valid.size(); ++i) {
    // Flips bit 0, bit 5 (which swaps ASCII letter case), bit 7 or all eight bits of each byte in
    // turn, and every result must be rejected.
    for (unsigned char mask : {0x01, 0x20, 0x80, 0xFF}) {
      std::string damaged = valid;
      damaged[i] = static_cast<char>(damaged[i] ^ mask);
      EXPECT_FALSE(regfile::Parse(damaged, &parsed, &error)) << i << " ^ " << int{mask};
    }
  }

  // A fixed seed makes the 3000 rounds use the same inputs on every run.
  std::mt19937 random(12345);
  auto byte = [&] { return static_cast<char>(random() & 0xFF); };
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    // Even rounds are up to 299 random bytes; odd rounds apply one to eight random replaces,
    // erases or inserts to the valid file.
    if (round % 2 == 0) {
      input.resize(random() % 300);
      for (char& c : input) c = byte();
    } else {
      input = valid;
      for (int edits = 1 + random() % 8; edits > 0; --edits) {
        const size_t at = random() % input.size();
        switch (random() % 3) {
          case 0: input[at] = byte(); break;
          case 1: input.erase(at, 1 + random() % 20); break;
          default: input.insert(at, 1, byte()); break;
        }
        // Keeps input non-empty, because the next edit takes random() % input.size(), which would
        // divide by zero.
        if (input.empty()) input = "x";
      }
    }
    regfile::Parse(input, &parsed, &error);  // must not crash or hang
  }
}

// Each writer stores perWriter dwords in one shared key, and on every tenth iteration also a
// string in a subkey of its own.
void RegistryTest::RunConcurrentWriters(bool processes, int writers, int perWriter) {
  const std::string shared = "SOFTWARE\\Quorvel\\Velmora\\Shared";
  // Each writer returns how many of its calls failed.
  auto work = [&](int writer) {
    CRegistry reg(m_path);
    int failures = 0;
    for (int j = 0; j < perWriter; ++j) {
      // Name and number encode writer and index: writer 3 at j = 7 writes w3v7 with 3007, unique
      // while perWriter stays under 1000.
      const std::string name = "w" + std::to_string(writer) + "v" + std::to_string(j);
      if (reg.WriteDword(kLM, shared, name, static_cast<uint32_t>(writer * 1000 + j)) !=
          RegStatus::kOk) {
        ++failures;
      }
      // j % 10 == 0 holds for j = 0, so each writer creates its WriterN subkey at least once,
      // which the subkey count below relies on.
      if (j % 10 == 0 && reg.WriteString(kLM, shared + "\\" + "Writer" + std::to_string(writer),
                                         name, name) != RegStatus::kOk) {
        ++failures;
      }
    }
    return failures;
  };

  if (processes) {
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < writers; ++i) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // The child closes its inherited write end, or its read would never see end of file.
        close(gate[1]);
        char c;
        (void)!read(gate[0], &c, 1);  // returns when the parent closes the gate: all start at once
        // _exit keeps the child from running the rest of the test and TearDown, which would delete
        // the shared directory.
        _exit(work(i) == 0 ? 0 : 1);
      }
      children.push_back(pid);
    }
    // Closing the parent's ends after the last fork releases every child at once.
    close(gate[0]);
    close(gate[1]);
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid;
    }
  } else {
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so failures needs no lock.
    std::vector<int> failures(writers);
    for (int i = 0; i < writers; ++i) threads.emplace_back([&, i] { failures[i] = work(i); });
    for (std::thread& t : threads) t.join();
    for (int f : failures) EXPECT_EQ(f, 0);
  }

  // A fresh CRegistry checks the result as stored in the file.
  CRegistry reg(m_path);
  std::vector<RegValue> values;
  ASSERT_EQ(reg.EnumValues(kLM, shared, &values), RegStatus::kOk);
  // For eight processes with 50 values each, that is 400 values.
  EXPECT_EQ(values.size(), static_cast<size_t>(writers * perWriter));
  for (int i = 0; i < writers; ++i) {
    for (int j = 0; j < perWriter; ++j) {
      const std::string name = "w" + std::to_string(i) + "v" + std::to_string(j);
      uint32_t number = 0;
      ASSERT_EQ(reg.ReadDword(kLM, shared, name, &number), RegStatus::kOk) << name;
      EXPECT_EQ(number, static_cast<uint32_t>(i * 1000 + j));
    }
  }
  std::vector<std::string> subkeys;
  ASSERT_EQ(reg.EnumSubkeys(kLM, shared, &subkeys), RegStatus::kOk);
  EXPECT_EQ(subkeys.size(), static_cast<size_t>(writers));
  EXPECT_TRUE(SinkLines().empty());
  struct stat st {};
  ASSERT_EQ(stat(m_path.c_str(), &st), 0);
  // Replacing the store under contention still leaves it at mode 0600.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The first of several processes writes, and every one gets that value; a
// value that is there (and not empty) stays.
TEST_F(RegistryTest, WriteStringIfMissingLetsConcurrentProcessesAgree) {
  constexpr int kProcesses = 8;
  int gate[2];
  // Each child sends the value it got back as one newline-ended line; lines are far shorter than
  // PIPE_BUF, so lines from different children do not interleave.
  int results[2];
  ASSERT_EQ(pipe(gate), 0);
  ASSERT_EQ(pipe(results), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(gate[1]);
      char c;
      (void)!read(gate[0], &c, 1);
      std::string stored;
      CRegistry reg(m_path);
      // stored receives the value the store ends up holding, whether this call wrote its own
      // candidate or found another's.
      if (reg.WriteStringIfMissing(kLM, kKey, "Key", "candidate" + std::to_string(i), &stored) != RegStatus::kOk) {
        _exit(1);
      }
      stored += '\n';
      _exit(write(results[1], stored.data(), stored.size()) == static_cast<ssize_t>(stored.size()) ? 0 : 1);
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  // Closing the parent's write end lets the read loop stop at end of file once every child has
  // exited.
  close(results[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid;
  }
  std::string lines;
  char buffer[512];
  for (ssize_t got; (got = read(results[0], buffer, sizeof buffer)) > 0;) lines.append(buffer, static_cast<size_t>(got));
  close(results[0]);

  CRegistry reg(m_path);
  std::string kept;
  ASSERT_EQ(reg.ReadString(kLM, kKey, "Key", &kept), RegStatus::kOk);
  std::string expected;
  // All eight lines must equal the single kept value, so every process agreed on one winner.
  for (int i = 0; i < kProcesses; ++i) expected += kept + "\n";
  EXPECT_EQ(lines, expected);

  std::string stored;
  // An existing non-empty value stays and is returned in stored.
  EXPECT_EQ(reg.WriteStringIfMissing(kLM, kKey, "Key", "later", &stored), RegStatus::kOk);
  EXPECT_EQ(stored, kept);
  ASSERT_EQ(reg.WriteString(kLM, kKey, "Empty", ""), RegStatus::kOk);
  // An empty string counts as missing and is replaced.
  EXPECT_EQ(reg.WriteStringIfMissing(kLM, kKey, "Empty", "filled", &stored), RegStatus::kOk);
  EXPECT_EQ(stored, "filled");
  ASSERT_EQ(reg.WriteDword(kLM, kKey, "Number", 7), RegStatus::kOk);
  // A dword under the name is left alone and the call answers kWrongType.
  EXPECT_EQ(reg.WriteStringIfMissing(kLM, kKey, "Number", "text", &stored), RegStatus::kWrongType);
}

// Eight processes writing 50 values each.
TEST_F(RegistryTest, ConcurrentProcessesLoseNothing) { RunConcurrentWriters(true, 8, 50); }

// Four threads writing 25 values each, each thread with its own CRegistry.
TEST_F(RegistryTest, ConcurrentThreadsLoseNothing) { RunConcurrentWriters(false, 4, 25); }

}  // namespace
}  // namespace velmora
