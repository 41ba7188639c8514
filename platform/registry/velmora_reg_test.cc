// velmora-reg run as scripts run it: a child process on a machine root of
// its own, checked by exit status and standard output.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace velmora {
namespace {

// The key every test writes under, its parts separated by backslashes as the program takes them on
// its command line.
const std::string kKey = "SOFTWARE\\Quorvel\\Velmora\\Parameters";

// What one run of the program yielded. exitStatus stays -1 when the pipe could not be made or the
// child did not exit normally, and out holds all that the child wrote to standard output.
struct RegRun {
  int exitStatus = -1;
  std::string out;
};

class VelmoraRegTest : public ::testing::Test {
 protected:
  // Each test gets a fresh directory from mkdtemp and exports it as VELMORA_ROOT. The forked
  // program inherits it, so every test starts with no store and no two tests share one.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora_reg_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    setenv("VELMORA_ROOT", m_root.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VELMORA_ROOT");
    // Removes the whole tree, store and lock file included, so nothing is left behind between
    // tests.
    std::filesystem::remove_all(m_root);
  }

  // The program with `args`; its standard error goes to the test's own.
  static RegRun Reg(const std::vector<std::string>& args) {
    int out[2];
    // Without a pipe nothing is run, and the default RegRun reports exitStatus -1.
    if (pipe(out) != 0) return {};
    const pid_t pid = fork();
    // In the child, standard output is pointed at the pipe's write end and both original
    // descriptors are closed, so the parent's read sees end-of-file once the child exits.
    if (pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      // argv[0] is a fixed name. The other entries point into `args`, which outlives the execv
      // call.
      std::vector<char*> argv{const_cast<char*>("velmora-reg")};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(VELMORA_REG_PATH, argv.data());
      // Reached only when execv fails. _exit leaves the process without running the test
      // framework's exit handlers in the child.
      _exit(127);
    }
    // The parent must close its own copy of the write end, or read would never return 0 and the
    // loop below would not end.
    close(out[1]);
    RegRun run;
    char buffer[256];
    ssize_t got;
    while ((got = read(out[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<size_t>(got));
    close(out[0]);
    int status = 0;
    // Waits only after the output is drained, so a child that writes more than the pipe holds is
    // not blocked while the parent waits.
    waitpid(pid, &status, 0);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  std::string m_root;
};

// Values written by the program are read back through CRegistry on the same root. 4294967295 is
// the largest dword, so the whole 32-bit range must survive.
TEST_F(VelmoraRegTest, WritesValuesTheStoreReadsBack) {
  EXPECT_EQ(Reg({"set", "HKLM", kKey, "ImageSource", "string", "http://localhost:8080"}).exitStatus, 0);
  EXPECT_EQ(Reg({"set", "HKLM", kKey, "LogEnabled", "dword", "4294967295"}).exitStatus, 0);

  CRegistry registry(m_root + "/registry");
  std::string text;
  uint32_t number = 0;
  EXPECT_EQ(registry.ReadString(RegHive::kLocalMachine, kKey, "ImageSource", &text), RegStatus::kOk);
  EXPECT_EQ(text, "http://localhost:8080");
  EXPECT_EQ(registry.ReadDword(RegHive::kLocalMachine, kKey, "LogEnabled", &number), RegStatus::kOk);
  EXPECT_EQ(number, 4294967295u);
}

// The reverse direction: values stored through CRegistry are read by the program. "appid\\velmora"
// and "NAME" find the values written as "AppID\\Velmora" and "Name", and list prints name, type
// and data separated by tabs. The same key under HKLM exits 1.
TEST_F(VelmoraRegTest, GetsAndListsEitherType) {
  CRegistry registry(m_root + "/registry");
  ASSERT_EQ(registry.WriteString(RegHive::kClassesRoot, "AppID\\Velmora", "Name", "a b\\c"), RegStatus::kOk);
  ASSERT_EQ(registry.WriteDword(RegHive::kClassesRoot, "AppID\\Velmora", "Count", 7), RegStatus::kOk);

  const RegRun text = Reg({"get", "HKCR", "appid\\velmora", "NAME"});
  EXPECT_EQ(text.exitStatus, 0);
  EXPECT_EQ(text.out, "a b\\c\n");
  const RegRun number = Reg({"get", "HKCR", "AppID\\Velmora", "Count"});
  EXPECT_EQ(number.exitStatus, 0);
  EXPECT_EQ(number.out, "7\n");
  const RegRun list = Reg({"list", "HKCR", "AppID\\Velmora"});
  EXPECT_EQ(list.exitStatus, 0);
  EXPECT_EQ(list.out, "Name\tstring\ta b\\c\nCount\tdword\t7\n");
  EXPECT_EQ(Reg({"get", "HKLM", "AppID\\Velmora", "Name"}).exitStatus, 1);
}

// A missing value gives exit status 1 and no output, both for get and for a second delete.
TEST_F(VelmoraRegTest, DeletesAValueAndReportsAMissingOne) {
  ASSERT_EQ(Reg({"set", "HKLM", kKey, "LogEnabled", "dword", "1"}).exitStatus, 0);
  EXPECT_EQ(Reg({"delete", "HKLM", kKey, "LogEnabled"}).exitStatus, 0);
  const RegRun missing = Reg({"get", "HKLM", kKey, "LogEnabled"});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(Reg({"delete", "HKLM", kKey, "LogEnabled"}).exitStatus, 1);
}

// delete-key takes a key in any case, leaves its sibling keys and exits 1 the second time.
// Removing the product key deletes the last values left in the store, and then both the store and
// its lock file are gone.
TEST_F(VelmoraRegTest, DeletesAKeyTreeAndTheStoreItLeavesEmpty) {
  const std::string product = "SOFTWARE\\Quorvel\\Velmora";
  ASSERT_EQ(Reg({"set", "HKLM", kKey, "Path", "string", "/opt/v"}).exitStatus, 0);
  ASSERT_EQ(Reg({"set", "HKLM", product + "\\Connection", "Provider", "string", "SQLite"}).exitStatus, 0);
  ASSERT_EQ(Reg({"set", "HKLM", "SYSTEM\\Velmora\\Uninstall\\X", "DisplayName", "string", "X"}).exitStatus, 0);

  EXPECT_EQ(Reg({"delete-key", "HKLM", "system\\velmora\\uninstall\\x"}).exitStatus, 0);
  EXPECT_EQ(Reg({"list", "HKLM", "SYSTEM\\Velmora\\Uninstall\\X"}).exitStatus, 1);
  EXPECT_EQ(Reg({"get", "HKLM", kKey, "Path"}).out, "/opt/v\n");  // other keys stay
  EXPECT_EQ(Reg({"delete-key", "HKLM", "SYSTEM\\Velmora\\Uninstall\\X"}).exitStatus, 1);

  EXPECT_EQ(Reg({"delete-key", "HKLM", product}).exitStatus, 0);
  EXPECT_FALSE(std::filesystem::exists(m_root + "/registry"));
  EXPECT_FALSE(std::filesystem::exists(m_root + "/registry.lock"));
}

TEST_F(VelmoraRegTest, RefusesBadUsageWithoutWriting) {
  // Each case is a usage error with exit status 2: no arguments, the HKCU hive, dword text that is
  // negative, above 4294967295 or hexadecimal, an unknown type, too few arguments, and an unknown
  // command.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {},
           {"set", "HKCU", kKey, "A", "string", "x"},
           {"set", "HKLM", kKey, "A", "dword", "-1"},
           {"set", "HKLM", kKey, "A", "dword", "4294967296"},
           {"set", "HKLM", kKey, "A", "dword", "0x10"},
           {"set", "HKLM", kKey, "A", "binary", "x"},
           {"set", "HKLM", kKey, "A", "string"},
           {"get", "HKLM", kKey},
           {"delete-key", "HKLM"},
           {"rename", "HKLM", kKey, "A"},
       }) {
    EXPECT_EQ(Reg(args).exitStatus, 2) << ::testing::PrintToString(args);
  }
  // No refused command may create the store.
  EXPECT_FALSE(std::filesystem::exists(m_root + "/registry"));
}

}  // namespace
}  // namespace velmora
