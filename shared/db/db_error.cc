#include "shared/db/db_error.h"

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
  }
  return "Unknown error";
}

}  // namespace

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
