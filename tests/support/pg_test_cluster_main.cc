// velmora-pg-test-cluster: starts and stops the throwaway PostgreSQL cluster
// that every PostgreSQL test program of a CTest run shares (the fixture
// tests pg_cluster_start and pg_cluster_stop).
//
//   velmora-pg-test-cluster start STATE_FILE   start, write where it listens
//   velmora-pg-test-cluster stop STATE_FILE    stop it and remove its files
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/pg_test_cluster.h"

namespace {

int StartCluster(const std::string& statePath) {
  velmora::testing::CPgTestCluster cluster;
  std::string error;
  if (!cluster.Start(&error)) {
    std::fprintf(stderr, "cannot start the test cluster: %s\n", error.c_str());
    return 1;
  }
  if (!cluster.WriteState(statePath)) {
    std::fprintf(stderr, "cannot write %s\n", statePath.c_str());
    return 1;
  }
  std::printf("test cluster on %s port %d\n", cluster.SocketDir().c_str(), cluster.Port());
  cluster.Detach();
  return 0;
}

int StopCluster(const std::string& statePath) {
  velmora::testing::CPgTestCluster cluster;
  std::string error;
  if (!cluster.Attach(statePath, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  cluster.TakeOwnership();
  cluster.Stop();
  unlink(statePath.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velmora-pg-test-cluster start|stop STATE_FILE\n");
    return 2;
  }
  const std::string command = argv[1];
  if (command == "start") return StartCluster(argv[2]);
  if (command == "stop") return StopCluster(argv[2]);
  std::fprintf(stderr, "unknown command: %s\n", argv[1]);
  return 2;
}
