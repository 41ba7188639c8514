// A private copy of a database file and its journal, for a reader that may
// not write beside the file.
//
// What was committed last may still sit in the file's journal (the "-wal"
// of a write-ahead log, or a hot "-journal" that a crash left for rollback).
// A reader uses it only with the lock and index files it makes beside the
// database; one that cannot make them (read-only media, a folder it may not
// write) would read the file alone, as one nobody changes, and leave out
// every row the journal holds. Such a reader reads a copy instead: the file
// and its journal, in a folder of the reader's own, removed with the
// object. The file and its journal are only read: a reader that may not
// write beside them must not change them either.
#ifndef VELMORA_SHARED_DB_SQLITE_PRIVATE_COPY_H_
#define VELMORA_SHARED_DB_SQLITE_PRIVATE_COPY_H_

#include <string>

#include "shared/db/db_error.h"

namespace velmora {

class CSqlitePrivateCopy {
 public:
  CSqlitePrivateCopy() = default;
  ~CSqlitePrivateCopy();
  CSqlitePrivateCopy(const CSqlitePrivateCopy&) = delete;
  CSqlitePrivateCopy& operator=(const CSqlitePrivateCopy&) = delete;

  // True when the file at `path` has a journal that holds something.
  static bool HasJournal(const std::string& path);

  // Copies the file at `path` and its journal files into a new private
  // folder of the temporary directory. False, with *error naming the file
  // that could not be copied and why, when it cannot: the journal's rows
  // cannot be read then, and the caller must not read the file without them.
  bool Make(const std::string& path, CDbError* error);

  // The copy of the database file; empty before Make succeeded.
  const std::string& Path() const { return m_path; }

 private:
  std::string m_folder;
  std::string m_path;
};

}  // namespace velmora

#endif  // VELMORA_SHARED_DB_SQLITE_PRIVATE_COPY_H_
