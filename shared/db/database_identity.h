// The identity of the database a provider and a connection string reach,
// as a text that holds no user and no password: what the service's dump
// files name as the database their counts belong to (service/stats/dump_folder.h).
//
//   "SQLite velmora.db"        a file in the data folder, by its name, so
//                              that the data folder may move with its dump
//                              files (the quick start's run/ in a checkout)
//   "SQLite /srv/ads/ads.db"   a file elsewhere, by its canonical path
//   "PostgreSQL host=db.example port=5432 dbname=velmora"
//                              the server and the database, with libpq's
//                              defaults for what the string leaves out
//                              (no host: the local socket)
//
// Two strings that reach one database by different names (a host name and
// its address) give different identities; each names its database alike
// from start to start, which is what the dump files need.
#ifndef VELMORA_SHARED_DB_DATABASE_IDENTITY_H_
#define VELMORA_SHARED_DB_DATABASE_IDENTITY_H_

#include <string>

#include "shared/db/service_connection.h"

namespace velmora {

// `dataDir`: the data folder, where a bare "velmora.db" lies.
std::string DatabaseIdentity(const CDbSettings& settings, const std::string& dataDir);

}  // namespace velmora

#endif  // VELMORA_SHARED_DB_DATABASE_IDENTITY_H_
