// The installed database file across a reinstall. The service and the web
// host write it in write-ahead-log mode: what they committed last may still
// sit in the journal files beside it ("-wal", "-shm"), so the file alone is
// no copy of the data, and a journal left beside another file would be
// replayed into it. Both operations therefore go through SQLite:
//
//   BackupDatabaseFile   a copy of the database as it was last committed,
//                        journal included, taken in one read transaction
//                        while the services may go on writing (or after
//                        they were killed: opening the file replays the
//                        journal first).
//   ReplaceDatabaseFile  the staged file's pages written into the installed
//                        database in one write transaction: connections
//                        the running services hold see the new content at
//                        once, and nothing of the old content stays in the
//                        journal. A file that cannot take them (another page
//                        size), or none at all, is replaced whole instead,
//                        its old journal files removed in the same step.
//
// The database's folder is the account's (data/): it may have put anything
// under the database's name, its journals' and the temporary name beside
// it. So whatever opens a name there runs as the account
// (RunAsInstallationAccount), and SQLite's own files are the account's too;
// setup's own process opens only the staged file and the backup, in
// folders of its own, and hands their descriptors to it. A name that holds
// anything but a regular file of one name (a link, say) is neither read nor
// backed up: the new database takes its place.
//
// A writer holding the database is waited for up to kDatabaseLockWaitMs.
#ifndef VELMORA_TOOLS_SETUP_DATABASE_FILE_H_
#define VELMORA_TOOLS_SETUP_DATABASE_FILE_H_

#include <string>

namespace velmora {

inline constexpr int kDatabaseLockWaitMs = 10000;

// True when a regular file of one name stands under `live`, looked at
// without following a link: the database file setup reads. False when
// nothing can be seen there (`*found` empty) or something else stands
// there, which setup neither reads nor backs up; `*found` then says what,
// as "<live> is a symbolic link".
bool HoldsDatabaseFile(const std::string& live, std::string* found);

// Writes the database at `live` to `backup` (replacing a file of that name;
// mode 0600), through a temporary file beside it, so `backup` is either
// whole or not there. False when `live` is no database or cannot be read, or
// `backup` cannot be written; *why (when given) then says which.
bool BackupDatabaseFile(const std::string& live, const std::string& backup, std::string* why = nullptr);

// Copies the file at `live` byte for byte to `backup` (mode 0600), the same
// way: for a file the database engine cannot read, whose bytes are all that
// can be kept. False when it cannot be read or `backup` written.
bool CopyDatabaseFileAsItIs(const std::string& live, const std::string& backup);

// Makes the database at `live` hold exactly what the database at `staged`
// holds. `live` keeps its owner and mode when it is written into; a file
// put in its place is the account's (whoever runs setup, when it does not
// set the account up), with the mode of the regular file it replaces, else
// 0600. False when neither way worked; `live` is then unchanged.
bool ReplaceDatabaseFile(const std::string& staged, const std::string& live);

}  // namespace velmora

#endif  // VELMORA_TOOLS_SETUP_DATABASE_FILE_H_
