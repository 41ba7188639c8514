// What the end-to-end tests of the package share: running a program of the
// package or of the installation and collecting what it wrote, packing and
// unpacking the build's package (or one packed for the whole run), and a free port for the web site
// (tests/support/free_port.h).
#ifndef VELMORA_TOOLS_TEST_SUPPORT_PACKAGE_TEST_SUPPORT_H_
#define VELMORA_TOOLS_TEST_SUPPORT_PACKAGE_TEST_SUPPORT_H_

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/free_port.h"

namespace velmora {

struct CRun {
  int exitCode = -1;
  std::string output;  // standard output and error together
};

// Runs `argv` (an absolute program path first) in `workDir` and waits for it.
inline CRun RunProgram(const std::vector<std::string>& argv, const std::string& workDir = "") {
  int pipeFds[2];
  EXPECT_EQ(pipe(pipeFds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[0]);
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
    std::vector<char*> words;
    for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    execv(words[0], words.data());
    _exit(127);
  }
  close(pipeFds[1]);
  CRun run;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Unpacks the package that PackAndUnpackBuild made in `packageDir` (again,
// over what is there); fails the calling test when tar fails.
inline void UnpackPackage(const std::string& packageDir) {
  const CRun unpack =
      RunProgram({"/usr/bin/tar", "xzf", packageDir + "/velmora-1.2-Linux.tar.gz", "-C", packageDir});
  ASSERT_EQ(unpack.exitCode, 0) << unpack.output;
}

// Packs the build in `buildDir` with the CPack at `cpack` into `packageDir`
// as it ships (TGZ) and unpacks it there: <packageDir>/velmora-1.2-Linux then
// holds setup.sh and the payload. Fails the calling test when a step fails.
inline void PackAndUnpackBuild(const std::string& cpack, const std::string& buildDir,
                               const std::string& packageDir) {
  const CRun pack = RunProgram({cpack, "-G", "TGZ", "-B", packageDir}, buildDir);
  ASSERT_EQ(pack.exitCode, 0) << pack.output;
  UnpackPackage(packageDir);
}

// Unpacks `package`, a package made once for several tests, in `packageDir`
// as PackAndUnpackBuild would: a link to it named as CPack names it, so
// UnpackPackage can unpack it there again. Fails the calling test when a
// step fails.
inline void LinkAndUnpackPackage(const std::string& package, const std::string& packageDir) {
  std::error_code error;
  std::filesystem::create_directories(packageDir, error);
  ASSERT_FALSE(error) << packageDir << ": " << error.message();
  std::filesystem::create_symlink(package, packageDir + "/velmora-1.2-Linux.tar.gz", error);
  ASSERT_FALSE(error) << package << ": " << error.message();
  UnpackPackage(packageDir);
}

}  // namespace velmora

#endif  // VELMORA_TOOLS_TEST_SUPPORT_PACKAGE_TEST_SUPPORT_H_
