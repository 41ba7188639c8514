// velmora-rpc: calls one procedure of the Velmora service from the shell.
//
//   velmora-rpc PROCEDURE [ARG...]
//
// One ARG for each in and in-out parameter, in the procedure's order: a long
// as a decimal number, a string as given, "--null" for a null string. Out
// parameters take no ARG. Prints the result, then each in-out and out
// argument as it stands after the call (as given when no reply came). The service is found as every client finds it,
// through the name-service entry of the machine root (VELMORA_ROOT).
// Exit status: 0 for a result of zero or more, 1 for a negative one, 2 for
// a wrong command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shared/rpc/velmora_rpc_stubs.h"

namespace velmora {
namespace {

constexpr const char* kNullArgument = "--null";

const char* KindText(RpcParamKind kind) {
  switch (kind) {
    case RpcParamKind::kInLong: return "long";
    case RpcParamKind::kInOutLong: return "in-out long";
    case RpcParamKind::kInString: return "string";
    case RpcParamKind::kInOutString: return "in-out string";
    case RpcParamKind::kOutString: return "out string";
  }
  return "?";
}

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "Usage: velmora-rpc PROCEDURE [ARG...]\n"
               "One ARG per in and in-out parameter, in order: a long as a decimal number,\n"
               "a string as given, %s for a null string. Out parameters take none.\n\n"
               "Procedures:\n",
               kNullArgument);
  for (const RpcProcedureInfo& procedure : kVelmoraRpcProcedures) {
    std::fprintf(out, "  %2u %.*s", procedure.opnum, static_cast<int>(procedure.name.size()),
                 procedure.name.data());
    for (const RpcParamInfo& param : procedure.params) {
      std::fprintf(out, " %.*s(%s)", static_cast<int>(param.name.size()), param.name.data(),
                   KindText(param.kind));
    }
    std::fprintf(out, "\n");
  }
}

bool ParseArgument(const std::string& text, int32_t* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long number = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || number < INT32_MIN || number > INT32_MAX) return false;
  *value = static_cast<int32_t>(number);
  return true;
}

bool ParseArgument(const std::string& text, RpcString* value) {
  if (text == kNullArgument) {
    value->reset();
  } else {
    *value = text;
  }
  return true;
}

void PrintValue(int32_t value) { std::printf("%d\n", value); }

// Quoted, with control bytes escaped, so cookie lines stay readable.
void PrintValue(const RpcString& value) {
  if (!value.has_value()) {
    std::printf("null\n");
    return;
  }
  std::string text = "\"";
  for (unsigned char c : *value) {
    switch (c) {
      case '\r': text += "\\r"; break;
      case '\n': text += "\\n"; break;
      case '\t': text += "\\t"; break;
      case '"': text += "\\\""; break;
      case '\\': text += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escaped[5];
          std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
          text += escaped;
        } else {
          text += static_cast<char>(c);
        }
    }
  }
  text += "\"";
  std::printf("%s\n", text.c_str());
}

template <typename Proc>
int Run(const std::vector<std::string>& texts) {
  rpc_codec::Values<Proc> values{};
  size_t next = 0;
  bool ok = true;
  rpc_codec::ForEachParam<Proc>([&]<size_t I, typename Kind>() {
    if constexpr (Kind::kSends) {
      const RpcParamInfo& param = Proc::kParams[I];
      if (!ok) return;
      if (next >= texts.size()) {
        std::fprintf(stderr, "velmora-rpc: missing argument %.*s\n",
                     static_cast<int>(param.name.size()), param.name.data());
        ok = false;
      } else if (!ParseArgument(texts[next++], &std::get<I>(values))) {
        std::fprintf(stderr, "velmora-rpc: %.*s must be a 32-bit decimal number\n",
                     static_cast<int>(param.name.size()), param.name.data());
        ok = false;
      }
    }
  });
  if (ok && next != texts.size()) {
    std::fprintf(stderr, "velmora-rpc: too many arguments for %.*s\n",
                 static_cast<int>(Proc::kName.size()), Proc::kName.data());
    ok = false;
  }
  if (!ok) return 2;

  const int32_t result = rpc_codec::Call<Proc>(DefaultVelmoraRpcClient(), rpc_codec::ArgsOf<Proc>(values));

  std::printf("result: %d (%s)\n", result, RpcStatusText(result).c_str());
  rpc_codec::ForEachParam<Proc>([&]<size_t I, typename Kind>() {
    if constexpr (Kind::kReturns) {
      const RpcParamInfo& param = Proc::kParams[I];
      std::printf("%.*s: ", static_cast<int>(param.name.size()), param.name.data());
      PrintValue(std::get<I>(values));
    }
  });
  return result >= 0 ? 0 : 1;
}

using Runner = int (*)(const std::vector<std::string>& texts);

constexpr std::array<Runner, kVelmoraRpcProcedureCount> kRunners = {
#define VELMORA_RPC_RUNNER(opnum, name, ...) &Run<rpc_proc::name>,
    VELMORA_RPC_PROCEDURES(VELMORA_RPC_RUNNER)
#undef VELMORA_RPC_RUNNER
};

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  using namespace velmora;
  if (argc < 2 || std::string(argv[1]) == "--help") {
    PrintUsage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const std::string name = argv[1];
  for (const RpcProcedureInfo& procedure : kVelmoraRpcProcedures) {
    if (procedure.name == name) {
      return kRunners[procedure.opnum](std::vector<std::string>(argv + 2, argv + argc));
    }
  }
  std::fprintf(stderr, "velmora-rpc: no procedure %s\n\n", name.c_str());
  PrintUsage(stderr);
  return 2;
}
