// Test doubles for the service interface: a handler that records every call
// it gets, and a fixture with a machine root of its own. Tests only.
#ifndef VELMORA_SHARED_RPC_VELMORA_RPC_TEST_SUPPORT_H_
#define VELMORA_SHARED_RPC_VELMORA_RPC_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shared/log/log_writer.h"
#include "shared/rpc/velmora_rpc_interface.h"

namespace velmora {

// An argument as recorded: a long as its decimal text, a string in double
// quotes, a null string as null.
inline std::string ArgText(int32_t value) { return std::to_string(value); }
inline std::string ArgText(const RpcString& value) {
  return value.has_value() ? "\"" + *value + "\"" : "null";
}

struct CRecordedCall {
  uint16_t opnum = 0;
  std::vector<std::string> args;  // ArgText of each, as the routine received them
};

// What a writing handler leaves in an in-out or out string.
inline RpcString WrittenString(const RpcString& before) {
  return before.has_value() ? *before + "|written" : "written";
}

// Records each call. With writeOuts set it writes every in-out and out
// argument (long + 1000, strings through WrittenString); otherwise it writes
// none. Returns the opnum, so a reply also shows which routine ran, unless
// `result` is set.
class CRecordingHandler : public IVelmoraRpcHandler {
 public:
  bool writeOuts = false;
  std::optional<int32_t> result;

#define VELMORA_RPC_RECORDING_METHOD(opnum, name, ...)                                            \
  int32_t name(VELMORA_RPC_FOR_EACH(VELMORA_RPC_PARAM_DECL, __VA_ARGS__)) override {             \
    return Record(opnum __VA_OPT__(, ) VELMORA_RPC_FOR_EACH(VELMORA_RPC_PARAM_NAME, __VA_ARGS__)); \
  }
  VELMORA_RPC_PROCEDURES(VELMORA_RPC_RECORDING_METHOD)
#undef VELMORA_RPC_RECORDING_METHOD

  std::vector<CRecordedCall> Calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }

 private:
  template <typename... Args>
  int32_t Record(uint16_t opnum, Args... args) {
    CRecordedCall call;
    call.opnum = opnum;
    (Capture(&call.args, args), ...);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(std::move(call));
    return result.value_or(opnum);
  }
  void Capture(std::vector<std::string>* out, int32_t value) { out->push_back(ArgText(value)); }
  void Capture(std::vector<std::string>* out, const RpcString& value) { out->push_back(ArgText(value)); }
  void Capture(std::vector<std::string>* out, int32_t* value) {
    out->push_back(ArgText(*value));
    if (writeOuts) *value += 1000;
  }
  void Capture(std::vector<std::string>* out, RpcString* value) {
    out->push_back(ArgText(*value));
    if (writeOuts) *value = WrittenString(*value);
  }

  std::mutex m_mutex;
  std::vector<CRecordedCall> m_calls;
};

// Calls body.template operator()<rpc_proc::X>() for every procedure.
template <typename Body>
void ForEachVelmoraRpcProcedure(Body&& body) {
#define VELMORA_RPC_VISIT(opnum, name, ...) body.template operator()<rpc_proc::name>();
  VELMORA_RPC_PROCEDURES(VELMORA_RPC_VISIT)
#undef VELMORA_RPC_VISIT
}

// A machine root of the test's own (VELMORA_ROOT), with a log directory.
class RpcRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora_rpc.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    setenv("VELMORA_ROOT", m_root.c_str(), 1);
    std::filesystem::create_directories(m_root + "/log");
    SetLogDir(m_root + "/log");
  }
  void TearDown() override {
    SetLogDir("");
    SetLogEnabled(false);
    unsetenv("VELMORA_ROOT");
    std::filesystem::remove_all(m_root);
  }

  std::string m_root;
};

}  // namespace velmora

#endif  // VELMORA_SHARED_RPC_VELMORA_RPC_TEST_SUPPORT_H_
