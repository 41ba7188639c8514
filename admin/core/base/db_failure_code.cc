#include "admin/core/base/db_failure_code.h"

#include <string_view>

namespace velmora {
namespace {

enum class CFailureKind { kDuplicate, kRefused, kBusy, kUnreachable, kStorage, kOther };

// SQLite's result codes are below 65536, a primary code (below 30) in the
// low byte. PostgreSQL's SQLSTATEs read in base 36 are 93312 ("02000") and
// above for every class of error. The access layer's own codes have no
// primary code in their low byte.
constexpr uint32_t kFirstSqlState = 2 * 36 * 36 * 36;
// "ZZZZZ": no database code is larger, so the administration's own negative
// codes (the sign bit set, but with a much larger rest) are never taken for
// one.
constexpr uint32_t kLastSqlState = 36u * 36 * 36 * 36 * 36 - 1;
constexpr DbWrapperError kWrapperCodes[] = {kDbErrArguments,     kDbErrNoCurrentRecord, kDbErrNotAllowed,
                                            kDbErrNotUpdatable,  kDbErrFieldNotFound,   kDbErrRowNotLocated,
                                            kDbErrObjectClosed,  kDbErrUnknownProvider};

bool IsWrapperCode(uint32_t code) {
  for (const DbWrapperError wrapper : kWrapperCodes) {
    if (code == static_cast<uint32_t>(wrapper)) return true;
  }
  return false;
}

// SQLite primary and extended result codes the pages tell apart.
constexpr uint32_t kSqliteBusy = 5, kSqliteLocked = 6, kSqliteReadOnly = 8, kSqliteIoError = 10,
                   kSqliteFull = 13, kSqliteCantOpen = 14, kSqliteConstraint = 19, kSqliteNotADb = 26,
                   kSqlitePrimaryKey = 1555, kSqliteUnique = 2067;

CFailureKind SqliteKind(uint32_t code) {
  if (code == kSqliteUnique || code == kSqlitePrimaryKey) return CFailureKind::kDuplicate;
  switch (code & 0xFF) {
    case kSqliteConstraint: return CFailureKind::kRefused;
    case kSqliteBusy:
    case kSqliteLocked: return CFailureKind::kBusy;
    case kSqliteCantOpen:
    case kSqliteNotADb: return CFailureKind::kUnreachable;
    case kSqliteReadOnly:
    case kSqliteIoError:
    case kSqliteFull: return CFailureKind::kStorage;
    default: return CFailureKind::kOther;
  }
}

// The five characters of a SQLSTATE read back from its base-36 number.
std::string SqlState(uint32_t number) {
  std::string state(5, '0');
  for (size_t i = state.size(); i-- > 0; number /= 36) {
    const uint32_t digit = number % 36;
    state[i] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + (digit - 10));
  }
  return state;
}

CFailureKind PostgresKind(std::string_view state) {
  const std::string_view group = state.substr(0, 2);
  if (state == "23505") return CFailureKind::kDuplicate;
  if (group == "23") return CFailureKind::kRefused;
  if (state == "55P03" || state == "40001" || state == "40P01" || state == "57014") return CFailureKind::kBusy;
  if (group == "08" || state == "57P01" || state == "57P02" || state == "57P03" || state == "53300") {
    return CFailureKind::kUnreachable;
  }
  if (group == "53" || state == "25006") return CFailureKind::kStorage;
  return CFailureKind::kOther;
}

const char* KindText(CFailureKind kind) {
  switch (kind) {
    case CFailureKind::kDuplicate: return "Not written: another record already has this value.";
    case CFailureKind::kRefused: return "Not written: the database refused the values.";
    case CFailureKind::kBusy: return "The database is busy: try again in a moment.";
    case CFailureKind::kUnreachable: return "The database cannot be reached.";
    case CFailureKind::kStorage: return "The database cannot store anything: its disk is full or read-only.";
    case CFailureKind::kOther: break;
  }
  return "The database failed.";
}

}  // namespace

std::string DbFailureText(int32_t returnCode) {
  const uint32_t bits = static_cast<uint32_t>(returnCode);
  const uint32_t code = bits & ~kDbFailureBit;
  if ((bits & kDbFailureBit) == 0 || code > kLastSqlState || returnCode == E_FAIL) return {};
  if (code == 0) return std::string(KindText(CFailureKind::kUnreachable)) + " (The database gave no error code.)";
  const std::string number = std::to_string(code);
  if (code >= kFirstSqlState) {
    const std::string state = SqlState(code);
    return std::string(KindText(PostgresKind(state))) + " (PostgreSQL error " + number + ", SQLSTATE " + state + ")";
  }
  if (IsWrapperCode(code)) {
    const CFailureKind kind = code == kDbErrObjectClosed ? CFailureKind::kUnreachable : CFailureKind::kOther;
    return std::string(KindText(kind)) + " (database access error " + number + ")";
  }
  return std::string(KindText(SqliteKind(code))) + " (SQLite error " + number + ")";
}

}  // namespace velmora
