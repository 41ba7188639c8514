#include "tools/setup/crash_handler.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "shared/log/log_writer.h"

namespace velmora {
namespace {

// Set before any fault: the handler only formats and writes. The log
// folder is held open, and the hour's file opened only at a fault: an
// installation that never faults leaves no file behind.
int g_logFolderFd = -1;
long g_utcOffsetSeconds = 0;

// The local date and time of now, from the offset taken when the handler
// was installed (localtime is not safe inside a signal handler).
struct CCivilTime {
  int64_t year;
  int month, day, hour, minute, second;
};

CCivilTime LocalTimeNow() {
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
  CCivilTime now{};
  now.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  now.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  now.year = yearOfEra + era * 400 + (now.month <= 2 ? 1 : 0);
  now.hour = static_cast<int>(ofDay / 3600);
  now.minute = static_cast<int>(ofDay / 60 % 60);
  now.second = static_cast<int>(ofDay % 60);
  return now;
}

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

// "YYYYMMDD HH:MM:SS ".
char* AppendTimeStamp(char* out, const CCivilTime& now) {
  out = AppendNumber(out, now.year);
  out = AppendTwoDigits(out, now.month);
  out = AppendTwoDigits(out, now.day);
  *out++ = ' ';
  out = AppendTwoDigits(out, now.hour);
  *out++ = ':';
  out = AppendTwoDigits(out, now.minute);
  *out++ = ':';
  out = AppendTwoDigits(out, now.second);
  *out++ = ' ';
  return out;
}

// The hour's file of the log writer, opened as it opens it; -1 without one.
int OpenHourLogFile(const CCivilTime& now) {
  if (g_logFolderFd < 0) return -1;
  char name[32];
  char* out = AppendText(name, "ad");
  out = AppendTwoDigits(out, static_cast<int>(now.year % 100));
  out = AppendTwoDigits(out, now.month);
  out = AppendTwoDigits(out, now.day);
  out = AppendTwoDigits(out, now.hour);
  out = AppendText(out, ".log");
  *out = '\0';
  return OpenLogFileAt(g_logFolderFd, name);
}

void OnFault(int signal, siginfo_t* info, void*) {
  const CCivilTime now = LocalTimeNow();
  char line[256];
  char* out = AppendTimeStamp(line, now);
  char* const text = out;
  out = AppendText(out, "ExceptionAddress: ");
  out = AppendNumber(out, static_cast<int32_t>(reinterpret_cast<uintptr_t>(info->si_addr)));
  out = AppendText(out, "; ExceptionCode: ");
  out = AppendNumber(out, signal);
  out = AppendText(out, "; ExceptionFlags: ");
  out = AppendNumber(out, info->si_code);
  out = AppendText(out, "; ContextFlags: 0\n");
  const int logFd = OpenHourLogFile(now);
  if (logFd >= 0 && write(logFd, line, static_cast<size_t>(out - line)) < 0) {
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
  if (g_logFolderFd >= 0) close(g_logFolderFd);
  g_logFolderFd = logDir.empty() ? -1 : open(logDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(signal, &action, nullptr);
}

}  // namespace velmora
