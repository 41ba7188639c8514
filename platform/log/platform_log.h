// The error lines of the platform layers (the RPC run time, the web host's
// extension loader, the web host program). They belong in the program's
// hourly log, whose writer lives a layer up (shared/log/log_writer.h): the
// program's main() installs that writer here, so the platform never reaches
// up to it. Until a sink is installed, lines go to standard error.
//
// Thread-safe; a line is formatted into at most 4095 characters.
#ifndef VELMORA_PLATFORM_LOG_PLATFORM_LOG_H_
#define VELMORA_PLATFORM_LOG_PLATFORM_LOG_H_

namespace velmora {

// Receives one complete line (its text already ends "\r\n").
using PlatformLogSink = void (*)(const char* line);

// Null goes back to standard error.
void SetPlatformLogSink(PlatformLogSink sink);

// Formats like printf and hands the line to the sink. Plain texts go
// through "%s", never as the format.
void PlatformLogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace velmora

#endif  // VELMORA_PLATFORM_LOG_PLATFORM_LOG_H_
