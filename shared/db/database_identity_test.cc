#include "shared/db/database_identity.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

// What names a database, never who connects with which password.
TEST(DatabaseIdentityTest, NamesTheDatabaseWithoutItsCredentials) {
  const std::string data = "/srv/velmora/data";
  const struct {
    CDbSettings settings;
    const char* identity;
  } cases[] = {
      {{"SQLite", "velmora.db"}, "SQLite velmora.db"},
      {{"SQLite", "VELMORA.DB"}, "SQLite velmora.db"},
      {{"SQLite", data + "/velmora.db"}, "SQLite velmora.db"},
      {{"SQLite", data + "/../data/other.db"}, "SQLite other.db"},
      {{"SQLite", "/srv/ads/ads.db"}, "SQLite /srv/ads/ads.db"},
      {{"PostgreSQL", "postgresql://ads:s3cret@db.example:6543/ads"},
       "PostgreSQL host=db.example port=6543 dbname=ads"},
      {{"PostgreSQL", "host=db.example port=6543 dbname=ads user=ads password=s3cret"},
       "PostgreSQL host=db.example port=6543 dbname=ads"},
      {{"PostgreSQL", "hostaddr=192.0.2.7 port=6543 user=ads password=s3cret"},
       "PostgreSQL host=192.0.2.7 port=6543 dbname=ads"},
      {{"PostgreSQL", "password=s3cret host='unclosed"},
       "PostgreSQL (a connection string that cannot be read)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings.provider + " " + c.settings.connectionString);
    EXPECT_EQ(DatabaseIdentity(c.settings, data), c.identity);
  }
}

}  // namespace
}  // namespace velmora
