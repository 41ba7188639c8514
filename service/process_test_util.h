// Test helpers for running the service's programs as separate processes:
// start with the outputs into files, wait, and read what they left behind
// (hourly logs, dump files). Tests only.
#ifndef VELMORA_SERVICE_PROCESS_TEST_UTIL_H_
#define VELMORA_SERVICE_PROCESS_TEST_UTIL_H_

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace velmora {

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

struct ProgramResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Starts `argv` with stdout and stderr into the given files.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::string& outPath,
            const std::string& errPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

inline int WaitForExit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The programs the manager starts are not our children: one that ended may
// linger as a zombie until its new parent reaps it.
inline bool ProcessGone(pid_t pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  const std::string text = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Every hourly log file of `logDir` in time order, as one text.
inline std::string HourlyLog(const std::string& logDir) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(logDir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("ad", 0) == 0 && entry.path().extension() == ".log") {
      files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  std::string text;
  for (const std::string& file : files) text += ReadFile(file);
  return text;
}

// Records in the dump file `fileName` of the machine root; 0 when there is none.
inline int64_t DumpRecords(const std::string& root, const char* fileName) {
  std::error_code error;
  const auto size = std::filesystem::file_size(root + "/" + fileName, error);
  return error ? 0 : static_cast<int64_t>(size / 16);
}

}  // namespace velmora

#endif  // VELMORA_SERVICE_PROCESS_TEST_UTIL_H_
