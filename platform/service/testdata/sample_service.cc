// A small service for the service-control tests: it reports running (and
// says so on standard output), honours pause, continue and stop, and
// appends every transition as one line to the file named by its first
// argument, so a test can see what the program itself went through. While a
// file of that name with ".hold" appended exists, a stop stays pending.
// Started by hand it runs as a plain process.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/service/service_host.h"

namespace {

std::string g_transitionsPath;
velmora::ServiceStatusHandle g_statusHandle = nullptr;
std::mutex g_stopMutex;
std::condition_variable g_stopAsked;
bool g_stop = false;  // guarded by g_stopMutex

void Record(const std::string& line) {
  const int fd = open(g_transitionsPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  (void)!write(fd, text.data(), text.size());
  close(fd);
}

void Report(uint32_t state, const std::string& text = "", uint32_t exitCode = 0) {
  velmora::ServiceStatus status;
  status.currentState = state;
  status.controlsAccepted = velmora::SERVICE_ACCEPT_STOP | velmora::SERVICE_ACCEPT_PAUSE_CONTINUE;
  status.statusText = text;
  status.exitCode = exitCode;
  velmora::SetServiceStatus(g_statusHandle, status);
}

// The text of the file `path`, or empty when there is none.
std::string TextOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[512];
  const ssize_t got = read(fd, buffer, sizeof(buffer));
  close(fd);
  return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
}

void AskStop() {
  std::lock_guard<std::mutex> lock(g_stopMutex);
  g_stop = true;
  g_stopAsked.notify_all();
}

void WaitForStop() {
  {
    std::unique_lock<std::mutex> lock(g_stopMutex);
    g_stopAsked.wait(lock, [] { return g_stop; });
  }
  const std::string hold = g_transitionsPath + ".hold";
  while (access(hold.c_str(), F_OK) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void Handler(uint32_t control) {
  switch (control) {
    case velmora::SERVICE_CONTROL_STOP:
    case velmora::SERVICE_CONTROL_SHUTDOWN:
      Report(velmora::SERVICE_STOP_PENDING);
      Record("stop pending");
      AskStop();
      break;
    case velmora::SERVICE_CONTROL_PAUSE:
      Report(velmora::SERVICE_PAUSE_PENDING);
      Report(velmora::SERVICE_PAUSED);
      Record("paused");
      break;
    case velmora::SERVICE_CONTROL_CONTINUE:
      Report(velmora::SERVICE_CONTINUE_PENDING);
      Report(velmora::SERVICE_RUNNING);
      Record("running");
      break;
    case velmora::SERVICE_CONTROL_INTERROGATE:
      break;
    default:
      velmora::LogEvent(velmora::EVENTLOG_WARNING_TYPE, "Bad service request");
      Record("bad request " + std::to_string(control));
      break;
  }
}

void ServiceMain(const std::vector<std::string>& args) {
  std::string joined = "args";
  for (const std::string& arg : args) joined += " " + arg;
  Record(joined);
  g_statusHandle = velmora::RegisterServiceCtrlHandler("Sample", Handler);
  if (g_statusHandle == nullptr) {
    velmora::LogEvent(velmora::EVENTLOG_ERROR_TYPE, "Handler not installed");
    return;
  }
  Report(velmora::SERVICE_START_PENDING);
  const std::string refusal = TextOf(g_transitionsPath + ".refuse");
  if (!refusal.empty()) {
    Record("refused");
    Report(velmora::SERVICE_STOPPED, refusal, 1);
    return;
  }
  Report(velmora::SERVICE_RUNNING, TextOf(g_transitionsPath + ".text"));
  Record("running");
  // Standard output goes to the service's output file.
  std::printf("sample: running as %u\n", static_cast<unsigned>(getuid()));
  std::fflush(stdout);
  WaitForStop();
  Record("stopped");
  Report(velmora::SERVICE_STOPPED);
}

int RunPlainProcess() {
  Record("plain");
  if (!velmora::WatchStopSignals(Handler)) return 3;
  velmora::LogEvent(velmora::EVENTLOG_INFORMATION_TYPE, "Service started");
  WaitForStop();
  Record("stopped");
  velmora::LogEvent(velmora::EVENTLOG_INFORMATION_TYPE, "Service stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sample_service TRANSITIONS_FILE\n");
    return 2;
  }
  g_transitionsPath = argv[1];
  const velmora::ScStatus status = velmora::StartServiceCtrlDispatcher("Sample", ServiceMain);
  if (status == velmora::ScStatus::kNotStartedByManager) return RunPlainProcess();
  return status == velmora::ScStatus::kOk ? 0 : 1;
}
