#include "tests/support/pg_test_cluster.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glob.h>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/free_port.h"

namespace velmora::testing {
namespace {

constexpr const char* kOwner = "postgres";

// The newest server installation's bin directory, e.g. /usr/lib/postgresql/15/bin.
std::string FindServerBinDir() {
  glob_t found{};
  std::string best;
  if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) best = found.gl_pathv[i];  // glob sorts
  }
  globfree(&found);
  if (best.empty()) return "";
  return std::filesystem::path(best).parent_path().string();
}

// A TCP port nobody listens on right now. The server listens on its Unix
// socket only, whose name carries the port, so this merely keeps names unique.
int PickFreePort() {
  const uint16_t port = FreePort();
  return port != 0 ? port : 54321;
}

// SQLSTATEs CreateDatabaseFromTemplate tells apart.
constexpr const char* kUndefinedDatabase = "3D000";  // no such template (yet)
constexpr const char* kObjectInUse = "55006";        // someone is connected to it

// Runs one statement; "" when it succeeded, else its SQLSTATE, with *error.
std::string RunStatement(PGconn* conn, const std::string& sql, std::string* error) {
  PGresult* result = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  std::string state;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    state = code != nullptr ? code : "XX000";
    *error = PQerrorMessage(conn);
  }
  PQclear(result);
  return state;
}

bool DatabaseExists(PGconn* conn, const std::string& name) {
  const char* values[] = {name.c_str()};
  PGresult* result = PQexecParams(conn, "SELECT 1 FROM pg_database WHERE datname = $1", 1,
                                  nullptr, values, nullptr, nullptr, 0);
  const bool exists = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1;
  PQclear(result);
  return exists;
}

// How a test database is copied: since PostgreSQL 15 the default writes
// every page of the source to the WAL, several times slower for these small
// databases than copying the files, whose checkpoint costs little with
// fsync off.
std::string CopyStrategy(PGconn* conn) {
  return PQserverVersion(conn) >= 150000 ? " STRATEGY FILE_COPY" : "";
}

// FNV-1a: the same recipe gives the same template name in every program.
uint64_t RecipeHash(const std::string& recipe) {
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : recipe) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// Builds the template under the name `building`, which only this process
// knows, and renames it when complete: no process ever copies a half-built
// template. Connections to it are refused from then on, since a copy fails
// while anyone is connected to its source. The caller holds the template's
// lock.
bool BuildTemplate(PGconn* conn, const std::string& templateName, const std::string& building,
                   const std::string& buildingConnection,
                   const CPgTestCluster::DatabaseBuilder& build, std::string* error) {
  if (!RunStatement(conn, "CREATE DATABASE " + building + CopyStrategy(conn), error).empty()) {
    return false;
  }
  const bool ok =
      build(buildingConnection, error) &&
      RunStatement(conn, "ALTER DATABASE " + building + " WITH ALLOW_CONNECTIONS false", error)
          .empty() &&
      RunStatement(conn, "ALTER DATABASE " + building + " RENAME TO " + templateName, error)
          .empty();
  if (!ok) {
    std::string ignored;
    RunStatement(conn, "DROP DATABASE IF EXISTS " + building + " WITH (FORCE)", &ignored);
  }
  return ok;
}

}  // namespace

CPgTestCluster::~CPgTestCluster() { Stop(); }

bool CPgTestCluster::RunAsOwner(const std::string& command, std::string* output) {
  // Our own paths only: nothing from outside reaches this shell line.
  std::string line = geteuid() == 0 ? "runuser -u " + std::string(kOwner) + " -- " + command
                                    : command;
  line += " 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return false;
  std::array<char, 512> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) output->append(buffer.data());
  return pclose(pipe) == 0;
}

bool CPgTestCluster::Start(std::string* error) {
  if (m_running) return true;
  if (!m_dataRoot.empty()) return StartServer(error);
  m_binDir = FindServerBinDir();
  if (m_binDir.empty()) {
    *error = "no PostgreSQL server installation under /usr/lib/postgresql";
    return false;
  }
  char pattern[] = "/tmp/velmora-pg-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    *error = "cannot create a temporary directory";
    return false;
  }
  m_dataRoot = pattern;
  if (geteuid() == 0) {
    passwd* owner = getpwnam(kOwner);
    if (owner == nullptr || chown(m_dataRoot.c_str(), owner->pw_uid, owner->pw_gid) != 0) {
      *error = "cannot hand " + m_dataRoot + " to the postgres user";
      return false;
    }
  }
  m_port = PickFreePort();
  std::string output;
  std::string dataDir = m_dataRoot + "/data";
  if (!RunAsOwner(m_binDir + "/initdb -D " + dataDir +
                      " -A trust -U postgres -E UTF8 --locale=C.UTF-8 --no-sync",
                  &output)) {
    *error = "initdb failed: " + output;
    return false;
  }
  return StartServer(error);
}

bool CPgTestCluster::StartServer(std::string* error) {
  std::string output;
  const std::string dataDir = m_dataRoot + "/data";
  std::string options = "-k " + m_dataRoot + " -p " + std::to_string(m_port) +
                        " -c listen_addresses= -c fsync=off -c full_page_writes=off"
                        " -c synchronous_commit=off -c max_connections=300";
  if (!RunAsOwner(m_binDir + "/pg_ctl -D " + dataDir + " -l " + m_dataRoot +
                      "/server.log -w -t 60 -o '" + options + "' start",
                  &output)) {
    *error = "pg_ctl start failed: " + output;
    return false;
  }
  m_running = true;
  return true;
}

void CPgTestCluster::StopServer() {
  if (!m_running) return;
  CloseMaintenanceConnection();
  std::string output;
  RunAsOwner(m_binDir + "/pg_ctl -D " + m_dataRoot + "/data -m fast -w stop", &output);
  m_running = false;
}

void CPgTestCluster::Stop() {
  if (m_attached) {
    DropCreatedDatabases();
    m_attached = false;
    m_running = false;
    m_dataRoot.clear();
    return;
  }
  CloseMaintenanceConnection();
  if (m_running) {
    std::string output;
    RunAsOwner(m_binDir + "/pg_ctl -D " + m_dataRoot + "/data -m immediate -w stop", &output);
    m_running = false;
  }
  if (!m_dataRoot.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(m_dataRoot, ignored);
    m_dataRoot.clear();
  }
}

std::string CPgTestCluster::ConnectionString(const std::string& database) const {
  return "host=" + m_dataRoot + " port=" + std::to_string(m_port) + " user=postgres dbname=" +
         database;
}

bool CPgTestCluster::WriteState(const std::string& path) const {
  std::ofstream out(path, std::ios::trunc);
  out << m_dataRoot << '\n' << m_port << '\n';
  return static_cast<bool>(out.flush());
}

bool CPgTestCluster::Attach(const std::string& path, std::string* error) {
  std::ifstream in(path);
  std::string dataRoot;
  int port = 0;
  if (!std::getline(in, dataRoot) || !(in >> port) || dataRoot.empty()) {
    *error = "no cluster state in " + path + " (did pg_cluster_start run?)";
    return false;
  }
  m_dataRoot = dataRoot;
  m_port = port;
  m_attached = true;
  m_running = true;
  return true;
}

void CPgTestCluster::TakeOwnership() {
  m_attached = false;
  m_binDir = FindServerBinDir();
}

// Test databases of one program go with it, so a run's cluster does not
// grow with every program that used it. FORCE ends connections a failed
// test left open.
void CPgTestCluster::DropCreatedDatabases() {
  std::string error;
  PGconn* conn = m_createdDatabases.empty() ? nullptr : MaintenanceConnection(&error);
  if (conn != nullptr) {
    for (const std::string& name : m_createdDatabases) {
      PQclear(PQexec(conn, ("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)").c_str()));
    }
  }
  CloseMaintenanceConnection();
  m_createdDatabases.clear();
}

PGconn* CPgTestCluster::MaintenanceConnection(std::string* error) {
  // A connection found broken (StopServer closes it first, but a server
  // can also fail) is replaced, and so is one a forked process inherited.
  if (m_maintenance != nullptr &&
      (m_maintenanceOwner != getpid() || PQstatus(m_maintenance) != CONNECTION_OK)) {
    CloseMaintenanceConnection();
  }
  if (m_maintenance == nullptr) {
    PGconn* conn = PQconnectdb(ConnectionString("postgres").c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
      *error = PQerrorMessage(conn);
      PQfinish(conn);
      return nullptr;
    }
    m_maintenance = conn;
    m_maintenanceOwner = getpid();
  }
  return m_maintenance;
}

void CPgTestCluster::CloseMaintenanceConnection() {
  if (m_maintenance == nullptr) return;
  // A forked process shares its parent's socket: closing it here would end
  // the parent's session, so the child only forgets it.
  if (m_maintenanceOwner == getpid()) PQfinish(m_maintenance);
  m_maintenance = nullptr;
}

std::string CPgTestCluster::NextDatabaseName() {
  // Programs of one run share the cluster, and process ids come round
  // again within a run: the start time keeps names apart.
  static const long long startTime = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch()).count();
  return "t" + std::to_string(getpid()) + "_" + std::to_string(startTime) + "_" +
         std::to_string(++m_databaseCount);
}

std::string CPgTestCluster::CreateDatabase(std::string* error) {
  const std::string name = NextDatabaseName();
  PGconn* conn = MaintenanceConnection(error);
  if (conn == nullptr) return "";
  if (!RunStatement(conn, "CREATE DATABASE " + name + CopyStrategy(conn), error).empty()) {
    return "";
  }
  m_createdDatabases.push_back(name);
  return name;
}

std::string CPgTestCluster::CreateDatabaseFromTemplate(const std::string& recipe,
                                                       const DatabaseBuilder& build,
                                                       std::string* error) {
  const uint64_t hash = RecipeHash(recipe);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, hash);
  const std::string templateName = std::string("template_") + hex;
  // Advisory locks take a signed 64-bit key; the session's end frees them
  // should this process die while building.
  const std::string lockKey = std::to_string(static_cast<int64_t>(hash));
  PGconn* conn = MaintenanceConnection(error);
  if (conn == nullptr) return "";
  const std::string name = NextDatabaseName();
  bool built = false;
  bool ok = false;
  // The server waits up to 5 s for a connection to the template to end
  // before it refuses; the copy is tried again a few times after that.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string state =
        RunStatement(conn, "CREATE DATABASE " + name + " TEMPLATE " + templateName +
                               CopyStrategy(conn), error);
    if (state.empty()) {
      ok = true;
      break;
    }
    if (state == kObjectInUse) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (state != kUndefinedDatabase || built) break;
    // One process builds each template; the others wait for the lock and
    // then find the template there.
    if (!RunStatement(conn, "SELECT pg_advisory_lock(" + lockKey + ")", error).empty()) break;
    const std::string building = NextDatabaseName();
    built = DatabaseExists(conn, templateName) ||
            BuildTemplate(conn, templateName, building, ConnectionString(building), build, error);
    std::string ignored;
    RunStatement(conn, "SELECT pg_advisory_unlock(" + lockKey + ")", &ignored);
    if (!built) break;
  }
  if (!ok) return "";
  m_createdDatabases.push_back(name);
  return name;
}

CPgTestCluster& SharedPgCluster() {
  static CPgTestCluster cluster;
  if (!cluster.IsRunning()) {
    std::string error;
    const char* state = std::getenv("VELMORA_PG_TEST_CLUSTER");
    bool ok = state != nullptr && *state != '\0' ? cluster.Attach(state, &error)
                                                  : cluster.Start(&error);
    if (!ok) ADD_FAILURE() << "PostgreSQL test cluster: " << error;
  }
  return cluster;
}

}  // namespace velmora::testing
