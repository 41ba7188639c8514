// A throwaway PostgreSQL cluster for tests: initdb into a temporary
// directory, pg_ctl start with the socket in that directory (no TCP), and
// stop and remove everything at the end. initdb and pg_ctl refuse to run as
// root, so as root they run as the "postgres" system user.
//
// One cluster serves a whole CTest run: the fixture test pg_cluster_start
// starts it and writes where it listens into a state file, which the
// PostgreSQL test programs find through VELMORA_PG_TEST_CLUSTER and attach to.
// A program run by hand, without that variable, starts a cluster of its own
// on first use. Each test takes a database of its own with CreateDatabase,
// or with CreateDatabaseFromTemplate a copy of one built once per run.
#ifndef VELMORA_TESTS_SUPPORT_PG_TEST_CLUSTER_H_
#define VELMORA_TESTS_SUPPORT_PG_TEST_CLUSTER_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct pg_conn;  // libpq's PGconn

namespace velmora::testing {

class CPgTestCluster {
 public:
  CPgTestCluster() = default;
  ~CPgTestCluster();
  CPgTestCluster(const CPgTestCluster&) = delete;
  CPgTestCluster& operator=(const CPgTestCluster&) = delete;

  // Starts the cluster, or starts it again after StopServer with its data
  // and port; false with a message in *error when it cannot.
  bool Start(std::string* error);
  // Stops the server and keeps its data, as an outage would.
  void StopServer();
  // Stops a cluster this object started and removes everything; a cluster
  // it attached to only loses the databases this object created.
  void Stop();

  // Where a started cluster listens, written to `path` for Attach; false
  // when the file cannot be written.
  bool WriteState(const std::string& path) const;
  // Uses the cluster whose state file is `path`, without owning it.
  bool Attach(const std::string& path, std::string* error);
  // Makes an attached cluster this object's own, so Stop stops it (the stop
  // fixture).
  void TakeOwnership();
  // Leaves the server running when this object goes (the start fixture).
  void Detach() { m_running = false; m_dataRoot.clear(); }
  bool IsRunning() const { return m_running; }

  // Socket directory and port; libpq's host= and port=.
  const std::string& SocketDir() const { return m_dataRoot; }
  int Port() const { return m_port; }

  // A libpq connection string for `database` as the superuser "postgres".
  std::string ConnectionString(const std::string& database = "postgres") const;

  // Creates a fresh, empty database with a unique name and returns the name
  // (empty on failure, with *error set).
  std::string CreateDatabase(std::string* error);

  // Fills the empty database named by `connectionString`; false with
  // *error when it cannot. It must close its connections before returning.
  using DatabaseBuilder =
      std::function<bool(const std::string& connectionString, std::string* error)>;

  // Creates a fresh database holding what `build` writes, as a copy of a
  // template database (CREATE DATABASE ... TEMPLATE). The template is built
  // once per cluster and `recipe`, whose hash names it: the recipe must
  // describe everything the build writes (the text of the scripts it runs).
  // Every process of a run shares the templates, and only one of them
  // builds each. Returns the new database's name (empty on failure, with
  // *error set).
  std::string CreateDatabaseFromTemplate(const std::string& recipe,
                                         const DatabaseBuilder& build, std::string* error);

 private:
  bool RunAsOwner(const std::string& command, std::string* output);
  // A database name no other process of the run uses.
  std::string NextDatabaseName();
  bool StartServer(std::string* error);
  void DropCreatedDatabases();
  // The connection to the "postgres" database that creates and drops this
  // object's databases, opened on first use and kept while the server runs:
  // each connection starts a server process, about 20 ms of the server's
  // CPU here, and a test program creates a database per test. Null, with
  // *error, when it cannot connect.
  pg_conn* MaintenanceConnection(std::string* error);
  void CloseMaintenanceConnection();

  std::string m_dataRoot;   // temporary directory: data/ and the socket
  std::string m_binDir;     // the server's bin directory (initdb, pg_ctl)
  int m_port = 0;
  int m_databaseCount = 0;
  bool m_running = false;
  bool m_attached = false;  // someone else's cluster: never stopped here
  std::vector<std::string> m_createdDatabases;  // dropped when attached
  pg_conn* m_maintenance = nullptr;
  pid_t m_maintenanceOwner = 0;  // the process that opened it
};

// The cluster shared by every test of one test program: the run's cluster
// named by VELMORA_PG_TEST_CLUSTER, else one started on first use and
// stopped when the program ends. Fails the calling test when there is none.
CPgTestCluster& SharedPgCluster();

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_PG_TEST_CLUSTER_H_
