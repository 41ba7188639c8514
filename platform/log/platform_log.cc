/*
 * Formats platform error lines and hands them to one process-wide sink, held in an atomic, or to
 * standard error while none is set.
 */
#include "platform/log/platform_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace velmora {
namespace {

std::atomic<PlatformLogSink> g_sink{nullptr};

}  // namespace

void SetPlatformLogSink(PlatformLogSink sink) { g_sink.store(sink); }

void PlatformLogError(const char* format, ...) {
  char line[4096];
  va_list args;
  va_start(args, format);
  // Longer output is cut to 4095 characters; vsnprintf still ends it with a terminating zero.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (const PlatformLogSink sink = g_sink.load(); sink != nullptr) {
    sink(line);
  } else {
    std::fputs(line, stderr);
  }
}

}  // namespace velmora
