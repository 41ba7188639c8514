#include "tools/setup/crash_handler.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "shared/log/log_writer.h"

namespace velmora {
namespace {

// Set before any fault: the handler only formats and writes.
int g_logFd = -1;
long g_utcOffsetSeconds = 0;

// Appends `value` in signed decimal.
char* AppendNumber(char* out, int64_t value) {
  char digits[24];
  int count = 0;
  const bool negative = value < 0;
  uint64_t magnitude = negative ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) *out++ = '-';
  while (count > 0) *out++ = digits[--count];
  return out;
}

char* AppendText(char* out, const char* text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

char* AppendTwoDigits(char* out, int value) {
  *out++ = static_cast<char>('0' + value / 10);
  *out++ = static_cast<char>('0' + value % 10);
  return out;
}

// "YYYYMMDD HH:MM:SS " in local time, from the offset taken when the handler
// was installed (localtime is not safe inside a signal handler).
char* AppendTimeStamp(char* out) {
  const int64_t seconds = static_cast<int64_t>(time(nullptr)) + g_utcOffsetSeconds;
  int64_t days = seconds / 86400;
  const int64_t ofDay = seconds % 86400;
  // Civil date from days since 1970-01-01.
  days += 719468;
  const int64_t era = days / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  out = AppendNumber(out, year);
  out = AppendTwoDigits(out, month);
  out = AppendTwoDigits(out, day);
  *out++ = ' ';
  out = AppendTwoDigits(out, static_cast<int>(ofDay / 3600));
  *out++ = ':';
  out = AppendTwoDigits(out, static_cast<int>(ofDay / 60 % 60));
  *out++ = ':';
  out = AppendTwoDigits(out, static_cast<int>(ofDay % 60));
  *out++ = ' ';
  return out;
}

void OnFault(int signal, siginfo_t* info, void*) {
  char line[256];
  char* out = AppendTimeStamp(line);
  char* const text = out;
  out = AppendText(out, "ExceptionAddress: ");
  out = AppendNumber(out, static_cast<int32_t>(reinterpret_cast<uintptr_t>(info->si_addr)));
  out = AppendText(out, "; ExceptionCode: ");
  out = AppendNumber(out, signal);
  out = AppendText(out, "; ExceptionFlags: ");
  out = AppendNumber(out, info->si_code);
  out = AppendText(out, "; ContextFlags: 0\n");
  if (g_logFd >= 0 && write(g_logFd, line, static_cast<size_t>(out - line)) < 0) {
    // Nothing more can be done about a log that cannot be written.
  }
  if (write(STDERR_FILENO, text, static_cast<size_t>(out - text)) < 0) {
    // Likewise.
  }
  _exit(kCrashExitCode);
}

}  // namespace

void InstallCrashHandler() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  g_utcOffsetSeconds = local.tm_gmtoff;
  const std::string logDir = GetLogDir();
  if (g_logFd >= 0) close(g_logFd);
  g_logFd = -1;
  if (!logDir.empty()) {
    char name[32];
    std::snprintf(name, sizeof name, "/ad%02d%02d%02d%02d.log", local.tm_year % 100, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour);
    g_logFd = open((logDir + name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  }
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(signal, &action, nullptr);
}

}  // namespace velmora
