// A throwaway PostgreSQL cluster for tests: initdb into a temporary
// directory, pg_ctl start with the socket in that directory (no TCP), and
// stop and remove everything at the end. initdb and pg_ctl refuse to run as
// root, so as root they run as the "postgres" system user.
//
// One cluster per test program is enough: register
// PgTestEnvironment with ::testing::AddGlobalTestEnvironment (or call
// PgTestEnvironment::Cluster(), which starts it on first use) and give each
// test a database of its own with CreateDatabase.
#ifndef VELMORA_TESTS_SUPPORT_PG_TEST_CLUSTER_H_
#define VELMORA_TESTS_SUPPORT_PG_TEST_CLUSTER_H_

#include <string>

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
  // Stops the server and removes everything.
  void Stop();
  bool IsRunning() const { return m_running; }

  // Socket directory and port; libpq's host= and port=.
  const std::string& SocketDir() const { return m_dataRoot; }
  int Port() const { return m_port; }

  // A libpq connection string for `database` as the superuser "postgres".
  std::string ConnectionString(const std::string& database = "postgres") const;

  // Creates a fresh, empty database with a unique name and returns the name
  // (empty on failure, with *error set).
  std::string CreateDatabase(std::string* error);

 private:
  bool RunAsOwner(const std::string& command, std::string* output);
  bool StartServer(std::string* error);

  std::string m_dataRoot;   // temporary directory: data/ and the socket
  std::string m_binDir;     // the server's bin directory (initdb, pg_ctl)
  int m_port = 0;
  int m_databaseCount = 0;
  bool m_running = false;
};

// The cluster shared by every test of one test program, started on first use
// and stopped when the program ends. Fails the calling test when the server
// cannot start.
CPgTestCluster& SharedPgCluster();

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_PG_TEST_CLUSTER_H_
