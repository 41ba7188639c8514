// The setup and uninstall helpers on the real machine: child processes, a
// directory tree in a temporary machine root, access lists read back with
// getfacl, and the settings store.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "shared/log/log_writer.h"
#include "tools/installation/directory_access.h"
#include "tools/installation/directory_tree.h"
#include "tools/installation/log_folder_users.h"
#include "tools/installation/registry_tree.h"
#include "tools/installation/run_and_wait.h"
#include "tools/installation/service_helpers.h"
#include "tools/test_support/setup_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A status window that stops the walk at its first text: every deletion is
// announced before it is made, so a refusal that fails deletes nothing.
class CTrippingStatus : public IStatusWindow {
 public:
  // Throwing from the first status text turns any announced deletion into an exception.
  // EXPECT_NO_THROW then proves that a refused path stopped before deleting anything.
  void SetText(const std::string& text) override { throw std::runtime_error("the walk began: " + text); }
};

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Standard output of a fixed command line of the test's own.
std::string CommandOutput(const std::string& command) {
  std::string output;
  // popen hands the line to the shell, so callers must quote any path in it, as Acl does with
  // single quotes.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
    pclose(pipe);
  }
  return output;
}

// ---------------------------------------------------------------------------
// Log folder stamps

// Root reads the stamp in a folder of the account's, who may have put
// anything under its name: a link, a second name or a pipe is no stamp, and
// reading it neither follows nor waits. Writing the stamp replaces such a
// name as a name and leaves what it led to as it was.
TEST(LogFolderStamp, IsReadAndWrittenOnlyAsARegularFileOfOneName) {
  CTestMachineRoot root;
  const std::string dir = root.Path("log");
  const std::string stamp = dir + "/" + kLogFolderStampName;
  // The file every planted name leads to. Its text must survive each StampLogFolder call
  // unchanged.
  const std::string elsewhere = root.WriteFile("elsewhere", "/another/installation\n");
  using Plant = void (*)(const std::string& target, const std::string& name);
  // Each case puts something other than a regular file of one name under the stamp's name: a
  // symbolic link, a second hard link to the same file, and a FIFO.
  const std::pair<const char*, Plant> planted[] = {
      {"link", [](const std::string& target, const std::string& name) { fs::create_symlink(target, name); }},
      {"second name", [](const std::string& target, const std::string& name) { fs::create_hard_link(target, name); }},
      {"pipe", [](const std::string&, const std::string& name) { ASSERT_EQ(mkfifo(name.c_str(), 0600), 0); }},
  };
  for (const auto& [what, plant] : planted) {
    SCOPED_TRACE(what);
    plant(elsewhere, stamp);
    // An unreadable stamp counts as no stamp. The kStamps check therefore finds no other
    // installation, even though the planted target names one.
    EXPECT_EQ(LogFolderStamp(dir), "");
    EXPECT_EQ(OtherUserOfLogFolder(dir, root.Path("install"), CLogFolderCheck::kStamps).kind,
              CLogFolderUser::Kind::kNone);

    // Given with a trailing slash, which the stamp drops, as the read-back below compares against
    // the path without it.
    EXPECT_TRUE(StampLogFolder(dir, root.Path("install") + "/"));

    EXPECT_EQ(LogFolderStamp(dir), root.Path("install"));
    // The link's or hard link's target keeps its text: the new stamp was written beside it and
    // renamed over the name, never written through it.
    EXPECT_EQ(ReadFile(elsewhere), "/another/installation\n");
    // Seen from a different installation directory, the stamp is now another installation's,
    // reported with the stamped path.
    const CLogFolderUser other = OtherUserOfLogFolder(dir, root.Path("other"), CLogFolderCheck::kStamps);
    EXPECT_EQ(other.kind, CLogFolderUser::Kind::kInstallation);
    EXPECT_EQ(other.name, root.Path("install"));
    // Removing the renamed regular stamp frees the name for the next case to plant on.
    ASSERT_TRUE(fs::remove(stamp));
  }
}

// ---------------------------------------------------------------------------
// RunAndWait

TEST(RunAndWait, PassesEveryWordAsItIsAndWaitsForTheEnd) {
  CTestMachineRoot root;
  CRecordingUi ui;
  // A single word holding a blank, a ";" and a "$(...)" that a shell would split or expand.
  const std::string name = root.Path("a b;touch c$(id)");
  EXPECT_EQ(RunAndWait({"/usr/bin/touch", name}, ui), 1);
  // The file exists under the exact name, so touch received the word whole.
  EXPECT_TRUE(fs::exists(name));
  EXPECT_FALSE(fs::exists(root.Path("c")));
}

TEST(RunAndWait, TellsOnlyWhetherTheProgramRan) {
  CRecordingUi ui;
  EXPECT_EQ(RunAndWait({"/usr/bin/false"}, ui), 1);  // its exit status is not judged
  // posix_spawn fails for a path that does not exist, so RunAndWait reports that no process was
  // created.
  EXPECT_EQ(RunAndWait({"/nonexistent/program"}, ui), 0);
  // An empty argv returns 0 before any spawn is tried.
  EXPECT_EQ(RunAndWait({}, ui), 0);
}

TEST(RunAndWait, KeepsTheWindowsAnsweringWhileItWaits) {
  CRecordingUi ui;
  // A child that lives 0.2 s outlasts several 30 ms waits, so the loop dispatches messages at
  // least once.
  EXPECT_EQ(RunAndWait({"/usr/bin/sleep", "0.2"}, ui), 1);
  EXPECT_GT(ui.dispatches, 0);
}

// ---------------------------------------------------------------------------
// Services (the running ones are driven in web_site_provisioning_test)

TEST(ServiceHelpers, AServiceThatDoesNotExistIsRefused) {
  CTestMachineRoot root;
  // 0 is the state of a service that cannot be read. With 0 polls, WaitForServiceState reads it
  // once and returns false, because 0 is not 4.
  EXPECT_EQ(GetServiceState("NoSuchService"), 0u);
  EXPECT_EQ(StartOrContinueService("NoSuchService"), 0);
  EXPECT_EQ(StopService("NoSuchService"), 0);
  EXPECT_FALSE(WaitForServiceState("NoSuchService", 4, 0));
}

// ---------------------------------------------------------------------------
// DeleteDirectoryTree and MakeDirectory

class DirectoryTreeTest : public ::testing::Test {
 protected:
  // Builds Temp with a database and a nested Template/Admin file, plus a sibling keep.txt that
  // must survive deleting Temp. A mkdtemp directory outside the machine root holds a file that no
  // deletion may reach.
  void SetUp() override {
    m_install = m_root.Path("install");
    m_temp = m_install + "/Temp";
    m_root.WriteFile("install/Temp/Velmora.db", "data");
    m_root.WriteFile("install/Temp/Template/Admin/Header.htm", "<p>");
    m_root.WriteFile("install/keep.txt", "kept");
    char pattern[] = "/tmp/velmora-outside-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_outside = pattern;
    std::ofstream(m_outside + "/precious.txt") << "precious";
  }
  // The outside directory lies in /tmp, not in the machine root, so it is removed here by hand.
  void TearDown() override { fs::remove_all(m_outside); }

  // The only allowed root is the install directory with a trailing slash; `reporting` selects
  // setup's or uninstall's wording.
  int Delete(const std::string& path, DeleteReporting reporting = DeleteReporting::kSetup) {
    return DeleteDirectoryTree(path, m_status, m_ui, {m_install + "/"}, reporting);
  }

  CTestMachineRoot m_root;
  std::string m_install;
  std::string m_temp;
  std::string m_outside;
  CRecordingStatus m_status;
  CRecordingUi m_ui;
};

TEST_F(DirectoryTreeTest, DeletesTheTreeAndNamesEachStep) {
  // The same deletion runs for both wordings. Header.htm is written again at each round so there
  // is a tree to delete, and the texts are cleared so each round is checked alone.
  for (DeleteReporting reporting : {DeleteReporting::kSetup, DeleteReporting::kUninstall}) {
    SCOPED_TRACE(reporting == DeleteReporting::kSetup ? "setup" : "uninstall");
    m_root.WriteFile("install/Temp/Template/Admin/Header.htm", "<p>");
    m_status.texts.clear();
    EXPECT_EQ(Delete(m_temp, reporting), 1);
    EXPECT_FALSE(fs::exists(m_temp));
    EXPECT_TRUE(fs::exists(m_install + "/keep.txt"));
    EXPECT_TRUE(m_ui.messages.empty());
    const std::vector<std::string>& texts = m_status.texts;
    const auto shown = [&texts](const std::string& text) {
      return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    EXPECT_TRUE(shown("Deleting file '" + m_temp + "/Template/Admin/Header.htm'..."));
    // Only setup announces a subdirectory before descending into it; both wordings announce the
    // directory's own deletion.
    EXPECT_EQ(shown("Deleting sub directory '" + m_temp + "/Template'..."), reporting == DeleteReporting::kSetup);
    EXPECT_TRUE(shown("Deleting directory '" + m_temp + "/Template'..."));
    ASSERT_FALSE(texts.empty());
    // The top directory is announced last, after everything it held.
    EXPECT_EQ(texts.back(), "Deleting directory '" + m_temp + "'...");
  }
  // The allowed root itself, named with its trailing slash, may be deleted too.
  EXPECT_EQ(Delete(m_install + "/"), 1);  // an installation directory itself
  EXPECT_FALSE(fs::exists(m_install));
}

TEST_F(DirectoryTreeTest, AMissingDirectoryCountsAsDeletedAndAnEmptyNameIsRefused) {
  // A missing directory, even one whose parent is missing as well, counts as already deleted and
  // shows no message.
  EXPECT_EQ(Delete(m_install + "/NoSuchDir"), 1);
  EXPECT_EQ(Delete(m_install + "/NoSuchDir/Below"), 1);
  EXPECT_TRUE(m_ui.messages.empty());
  // An empty name is refused, and setup and uninstall word the refusal differently.
  EXPECT_EQ(Delete(""), 0);
  EXPECT_EQ(Delete("", DeleteReporting::kUninstall), 0);
  EXPECT_EQ(m_ui.messages, (std::vector<std::string>{"The directory name was not entered or is empty.",
                                                     "Directory name was not entered or is empty."}));
}

TEST_F(DirectoryTreeTest, RefusesTheMachineRootWhatHoldsItAndWhatLiesOutside) {
  // A link inside the install tree that leads out to the outside directory.
  fs::create_directory_symlink(m_outside, m_install + "/LinkOut");
  struct Case {
    std::string path;
    std::string why;
  };
  const std::string holds = "holds the machine root";
  const std::string outside = "lies outside the installation's directories";
  // Paths that either hold the machine root ("/", the root with and without a slash, its parent,
  // three ".." steps up from Temp) or leave the install tree (the outside directory directly or by
  // ".." steps, a path through LinkOut, a log folder in the root, a relative path).
  const Case cases[] = {
      {"/", holds},
      {m_root.Root(), holds},
      {m_root.Root() + "/", holds},
      {fs::path(m_root.Root()).parent_path().string(), holds},
      {m_temp + "/../../..", holds},
      {m_outside, outside},
      {m_temp + "/../../../" + fs::path(m_outside).filename().string(), outside},
      {m_install + "/LinkOut/sub", outside},  // through a link out of the tree
      {m_root.Path("log"), outside},        // in the machine root, not the installation
      {"install/Temp", outside},            // relative
  };
  CTrippingStatus tripping;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CRecordingUi ui;
    int result = -1;
    // Even with "/" among the allowed roots, every case is refused, so lying below "/" admits
    // nothing by itself.
    EXPECT_NO_THROW(result = DeleteDirectoryTree(c.path, tripping, ui, {m_install, "/"}));
    EXPECT_EQ(result, 0);
    // Each refusal shows exactly one message, naming the path as it was given together with its
    // reason.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("'" + c.path + "' " + c.why), std::string::npos) << ui.messages[0];
  }
  // Neither the outside file nor Temp was touched, since the tripping status would have thrown
  // before any deletion.
  EXPECT_EQ(ReadFile(m_outside + "/precious.txt"), "precious");
  EXPECT_TRUE(fs::exists(m_temp + "/Velmora.db"));
}

TEST_F(DirectoryTreeTest, RemovesLinksWithoutFollowingThem) {
  // Links out of the tree are placed both as an entry of Temp and deep inside Template, and one
  // link is itself the path that gets named.
  fs::create_directory_symlink(m_outside, m_temp + "/dir-link");
  fs::create_symlink(m_outside + "/precious.txt", m_temp + "/Template/file-link");
  fs::create_directory_symlink(m_outside, m_install + "/TopLink");
  EXPECT_EQ(Delete(m_temp), 1);
  EXPECT_EQ(Delete(m_install + "/TopLink"), 1);  // the link named itself goes as a link
  EXPECT_FALSE(fs::exists(m_temp));
  EXPECT_FALSE(fs::is_symlink(m_install + "/TopLink"));
  // Each link was removed as a link, and the file they led to keeps its text.
  EXPECT_EQ(ReadFile(m_outside + "/precious.txt"), "precious");
  EXPECT_TRUE(m_ui.messages.empty());
}

// A file the program may not delete stops the walk; setup then tells which
// subdirectory failed too, uninstall leaves that to the inner message.
TEST_F(DirectoryTreeTest, StopsAtAnEntryThatCannotBeDeleted) {
  for (DeleteReporting reporting : {DeleteReporting::kSetup, DeleteReporting::kUninstall}) {
    SCOPED_TRACE(reporting == DeleteReporting::kSetup ? "setup" : "uninstall");
    // Written again at each round, because the previous round's failed deletion left Locked in
    // place.
    m_root.WriteFile("install/Temp/Locked/inner.txt", "stuck");
    const std::string locked = m_temp + "/Locked";
    // The deletion runs in a child without the right to delete in Locked:
    // as nobody when the test runs as root (root may delete anything), else
    // with Locked read-only.
    const bool asRoot = geteuid() == 0;
    // The machine root is made traversable so the child running as nobody can reach the tree.
    chmod(m_root.Root().c_str(), 0755);
    if (asRoot) {
      // Everything except Locked and its contents is handed to nobody (65534). Nobody may then
      // delete the rest of Temp, but not inner.txt in the root-owned Locked.
      for (const auto& entry : fs::recursive_directory_iterator(m_install)) {
        if (entry.path() != locked && entry.path().parent_path() != locked) {
          ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
        }
      }
      // The iterator yields only what lies below install, so install itself is handed over
      // separately.
      ASSERT_EQ(chown(m_install.c_str(), 65534, 65534), 0);
    } else {
      // Without write permission on Locked, even its owner cannot unlink inner.txt.
      chmod(locked.c_str(), 0555);
    }
    // The pipe carries the child's messages back, because its recorders end with the child.
    int messages[2];
    ASSERT_EQ(pipe(messages), 0);
    // Forking keeps the test process's own identity, since dropping it with setresuid cannot be
    // undone.
    const pid_t child = fork();
    if (child == 0) {
      close(messages[0]);
      // Groups are dropped before the uid, because once the uid is nobody the group calls would be
      // refused. Exit 99 marks a failed drop, distinct from results 0 and 1.
      if (asRoot && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                     setresuid(65534, 65534, 65534) != 0)) {
        _exit(99);
      }
      CRecordingUi ui;
      CRecordingStatus status;
      const int result = DeleteDirectoryTree(m_temp, status, ui, {m_install}, reporting);
      std::string text;
      for (const std::string& message : ui.messages) text += message + "\n";
      (void)!write(messages[1], text.data(), text.size());
      // The deletion's result becomes the exit status, which is expected to be 0.
      _exit(result);
    }
    close(messages[1]);
    std::string text;
    char buffer[1024];
    // Reads until end of file, which arrives once the child exits. This only works because the
    // parent closed its own write end first.
    for (ssize_t got; (got = read(messages[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    close(messages[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Restored before the assertions, so a failing one still leaves Locked deletable for the next
    // round and for cleanup.
    chmod(locked.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string expected = "Failed to remove file '" + locked + "/inner.txt'.\n";
    // Setup adds a message for the subdirectory that failed; uninstall reports only the file.
    if (reporting == DeleteReporting::kSetup) expected += "Failed to remove sub directory '" + locked + "'.\n";
    EXPECT_EQ(text, expected);
    // The walk stopped without touching the locked file.
    EXPECT_EQ(ReadFile(locked + "/inner.txt"), "stuck");
  }
}

TEST_F(DirectoryTreeTest, MakeDirectoryMakesOneLevel) {
  // A directory that already exists counts as made.
  EXPECT_EQ(MakeDirectory(m_install), 1);  // present already
  EXPECT_EQ(MakeDirectory(m_install + "/data", 0700), 1);
  // Masking with perms::all drops the special bits, leaving exactly the 0700 asked for.
  EXPECT_EQ(fs::status(m_install + "/data").permissions() & fs::perms::all, fs::perms::owner_all);
  // Only one level is made, so a missing parent fails.
  EXPECT_EQ(MakeDirectory(m_install + "/a/b"), 0);  // its parent is missing
  // An existing regular file of that name is not a directory, so 0.
  EXPECT_EQ(MakeDirectory(m_install + "/keep.txt"), 0);
}

// ---------------------------------------------------------------------------
// DeleteRegistryTree

TEST(DeleteRegistryTree, DeletesTheKeyWithEverythingBelowItAndNothingElse) {
  CTestMachineRoot root;
  CRegistry registry = CRegistry::ForMachineRoot();
  CRecordingUi ui;
  constexpr RegHive kLM = RegHive::kLocalMachine;
  // Values at two depths below Velmora, plus a sibling Other that must survive the deletion.
  registry.WriteString(kLM, "SOFTWARE\\Quorvel\\Velmora\\Connection", "Provider", "SQLite");
  registry.WriteString(kLM, "SOFTWARE\\Quorvel\\Velmora\\Parameters\\Deep", "Name", "x");
  registry.WriteString(kLM, "SOFTWARE\\Quorvel\\Other", "Name", "stays");

  // Neither the empty name nor the missing key shows a message, as the empty messages check after
  // all three calls proves.
  EXPECT_EQ(DeleteRegistryTree(registry, "SOFTWARE\\Quorvel", "", ui), RegStatus::kInvalidName);
  EXPECT_EQ(DeleteRegistryTree(registry, "SOFTWARE\\Quorvel", "Missing", ui), RegStatus::kNotFound);
  EXPECT_EQ(DeleteRegistryTree(registry, "SOFTWARE\\Quorvel", "Velmora", ui), RegStatus::kOk);
  EXPECT_TRUE(ui.messages.empty());
  // The whole subtree, Parameters\Deep included, went with the one call.
  EXPECT_EQ(registry.KeyExists(kLM, "SOFTWARE\\Quorvel\\Velmora"), RegStatus::kNotFound);
  EXPECT_EQ(registry.KeyExists(kLM, "SOFTWARE\\Quorvel\\Other"), RegStatus::kOk);
}

// ---------------------------------------------------------------------------
// GrantDirectoryAccess

class DirectoryAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_data = m_root.Path("data");
    fs::create_directory(m_data);
    // Failures are logged into the root's log folder, where Log() reads them; TearDown sets the
    // log directory back to empty.
    SetLogDir(m_root.Path("log"));
  }
  void TearDown() override { SetLogDir(""); }

  // getfacl without its header and keeping absolute names; the path is single-quoted for the
  // shell.
  std::string Acl(const std::string& path) { return CommandOutput("getfacl --absolute-names --omit-header '" + path + "'"); }
  // Concatenates every file in the log folder; the result is empty when nothing was logged.
  std::string Log() {
    std::string text;
    for (const auto& entry : fs::directory_iterator(m_root.Path("log"))) text += ReadFile(entry.path());
    return text;
  }

  // Generic read, write and execute plus delete, which the access lists below show as rwx.
  static constexpr uint32_t kInstallMask =
      kAccessGenericRead | kAccessGenericWrite | kAccessGenericExecute | kAccessDelete;
  // An account that does not own the test's files.
  static constexpr const char* kOtherAccount = "www-data";
  CTestMachineRoot m_root;
  std::string m_data;
};

TEST_F(DirectoryAccessTest, TheWebHostsAccountGetsAnEntryThatNewFilesInherit) {
  CRecordingUi ui;
  // An earlier entry for nobody, so the checks below prove that the grant adds an entry rather
  // than replacing the list.
  ASSERT_EQ(RunAndWait({"/usr/bin/setfacl", "-m", "u:nobody:r-x", m_data}, ui), 1);
  EXPECT_EQ(GrantDirectoryAccess(m_data, kInstallMask, kOtherAccount), 1);
  const std::string acl = Acl(m_data);
  EXPECT_NE(acl.find("\nuser:www-data:rwx\n"), std::string::npos) << acl;
  EXPECT_NE(acl.find("\nuser:nobody:r-x\n"), std::string::npos) << acl;  // kept
  // The default entry is what makes files created later inherit the grant, as velmora.db then
  // shows.
  EXPECT_NE(acl.find("\ndefault:user:www-data:rwx\n"), std::string::npos) << acl;

  std::ofstream(m_data + "/velmora.db") << "db";
  EXPECT_NE(Acl(m_data + "/velmora.db").find("\nuser:www-data:rwx"), std::string::npos);

  // A read-only grant to a file: only r, and no default list.
  EXPECT_EQ(GrantDirectoryAccess(m_data + "/velmora.db", kAccessGenericRead, "nobody"), 1);
  EXPECT_NE(Acl(m_data + "/velmora.db").find("\nuser:nobody:r--\n"), std::string::npos);
  EXPECT_EQ(Log(), "");
}

TEST_F(DirectoryAccessTest, TheOwnersAccessIsItsModeAndNeedsNoEntry) {
  // The owner's mode is cut to read-only first, so widening it is visible.
  fs::permissions(m_data, fs::perms::owner_read);
  const passwd* owner = getpwuid(geteuid());
  ASSERT_NE(owner, nullptr);
  // Granting to the owning account raises the owner's mode bits to rwx instead of adding a named
  // entry.
  EXPECT_EQ(GrantDirectoryAccess(m_data, kInstallMask, owner->pw_name), 1);
  EXPECT_EQ(fs::status(m_data).permissions(), fs::perms::owner_all);
  EXPECT_EQ(Acl(m_data).find("user:" + std::string(owner->pw_name)), std::string::npos) << Acl(m_data);
  EXPECT_EQ(Log(), "");
}

TEST_F(DirectoryAccessTest, FailuresAreLoggedAndLeaveTheAccessAsItWas) {
  const std::string before = Acl(m_data);
  struct Case {
    std::string path;
    std::string account;
    std::string logged;
  };
  const Case cases[] = {
      {m_data, "no-such-account", "Error 2: LookupAccountName\n"},
      {"", kOtherAccount, "Error: lpszFileName\n"},
      {m_data + "/missing", kOtherAccount, "Error 2: GetFileSecurity\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    EXPECT_EQ(GrantDirectoryAccess(c.path, kInstallMask, c.account), 0);
    EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
  }
  // No failing case changed the directory's access list.
  EXPECT_EQ(Acl(m_data), before);
}

TEST_F(DirectoryAccessTest, WithoutAccessListsTheAccountsGroupOwnsTheDirectory) {
  // Only root can give a directory to a group the process is not a member of.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the directory to another group";
  EXPECT_EQ(GrantAccessByGroup(m_data, kInstallMask, kOtherAccount), 1);
  struct stat info;
  ASSERT_EQ(stat(m_data.c_str(), &info), 0);
  // The directory's group becomes the account's primary group.
  EXPECT_EQ(info.st_gid, getpwnam(kOtherAccount)->pw_gid);
  // The group gets rwx plus set-group-ID, so files made in the directory take that group.
  EXPECT_EQ(info.st_mode & (S_IRWXG | S_ISGID), static_cast<mode_t>(S_IRWXG | S_ISGID));
}

}  // namespace
}  // namespace velmora
