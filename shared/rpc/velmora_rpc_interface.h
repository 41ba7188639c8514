// VelmoraRpc: the one remote interface between the Velmora service and its
// clients (the delivery and counting extensions and the administration).
//
// The interface is defined once, by the table VELMORA_RPC_PROCEDURES below:
// each procedure's opnum, name and parameters in order, each parameter with
// its direction and type. Everything else is generated from that table at
// compile time, so the two sides cannot disagree:
//   - IVelmoraRpcHandler, the server's routines, one pure virtual each;
//   - rpc_proc::<Name>, a traits type per procedure (opnum, name, params);
//   - the request and reply codecs (EncodeRequest/DecodeRequest/...);
//   - CVelmoraRpcDispatcher, the server's dispatch table by opnum;
//   - the client stubs of velmora_rpc_stubs.h.
// The opnum, not the name, travels on the wire; changing the order of the
// table changes the interface and needs a new version.
//
// Types: long is int32_t; a string (BSTR) is RpcString, an optional UTF-8
// std::string in which a null string and an empty one differ. Strings cross
// as their UTF-8 bytes, not as UTF-16, and are neither converted nor checked.
//
// Directions and how each appears in a handler or stub signature:
//   InLong     in long          int32_t
//   IoLong     in-out long*     int32_t*        (never null)
//   InString   in BSTR          const RpcString&
//   IoString   in-out BSTR*     RpcString*      (never null)
//   OutString  out BSTR*        RpcString*      (never null)
// An in-out argument travels to the server and back: a server routine that
// does not write it returns it as it came. An out argument starts as null on
// the server, so an unwritten one comes back null. The client's arguments
// are written only when a reply arrives; a failed call leaves them as they
// were.
//
// Result: every procedure returns a long; zero or more is success. The
// routines return 0 or E_FAIL; a call that does not reach the server returns
// a negative run-time status instead (platform/rpc/rpc_status.h). A routine
// that finds its call expired (RpcServedCallExpired, rpc_call_deadline.h)
// returns kRpcCallTimedOut, and the caller gets that status as a fault,
// with no argument written.
#ifndef VELMORA_SHARED_RPC_VELMORA_RPC_INTERFACE_H_
#define VELMORA_SHARED_RPC_VELMORA_RPC_INTERFACE_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/rpc/rpc_dispatcher.h"
#include "platform/rpc/rpc_frame.h"
#include "platform/rpc/rpc_status.h"
#include "platform/rpc/rpc_wire.h"
#include "shared/status/status_codes.h"

namespace velmora {

inline constexpr const char* kVelmoraRpcUuid = "05b5b78d-4c7d-40ae-8d88-998230ecacf8";
inline constexpr RpcInterfaceVersion kVelmoraRpcVersion{1, 2};
// The name-service entry the server exports to and clients bind through.
inline constexpr const char* kVelmoraRpcEntry = "/.:/Velmora";
// The local endpoint: the socket run/Velmora under the machine root.
inline constexpr const char* kVelmoraRpcLocalEndpoint = "Velmora";
// At most this many calls run in the server at once; more wait.
inline constexpr uint32_t kVelmoraRpcMaxCalls = 20;

// clang-format off
// opnum, procedure, then (direction, name) for each parameter in order.
#define VELMORA_RPC_PROCEDURES(PROC)                                                              \
  PROC(0, RpcServerStartup)                                                                      \
  PROC(1, RpcServerShutdown)                                                                     \
  PROC(2, RpcGetBanner, (IoString, bstrCookie), (InLong, lPageId), (InLong, lPagePositionId),    \
       (InLong, lContextTypes), (IoLong, plBannerTypeId), (IoString, pbstrImage),                \
       (IoString, pbstrRedir), (OutString, pbstrHtml))                                           \
  PROC(3, RpcGetBannerEx, (IoString, bstrCookie), (InString, lpszZoneCodeName),                  \
       (InLong, lContextTypes), (IoLong, plBannerTypeId), (IoString, pbstrImage),                \
       (IoString, pbstrRedir), (OutString, pbstrHtml))                                           \
  PROC(4, RpcGetBannerAdWare, (IoString, bstrCookie), (InString, lpszPageCategoryName),          \
       (InLong, lWidth), (InLong, lHeight), (InLong, lContextTypes), (IoLong, plBannerTypeId),    \
       (IoString, pbstrImage), (IoString, pbstrRedir), (OutString, pbstrHtml))                   \
  PROC(5, RpcReInitIntervals)                                                                    \
  PROC(6, RpcSetAdvInterval, (InLong, lMinutes))                                                 \
  PROC(7, RpcAddImageCount, (InLong, lZoneId), (InLong, lCampId), (InLong, lOrderId),            \
       (InLong, lBannerId))                                                                      \
  PROC(8, RpcAddClickCount, (InLong, lZoneId), (InLong, lCampId), (InLong, lOrderId),            \
       (InLong, lBannerId))                                                                      \
  PROC(9, RpcAddAdvertiser, (InLong, lAdvertiserId))                                             \
  PROC(10, RpcAddBanner, (InLong, lBannerId))                                                    \
  PROC(11, RpcAddBannerWeight, (InLong, lObjectId), (InLong, lObjectTypeId), (InLong, lBannerId)) \
  PROC(12, RpcAddCampaign, (InLong, lCampId))                                                    \
  PROC(13, RpcAddPage, (InLong, lPageId))                                                        \
  PROC(14, RpcAddPageCapacities, (InLong, lPageId))                                              \
  PROC(15, RpcAddPageCapacitiesDay, (InLong, lPageId))                                           \
  PROC(16, RpcAddZone, (InLong, lZoneId))                                                        \
  PROC(17, RpcUpdateAdvertiser, (InLong, lAdvertiserId))                                         \
  PROC(18, RpcUpdateBanner, (InLong, lBannerId))                                                 \
  PROC(19, RpcUpdateBannerWeight, (InLong, lObjectId), (InLong, lObjectTypeId),                  \
       (InLong, lBannerId))                                                                      \
  PROC(20, RpcUpdateCampaign, (InLong, lCampId))                                                 \
  PROC(21, RpcUpdatePage, (InLong, lPageId))                                                     \
  PROC(22, RpcUpdatePageCapacity, (InLong, lPageId))                                             \
  PROC(23, RpcUpdatePageCapacityDay, (InLong, lPageId))                                          \
  PROC(24, RpcUpdateZone, (InLong, lZoneId))                                                     \
  PROC(25, RpcDeleteAdvertiser, (InLong, lAdvertiserId))                                         \
  PROC(26, RpcDeleteBanner, (InLong, lBannerId))                                                 \
  PROC(27, RpcDeleteBannerWeight, (InLong, lObjectId), (InLong, lObjectTypeId),                  \
       (InLong, lBannerId))                                                                      \
  PROC(28, RpcDeleteCampaign, (InLong, lCampId))                                                 \
  PROC(29, RpcDeleteCampaignZone, (InLong, lCampId), (InLong, lZoneId))                          \
  PROC(30, RpcDeletePage, (InLong, lPageId))                                                     \
  PROC(31, RpcDeletePageCapacity, (InLong, lPageId))                                             \
  PROC(32, RpcDeletePageCapacityDay, (InLong, lPageId))                                          \
  PROC(33, RpcDeleteZone, (InLong, lZoneId))                                                     \
  PROC(34, RpcReInitAllData)                                                                     \
  PROC(35, RpcGetBannerPageCodeName, (IoString, bstrCookie), (InString, lpszPageCodeName),       \
       (InLong, lPagePositionId), (InLong, lContextTypes), (IoLong, plBannerTypeId),              \
       (IoString, pbstrImage), (IoString, pbstrRedir), (OutString, pbstrHtml))                   \
  PROC(36, RpcServerTest)                                                                        \
  PROC(37, RpcServiceShutdown)                                                                   \
  PROC(38, RpcGetModelLoad, (OutString, pbstrLoadedAt), (IoLong, plLoadMilliseconds))
// clang-format on

#define VELMORA_RPC_COUNT_ONE(opnum, name, ...) +1
inline constexpr size_t kVelmoraRpcProcedureCount = 0 VELMORA_RPC_PROCEDURES(VELMORA_RPC_COUNT_ONE);
#undef VELMORA_RPC_COUNT_ONE

// VELMORA_RPC_FOR_EACH(M, (a, b), (c, d)) gives "M(a, b), M(c, d)": the
// comma-separated expansion the signatures need. The nested expansions give
// the preprocessor enough rescans for the longest parameter list.
#define VELMORA_RPC_PARENS ()
#define VELMORA_RPC_EXPAND(...) VELMORA_RPC_EXPAND3(VELMORA_RPC_EXPAND3(VELMORA_RPC_EXPAND3(__VA_ARGS__)))
#define VELMORA_RPC_EXPAND3(...) VELMORA_RPC_EXPAND2(VELMORA_RPC_EXPAND2(VELMORA_RPC_EXPAND2(__VA_ARGS__)))
#define VELMORA_RPC_EXPAND2(...) VELMORA_RPC_EXPAND1(VELMORA_RPC_EXPAND1(VELMORA_RPC_EXPAND1(__VA_ARGS__)))
#define VELMORA_RPC_EXPAND1(...) __VA_ARGS__
#define VELMORA_RPC_FOR_EACH(macro, ...) \
  __VA_OPT__(VELMORA_RPC_EXPAND(VELMORA_RPC_FOR_EACH_STEP(macro, __VA_ARGS__)))
#define VELMORA_RPC_FOR_EACH_STEP(macro, first, ...) \
  macro first __VA_OPT__(, VELMORA_RPC_FOR_EACH_AGAIN VELMORA_RPC_PARENS(macro, __VA_ARGS__))
#define VELMORA_RPC_FOR_EACH_AGAIN() VELMORA_RPC_FOR_EACH_STEP

#define VELMORA_RPC_PARAM_DECL(kind, name) ::velmora::rpc_param::kind::Arg name
#define VELMORA_RPC_PARAM_KIND(kind, name) ::velmora::rpc_param::kind
#define VELMORA_RPC_PARAM_NAME(kind, name) name
#define VELMORA_RPC_PARAM_INFO(kind, name) \
  ::velmora::RpcParamInfo { ::velmora::rpc_param::kind::kKind, #name }

enum class RpcParamKind { kInLong, kInOutLong, kInString, kInOutString, kOutString };

struct RpcParamInfo {
  RpcParamKind kind;
  std::string_view name;
};

// The parameter kinds. Value is what travels and what the server holds;
// Pass gives a handler its argument from the server's Value; Sent and
// Returned give the client's argument as a value to send and a place for
// the value that comes back.
namespace rpc_param {

struct InLong {
  static constexpr RpcParamKind kKind = RpcParamKind::kInLong;
  static constexpr bool kSends = true, kReturns = false;
  using Value = int32_t;
  using Arg = int32_t;
  static Arg Pass(Value& value) { return value; }
  static const Value& Sent(const Arg& arg) { return arg; }
};

struct IoLong {
  static constexpr RpcParamKind kKind = RpcParamKind::kInOutLong;
  static constexpr bool kSends = true, kReturns = true;
  using Value = int32_t;
  using Arg = int32_t*;
  static Arg Pass(Value& value) { return &value; }
  static const Value& Sent(Arg arg) { return *arg; }
  static Value* Returned(Arg arg) { return arg; }
};

struct InString {
  static constexpr RpcParamKind kKind = RpcParamKind::kInString;
  static constexpr bool kSends = true, kReturns = false;
  using Value = RpcString;
  using Arg = const RpcString&;
  static Arg Pass(Value& value) { return value; }
  static const Value& Sent(Arg arg) { return arg; }
};

struct IoString {
  static constexpr RpcParamKind kKind = RpcParamKind::kInOutString;
  static constexpr bool kSends = true, kReturns = true;
  using Value = RpcString;
  using Arg = RpcString*;
  static Arg Pass(Value& value) { return &value; }
  static const Value& Sent(Arg arg) { return *arg; }
  static Value* Returned(Arg arg) { return arg; }
};

struct OutString {
  static constexpr RpcParamKind kKind = RpcParamKind::kOutString;
  static constexpr bool kSends = false, kReturns = true;
  using Value = RpcString;
  using Arg = RpcString*;
  static Arg Pass(Value& value) { return &value; }
  static Value* Returned(Arg arg) { return arg; }
};

}  // namespace rpc_param

// The server's routines. The service implements every one; the run time
// calls them on its connection threads, up to kVelmoraRpcMaxCalls at once.
class IVelmoraRpcHandler {
 public:
  virtual ~IVelmoraRpcHandler() = default;

#define VELMORA_RPC_HANDLER_METHOD(opnum, name, ...) \
  virtual int32_t name(VELMORA_RPC_FOR_EACH(VELMORA_RPC_PARAM_DECL, __VA_ARGS__)) = 0;
  VELMORA_RPC_PROCEDURES(VELMORA_RPC_HANDLER_METHOD)
#undef VELMORA_RPC_HANDLER_METHOD
};

// rpc_proc::RpcGetBanner and so on: what the table says of one procedure.
//   Params      std::tuple of its parameter kinds, in order
//   Args        std::tuple of the client's arguments (the kinds' Arg types)
//   Values      std::tuple of the values the server holds (the kinds' Value)
//   kParams     kinds and names, for tools and messages
//   kMethod     the handler's routine
namespace rpc_proc {
#define VELMORA_RPC_TRAITS(opnum, name, ...)                                                     \
  struct name {                                                                                  \
    static constexpr uint16_t kOpnum = opnum;                                                    \
    static constexpr std::string_view kName = #name;                                             \
    using Params = std::tuple<VELMORA_RPC_FOR_EACH(VELMORA_RPC_PARAM_KIND, __VA_ARGS__)>;        \
    static constexpr std::array<RpcParamInfo, std::tuple_size_v<Params>> kParams = {             \
        VELMORA_RPC_FOR_EACH(VELMORA_RPC_PARAM_INFO, __VA_ARGS__)};                              \
    static constexpr auto kMethod = &IVelmoraRpcHandler::name;                                   \
  };
VELMORA_RPC_PROCEDURES(VELMORA_RPC_TRAITS)
#undef VELMORA_RPC_TRAITS
}  // namespace rpc_proc

namespace rpc_codec {

template <typename Params>
struct Types;
template <typename... Kinds>
struct Types<std::tuple<Kinds...>> {
  using Args = std::tuple<typename Kinds::Arg...>;
  using Values = std::tuple<typename Kinds::Value...>;
};

template <typename Proc>
using Args = typename Types<typename Proc::Params>::Args;
template <typename Proc>
using Values = typename Types<typename Proc::Params>::Values;

template <typename Proc, typename Body>
constexpr void ForEachParam(Body&& body) {
  [&]<size_t... I>(std::index_sequence<I...>) {
    (body.template operator()<I, std::tuple_element_t<I, typename Proc::Params>>(), ...);
  }(std::make_index_sequence<std::tuple_size_v<typename Proc::Params>>{});
}

// Client: the in and in-out arguments, in order.
template <typename Proc>
std::string EncodeRequest(const Args<Proc>& args) {
  std::string request;
  CRpcWireWriter writer(&request);
  ForEachParam<Proc>([&]<size_t I, typename Kind>() {
    if constexpr (Kind::kSends) writer.Write(Kind::Sent(std::get<I>(args)));
  });
  return request;
}

// Server: fills the sent values; out values stay null. false when the
// payload does not hold exactly the expected values.
template <typename Proc>
bool DecodeRequest(std::string_view request, Values<Proc>* values) {
  CRpcWireReader reader(request);
  bool ok = true;
  ForEachParam<Proc>([&]<size_t I, typename Kind>() {
    if constexpr (Kind::kSends) ok = ok && reader.Read(&std::get<I>(*values));
  });
  return ok && reader.AtEnd();
}

// Server: the result, then the in-out and out values, in order.
template <typename Proc>
std::string EncodeReply(int32_t result, const Values<Proc>& values) {
  std::string reply;
  CRpcWireWriter writer(&reply);
  writer.Write(result);
  ForEachParam<Proc>([&]<size_t I, typename Kind>() {
    if constexpr (Kind::kReturns) writer.Write(std::get<I>(values));
  });
  return reply;
}

// Client: reads the whole reply before it writes any argument, so a
// malformed reply leaves them untouched. false for a malformed reply.
template <typename Proc>
bool DecodeReply(std::string_view reply, int32_t* result, const Args<Proc>& args) {
  CRpcWireReader reader(reply);
  Values<Proc> returned{};
  bool ok = reader.Read(result);
  ForEachParam<Proc>([&]<size_t I, typename Kind>() {
    if constexpr (Kind::kReturns) ok = ok && reader.Read(&std::get<I>(returned));
  });
  if (!ok || !reader.AtEnd()) return false;
  ForEachParam<Proc>([&]<size_t I, typename Kind>() {
    if constexpr (Kind::kReturns) *Kind::Returned(std::get<I>(args)) = std::move(std::get<I>(returned));
  });
  return true;
}

// The arguments of a call whose values live in *values (in-out and out
// arguments point into it). For tools and tests that build calls at run time.
template <typename Proc>
Args<Proc> ArgsOf(Values<Proc>& values) {
  return [&]<size_t... I>(std::index_sequence<I...>) {
    return Args<Proc>(std::tuple_element_t<I, typename Proc::Params>::Pass(std::get<I>(values))...);
  }(std::make_index_sequence<std::tuple_size_v<typename Proc::Params>>{});
}

// Server: runs the handler's routine on decoded values.
template <typename Proc>
int32_t Invoke(IVelmoraRpcHandler& handler, Values<Proc>& values) {
  return std::apply(
      [&](auto&&... args) { return (handler.*Proc::kMethod)(std::forward<decltype(args)>(args)...); },
      ArgsOf<Proc>(values));
}

// Client: one call through `transport`; the procedure's result, or the
// negative run-time status of a call that got no reply.
template <typename Proc, typename Transport>
int32_t Call(Transport& transport, const Args<Proc>& args) {
  std::string reply;
  const int32_t status = transport.Call(Proc::kOpnum, EncodeRequest<Proc>(args), &reply);
  if (status != kRpcOk) return status;
  int32_t result = 0;
  return DecodeReply<Proc>(reply, &result, args) ? result : kRpcProtocolError;
}

}  // namespace rpc_codec

struct RpcProcedureInfo {
  uint16_t opnum;
  std::string_view name;
  std::span<const RpcParamInfo> params;
};

// The table in opnum order, for tools and messages.
inline constexpr std::array<RpcProcedureInfo, kVelmoraRpcProcedureCount> kVelmoraRpcProcedures = {{
#define VELMORA_RPC_INFO(opnum, name, ...) \
  {rpc_proc::name::kOpnum, rpc_proc::name::kName, rpc_proc::name::kParams},
    VELMORA_RPC_PROCEDURES(VELMORA_RPC_INFO)
#undef VELMORA_RPC_INFO
}};

constexpr bool VelmoraRpcOpnumsInOrder() {
  for (size_t i = 0; i < kVelmoraRpcProcedures.size(); ++i) {
    if (kVelmoraRpcProcedures[i].opnum != i) return false;
  }
  return true;
}
static_assert(VelmoraRpcOpnumsInOrder(), "the table lists opnums 0.. in order, without gaps");

// The server's dispatch table: decodes a request, runs the handler's routine
// and encodes the reply. An unknown opnum gives the fault
// kRpcProcnumOutOfRange; a malformed request kRpcProtocolError.
class CVelmoraRpcDispatcher : public IRpcDispatcher {
 public:
  // `handler` must outlive the dispatcher.
  explicit CVelmoraRpcDispatcher(IVelmoraRpcHandler* handler) : m_handler(handler) {}

  int32_t Dispatch(uint16_t opnum, std::string_view request, std::string* reply) override;

 private:
  IVelmoraRpcHandler* m_handler;
};

}  // namespace velmora

#endif  // VELMORA_SHARED_RPC_VELMORA_RPC_INTERFACE_H_
