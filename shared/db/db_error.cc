#include "shared/db/db_error.h"

#include <cstring>

namespace velmora {

namespace {

// Client texts often end in "\n" and may hold several lines; the log keeps
// one line per failure.
std::string OneLine(const std::string& text) {
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
    line.pop_back();
  }
  for (char& c : line) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return line;
}

const char* WrapperMessage(DbWrapperError code) {
  switch (code) {
    case kDbErrArguments:
      return "Arguments are of the wrong type, out of range, or in conflict with one another";
    case kDbErrNoCurrentRecord:
      return "Either BOF or EOF is true, or the current record has been deleted";
    case kDbErrNotAllowed:
      return "Operation is not allowed in this context";
    case kDbErrNotUpdatable:
      return "The recordset does not support updating";
    case kDbErrFieldNotFound:
      return "No field corresponds to the requested name or ordinal";
    case kDbErrRowNotLocated:
      return "The row cannot be located for updating; it was changed or deleted";
    case kDbErrObjectClosed:
      return "Operation is not allowed when the object is closed";
    case kDbErrUnknownProvider:
      return "Provider cannot be found";
    case kDbErrTimedOut:
      return "The operation did not end by its deadline and was cancelled";
    case kDbErrProgramEnding:
      return "The operation was cancelled: the program is ending";
  }
  return "Unknown error";
}

// SQLite's result codes of a cancelled statement and of a file that cannot
// be opened (the primary codes, the low byte of an extended one).
constexpr int32_t kSqliteInterrupt = 9;
constexpr int32_t kSqliteCantOpen = 14;

CDbFailure ClassifyPostgresError(const CDbError& error) {
  if (error.code == -1) return CDbFailure::kUnreachable;  // no answer, no SQLSTATE
  if (error.code == SqlStateCode("57014")) {
    // The server's own statement_timeout, or a cancel from elsewhere.
    return error.message.find("statement timeout") != std::string::npos ? CDbFailure::kTimedOut
                                                                          : CDbFailure::kCancelled;
  }
  // Class 08 (connection exception), and a server that shuts down or
  // does not take connections yet (57P01 to 57P03).
  const int32_t classOf08 = SqlStateCode("08000") / (36 * 36 * 36);
  if (error.code / (36 * 36 * 36) == classOf08 || error.code == SqlStateCode("57P01") ||
      error.code == SqlStateCode("57P02") || error.code == SqlStateCode("57P03")) {
    return CDbFailure::kUnreachable;
  }
  return CDbFailure::kOther;
}

}  // namespace

int32_t SqlStateCode(const char* state) {
  if (state == nullptr || std::strlen(state) != 5) return -1;
  int32_t code = 0;
  for (int i = 0; i < 5; ++i) {
    const char c = state[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'Z') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    code = code * 36 + digit;
  }
  return code;
}

CDbFailure ClassifyDbError(const CDbError& error) {
  if (error.code == 0) return CDbFailure::kNone;
  if (error.code == kDbErrTimedOut) return CDbFailure::kTimedOut;
  if (error.code == kDbErrProgramEnding) return CDbFailure::kCancelled;
  if (error.code == kDbErrObjectClosed) return CDbFailure::kUnreachable;
  if (error.source == "PostgreSQL") return ClassifyPostgresError(error);
  if (error.source == "SQLite") {
    if ((error.code & 0xFF) == kSqliteInterrupt) return CDbFailure::kCancelled;
    if ((error.code & 0xFF) == kSqliteCantOpen) return CDbFailure::kUnreachable;
  }
  return CDbFailure::kOther;
}

std::string FormatDbErrorLine(const CDbError& error) {
  return OneLine(error.source) + " Error: " + std::to_string(error.code) +
         " Msg: " + OneLine(error.message) + " Description: " + OneLine(error.description) +
         "\r\n";
}

CDbError MakeWrapperError(const char* source, DbWrapperError code, std::string description) {
  CDbError error;
  error.source = source;
  error.code = code;
  error.message = WrapperMessage(code);
  error.description = std::move(description);
  return error;
}

}  // namespace velmora
