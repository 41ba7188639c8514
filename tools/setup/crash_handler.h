// What happens when the setup program faults while it installs: one line in
// the log ("ExceptionAddress: %ld; ExceptionCode: %ld; ExceptionFlags: %ld;
// ContextFlags: %ld\n": the faulting address, the signal, its code and 0)
// and on standard error, then the process ends with kCrashExitCode. It never
// resumes after a memory fault: what the installation did so far stays, as
// after any failure.
#ifndef VELMORA_TOOLS_SETUP_CRASH_HANDLER_H_
#define VELMORA_TOOLS_SETUP_CRASH_HANDLER_H_

namespace velmora {

inline constexpr int kCrashExitCode = 70;

// Installs the handler for SIGSEGV, SIGBUS, SIGILL and SIGFPE, writing into
// the hourly log of the log directory set now (shared/log). Call again after
// the log directory changed.
void InstallCrashHandler();

}  // namespace velmora

#endif  // VELMORA_TOOLS_SETUP_CRASH_HANDLER_H_
